// SPDX-License-Identifier: MIT
// Small files that once cost minutes or gigabytes. Song files of many small
// pattern records: loading resolves every clone to the ordinary pattern at
// the end of its parent chain (or drops it), and loading and closing stay in
// proportion to the file's size; the large cases are 300000 tiny records
// (4.8 MB), whose close scanned every slot for each slot, and 100000 clones
// in reverse order (2 MB), each of which walked its whole chain. A module
// file of thousands of module records adds one module, not thousands. Link
// tables of a million entries, chunk tables of 65536 declared entries and
// crafted songs of both: the loaded network costs work and memory in
// proportion to the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "base/dprint.h"
#include "base/mem.h"
#include "modnet/types.h"
#include "recorder.h"
#include "support/time_bound.h"

namespace {

constexpr int kOrdinary = -1;   // an ordinary pattern (an icon, no cells)
constexpr int kNoIcon = -2;     // a pattern record without icon: its slot stays empty
constexpr int kDropped = -1;    // expected root of a slot that ends up empty

void put_block(std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& payload) {
    out.insert(out.end(), id, id + 4);
    const uint32_t size = static_cast<uint32_t>(payload.size());
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(size >> shift));
    out.insert(out.end(), payload.begin(), payload.end());
}

std::vector<uint8_t> little_endian(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    return {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
            static_cast<uint8_t>(u >> 24)};
}

// One pattern record per entry: kOrdinary, kNoIcon, or the parent slot of a
// clone. Ordinary records are "PICO" and "PEND" alone (16 bytes), clone
// records "PPAR" and "PEND" (20 bytes).
std::vector<uint8_t> pattern_file(const std::vector<int>& records) {
    std::vector<uint8_t> out;
    put_block(out, "ZARN", {});
    put_block(out, "PCHN", little_endian(1));
    for (int r : records) {
        if (r == kOrdinary) put_block(out, "PICO", {});
        else if (r >= 0) put_block(out, "PPAR", little_endian(r));
        put_block(out, "PEND", {});
    }
    return out;
}

struct chain_case {
    std::string name;
    std::vector<int> records;
    std::vector<int> roots;  // per slot: the slot whose pattern it shows, or kDropped
};

std::vector<chain_case> chain_cases() {
    std::vector<chain_case> cases = {
        {"chain in reverse order", {1, 2, 3, kOrdinary}, {3, 3, 3, 3}},
        {"chain in slot order", {kOrdinary, 0, 1, 2}, {0, 0, 0, 0}},
        {"two chains joining", {2, 2, 3, kOrdinary}, {3, 3, 3, 3}},
        {"chain ending at a slot past the file", {1, 2, 99, kOrdinary}, {kDropped, kDropped, kDropped, 3}},
        {"chain ending at an empty slot", {1, 9, kOrdinary}, {kDropped, kDropped, 2}},
        {"chain ending at a pattern without icon", {1, 2, kNoIcon, kOrdinary}, {kDropped, kDropped, kDropped, 3}},
        {"cycle of three and a clone running into it", {1, 2, 0, 1, kOrdinary},
         {kDropped, kDropped, kDropped, kDropped, 4}},
        {"clone of itself", {0, kOrdinary}, {kDropped, 1}},
        {"clone of a dropped clone found later", {kOrdinary, 3, 0, 3}, {0, kDropped, 0, kDropped}},
    };
    // 300000 ordinary records: 300000 slots, all different patterns.
    chain_case tiny{"300000 tiny pattern records", std::vector<int>(300000, kOrdinary), std::vector<int>(300000)};
    std::iota(tiny.roots.begin(), tiny.roots.end(), 0);
    cases.push_back(tiny);
    // 100000 records, each a clone of the next, the last one ordinary.
    chain_case reverse{"100000 clones in reverse order", std::vector<int>(100000), std::vector<int>(100000, 99999)};
    std::iota(reverse.records.begin(), reverse.records.end(), 1);
    reverse.records.back() = kOrdinary;
    cases.push_back(reverse);
    return cases;
}

}  // namespace

TEST(LoadCost, ClonesResolveToTheEndOfTheirChainInLinearTime) {
    for (const chain_case& c : chain_cases()) {
        SCOPED_TRACE(c.name);
        test_engine t(0);
        const std::string path = temp_path("chains.zarnow"), empty = temp_path("no-such.zarnow");
        write_file(path, pattern_file(c.records));
        zarnow_load_song(empty.c_str(), t.e);
        const int64_t empty_usage = mem_get_usage(0);

        const double seconds = seconds_taken([&] {
            zarnow_load_song(path.c_str(), t.e);
            zarnow_engine* e = t.e;
            ASSERT_GE(e->patterns_num, static_cast<int32_t>(c.roots.size()));
            for (size_t s = 0; s < c.roots.size(); s++) {
                const int root = c.roots[s];
                if (root == kDropped) {
                    ASSERT_EQ(e->patterns[s], nullptr) << "slot " << s;
                    continue;
                }
                ASSERT_NE(e->patterns[s], nullptr) << "slot " << s;
                ASSERT_EQ(e->patterns[s], e->patterns[root]) << "slot " << s;
                if (static_cast<size_t>(root) == s) {
                    ASSERT_EQ(e->pattern_infos[s].flags & ZARNOW_INFO_CLONE, 0) << "slot " << s;
                } else {
                    ASSERT_NE(e->pattern_infos[s].flags & ZARNOW_INFO_CLONE, 0) << "slot " << s;
                    ASSERT_EQ(e->pattern_infos[s].parent, root) << "slot " << s;
                }
            }
            // Closing frees each pattern once, however many slots show it.
            zarnow_load_song(empty.c_str(), t.e);
        });
        EXPECT_EQ(mem_get_usage(0), empty_usage);
        EXPECT_LT(seconds, kLinearWorkSeconds);
    }
}

TEST(LoadCost, CloseFreesSharedPatternsOnce) {
    // Clones made by the editing operations: a clone, a clone of that clone,
    // and pasted copies of a selected clone and its parent.
    test_engine t(0);
    const int64_t fresh = mem_get_usage(0);
    zarnow_engine* e = t.e;
    int a = zarnow_new_pattern(4, 2, 0, 0, e);
    int b = zarnow_new_pattern(8, 1, 4, 0, e);
    int clone = zarnow_clone_pattern(a, 16, 0, e);
    zarnow_clone_pattern(clone, 32, 0, e);
    e->pattern_infos[a].flags |= ZARNOW_INFO_SELECTED;
    e->pattern_infos[clone].flags |= ZARNOW_INFO_SELECTED;
    zarnow_copy_selected_patterns(e);
    zarnow_paste_patterns(64, 0, e);
    zarnow_remove_pattern(b, e);
    ASSERT_GT(mem_get_usage(0), fresh);
    zarnow_engine_close(e);
    zarnow_engine_init(0, e);
    EXPECT_EQ(mem_get_usage(0), fresh);
}

TEST(LoadCost, ModuleFileAddsOneModule) {
    // 3000 records of a Reverb (24 kB) once made 3000 Reverbs: over 4 GB.
    std::vector<uint8_t> file;
    put_block(file, "ZSYN", {});
    put_block(file, "VERS", little_endian(1));
    put_block(file, "SFFF", little_endian(1));
    put_block(file, "SNAM", {'F', 'i', 'r', 's', 't'});
    put_block(file, "STYP", {'R', 'e', 'v', 'e', 'r', 'b', 0});
    for (int i = 0; i < 3000; i++) put_block(file, "SEND", {});
    const std::string path = temp_path("reverbs.zsyn");
    write_file(path, file);
    test_engine t(0);
    const modnet_net* net = t.e->net;
    auto modules = [net] {
        int n = 0;
        for (int m = 0; m < net->modules_num; m++) n += (net->modules[m].flags & MODNET_FLAG_EXISTS) ? 1 : 0;
        return n;
    };
    const int before = modules();
    zarnow_load_synth(10, 20, path.c_str(), t.e);
    ASSERT_EQ(modules(), before + 1);
    int added = -1;
    for (int m = 0; m < net->modules_num; m++)
        if (net->modules[m].x == 10 && net->modules[m].y == 20) added = m;
    ASSERT_GE(added, 0);
    EXPECT_STREQ(net->modules[added].name, "First");
    EXPECT_EQ(net->modules[added].handler, modnet_find_type("Reverb"));
}

namespace {

std::vector<uint8_t> links_payload(const std::vector<int32_t>& links) {
    std::vector<uint8_t> out;
    for (int32_t l : links) {
        const std::vector<uint8_t> v = little_endian(l);
        out.insert(out.end(), v.begin(), v.end());
    }
    return out;
}

void put_int(std::vector<uint8_t>& out, const char* id, int32_t v) { put_block(out, id, little_endian(v)); }

void put_text(std::vector<uint8_t>& out, const char* id, const std::string& text) {
    put_block(out, id, std::vector<uint8_t>(text.begin(), text.end() + 1));
}

// A song of one pattern (1 track, 8 lines, a note for module slot 1 on line
// 0) and a Generator in slot 1; the output module gets `output_links`.
std::vector<uint8_t> one_note_song(const std::vector<int32_t>& output_links) {
    std::vector<uint8_t> out;
    put_block(out, "ZARN", {});
    std::vector<uint8_t> cells(8 * 8, 0);
    cells[0] = 61;  // note
    cells[2] = 2;   // module slot 1 + 1
    put_block(out, "PDTA", cells);
    put_int(out, "PCHN", 1);
    put_int(out, "PLIN", 8);
    put_block(out, "PICO", {});
    put_block(out, "PEND", {});
    put_block(out, "SLNK", links_payload(output_links));
    put_block(out, "SEND", {});
    put_int(out, "SFFF", 1);
    put_text(out, "STYP", "Generator");
    put_block(out, "SEND", {});
    return out;
}

int add_to(const void* bytes, int32_t size, void* target) {
    auto* out = static_cast<std::vector<uint8_t>*>(target);
    out->insert(out->end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
    return 0;
}

// One whole pass of the loaded song as a 16-bit WAV file in memory.
std::vector<uint8_t> render_song(zarnow_engine* e) {
    std::vector<uint8_t> wav;
    EXPECT_EQ(zarnow_export_wav(add_to, &wav, 0, nullptr, nullptr, e), 0);
    return wav;
}

int32_t chunk_entries(const modnet_module& m) {
    return m.chunks ? mem_get_size(m.chunks) / static_cast<int32_t>(sizeof(void*)) : 0;
}

}  // namespace

TEST(LoadCost, RepeatedLinksAreMergedAndTheSongSoundsAsWithOne) {
    // Every link entry is mixed in every block, and a network has 256 slots:
    // a million entries naming slot 1 once made 0.96 s of song take 14 s to
    // render, and added the Generator in a million times.
    std::vector<int32_t> million(1000000, 1);
    std::vector<int32_t> mixed;  // 400000 entries: repeats among empty ones and numbers no slot has
    for (int i = 0; i < 100000; i++) mixed.insert(mixed.end(), {-1, 1, 7000 + i, 1});
    struct links_case {
        const char* name;
        std::vector<int32_t> links;
        std::vector<int32_t> loaded;
    } cases[] = {
        {"a million repeats of one source", million, {1}},
        {"repeats among empty entries", mixed, {1}},  // over 256 entries left: the empty ones go too
        {"an editor's table keeps its empty entries", {-1, 1, -1, -1}, {-1, 1, -1, -1}},
        {"a short table with a repeat", {1, -1, 1, 300}, {1, -1, 300}},
    };
    test_engine reference(0);
    const std::string single = temp_path("single.zarnow");
    write_file(single, one_note_song({1}));
    ASSERT_EQ(zarnow_load_song(single.c_str(), reference.e).status, ZARNOW_LOAD_COMPLETE);
    const std::vector<uint8_t> heard = render_song(reference.e);
    ASSERT_GT(heard.size(), 44u + 42336u * 4 - 1);  // 8 lines x 6 ticks x 882 frames, 4 bytes a frame
    for (const links_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = temp_path("links.zarnow");
        write_file(path, one_note_song(c.links));
        test_engine t(0);
        captured_log log;
        std::vector<uint8_t> rendered;
        const double seconds = seconds_taken([&] {
            ASSERT_EQ(zarnow_load_song(path.c_str(), t.e).status, ZARNOW_LOAD_COMPLETE);
            rendered = render_song(t.e);
        });
        const modnet_module& out = t.e->net->modules[0];
        ASSERT_EQ(out.links_num, static_cast<int32_t>(c.loaded.size()));
        EXPECT_EQ(std::vector<int32_t>(out.links, out.links + out.links_num), c.loaded);
        EXPECT_TRUE(rendered == heard) << "the song sounds as with one link";
        EXPECT_LT(seconds, kLinearWorkSeconds);
        const bool merged = c.links.size() != c.loaded.size();
        EXPECT_EQ(log.text().find("each is linked once") != std::string::npos, merged) << log.text();
    }
}

TEST(LoadCost, ChunkTablesAreSizedByTheChunksThatFollow) {
    // Table lengths from the declared count and the chunks that came: the
    // declared count up to 256 entries; past them only as far as the last
    // chunk, which must hold 16 bytes for each entry past 256 it needs.
    struct chunk { int32_t index, bytes; };
    struct table_case {
        const char* name;
        int32_t declared;
        std::vector<chunk> chunks;
        int32_t length;
        std::vector<int32_t> kept;  // indexes that keep their chunk
    } cases[] = {
        {"an editor's table keeps its length", 16, {{0, 10}, {3, 5}}, 16, {0, 3}},
        {"65536 declared, none given", 65536, {}, 256, {}},
        // (65535 + 1 - 256) x 16 = 1044480 bytes needed
        {"one small chunk at the far end", 65536, {{65535, 4}}, 256, {}},
        // (1000 + 1 - 256) x 16 = 11920 bytes needed
        {"a far chunk that holds enough", 2000, {{1000, 11920}, {2, 1}}, 1001, {2, 1000}},
        {"a far chunk one byte short", 2000, {{1000, 11919}, {2, 1}}, 256, {2}},
        // (299 + 1 - 256) x 16 = 704 bytes needed
        {"a table of 300 reaching its end", 300, {{299, 704}}, 300, {299}},
        {"a chunk outside the declared table", 100, {{150, 5000}}, 100, {}},
    };
    for (const table_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file;
        put_block(file, "ZARN", {});
        put_block(file, "SEND", {});
        put_int(file, "SFFF", 1);
        put_text(file, "STYP", "Echo");
        put_int(file, "CHNK", c.declared);
        for (const chunk& k : c.chunks) {
            put_int(file, "CHNM", k.index);
            put_block(file, "CHDT", std::vector<uint8_t>(static_cast<size_t>(k.bytes), 7));
        }
        put_block(file, "SEND", {});
        const std::string path = temp_path("table.zarnow"), again = temp_path("table_again.zarnow");
        write_file(path, file);
        test_engine t(0);
        ASSERT_EQ(zarnow_load_song(path.c_str(), t.e).status, ZARNOW_LOAD_COMPLETE);
        for (int pass = 0; pass < 2; pass++) {
            SCOPED_TRACE(pass ? "saved and loaded again" : "loaded");
            const modnet_module& m = t.e->net->modules[1];
            ASSERT_EQ(chunk_entries(m), c.length);
            ASSERT_EQ(mem_get_size(m.chunk_flags), c.length * static_cast<int32_t>(sizeof(int32_t)));
            std::vector<int32_t> kept;
            for (int32_t i = 0; i < c.length; i++)
                if (m.chunks[i]) kept.push_back(i);
            EXPECT_EQ(kept, c.kept);
            zarnow_save_song(again.c_str(), t.e);
            ASSERT_EQ(zarnow_load_song(again.c_str(), t.e).status, ZARNOW_LOAD_COMPLETE);
        }
    }
}

TEST(LoadCost, DeclaredChunkTablesCostNoMoreThanTheFileHolds) {
    // 254 Samplers each declaring 65536 chunk entries (30 kB of file) once
    // took 254 x 65536 x 12 bytes = 200 MB at every load; 100000 "CHNK"
    // blocks in one record (1.2 MB) once zeroed 786 kB each.
    auto samplers = [](bool declared, int tables) {
        std::vector<uint8_t> file;
        put_block(file, "ZARN", {});
        put_block(file, "SEND", {});
        for (int m = 1; m < 255; m++) {
            put_int(file, "SFFF", 1);
            put_text(file, "STYP", "Sampler");
            for (int i = 0; declared && i < (m == 1 ? tables : 1); i++) put_int(file, "CHNK", 65536);
            put_block(file, "SEND", {});
        }
        return file;
    };
    struct cost_case {
        const char* name;
        std::vector<uint8_t> file;
    } cases[] = {{"254 tables of 65536 declared entries", samplers(true, 1)},
                 {"100000 declarations in one record", samplers(true, 100000)}};
    test_engine t(0);
    const std::string plain_path = temp_path("plain.zarnow"), path = temp_path("declared.zarnow");
    const std::string empty = temp_path("no-such.zarnow");
    write_file(plain_path, samplers(false, 0));
    zarnow_load_song(empty.c_str(), t.e);
    const int32_t empty_usage = mem_get_usage(0);
    ASSERT_EQ(zarnow_load_song(plain_path.c_str(), t.e).status, ZARNOW_LOAD_COMPLETE);
    const int32_t plain = mem_get_usage(0) - empty_usage;  // 254 Samplers with their own chunks
    for (const cost_case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path, c.file);
        zarnow_load_song(empty.c_str(), t.e);
        const int32_t peak_before = mem_get_peak(0);
        const double seconds = seconds_taken([&] {
            ASSERT_EQ(zarnow_load_song(path.c_str(), t.e).status, ZARNOW_LOAD_COMPLETE);
        });
        // Each table: 256 entries of 12 bytes at most, in place of the
        // Sampler's own chunks.
        const int32_t bound = plain + 254 * 256 * 12;
        EXPECT_LE(mem_get_usage(0) - empty_usage, bound);
        EXPECT_LE(mem_get_peak(0), std::max(peak_before, empty_usage + bound + static_cast<int32_t>(c.file.size())));
        EXPECT_LT(seconds, kLinearWorkSeconds);
        EXPECT_EQ(chunk_entries(t.e->net->modules[254]), 256);
    }
}

TEST(LoadCost, CraftedSongsCostInProportionToTheirSize) {
    // Songs of random module records whose link and chunk blocks are made to
    // amplify: long link tables of repeats, empty entries and numbers no slot
    // has, declared chunk tables of any size, chunks at far indexes,
    // declarations over and over. Each is loaded next to a reference song of
    // the same module types without those blocks: what the crafted one holds
    // beyond it stays in proportion to its file, the render walks no more
    // than one link entry per slot, and all of it takes a bounded time.
    const char* types[] = {"Generator", "Sampler", "FM", "Kicker", "Echo", "Filter", "Distortion", "LFO"};
    std::mt19937 random(23);
    auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    test_engine t(0);
    const std::string empty = temp_path("no-such.zarnow"), crafted_path = temp_path("crafted.zarnow"),
                      reference_path = temp_path("reference.zarnow");
    dprint_off();  // the loader reports every merged table and dropped chunk
    const double seconds = seconds_taken([&] {
        for (int song = 0; song < 40; song++) {
            SCOPED_TRACE("song " + std::to_string(song));
            std::vector<uint8_t> crafted, reference;
            for (auto* f : {&crafted, &reference}) {
                put_block(*f, "ZARN", {});
                std::vector<uint8_t> cells(8 * 8, 0);
                for (int line = 0; line < 8; line++) cells[line * 8] = static_cast<uint8_t>(40 + line), cells[line * 8 + 2] = 2;
                put_block(*f, "PDTA", cells);
                put_int(*f, "PCHN", 1);
                put_int(*f, "PLIN", 8);
                put_block(*f, "PICO", {});
                put_block(*f, "PEND", {});
            }
            const int modules = 1 + pick(60);
            for (int m = 0; m <= modules; m++) {
                if (m > 0) {
                    const std::string type = types[pick(8)];
                    for (auto* f : {&crafted, &reference}) {
                        put_int(*f, "SFFF", 1);
                        put_text(*f, "STYP", type);
                    }
                }
                std::vector<int32_t> links(static_cast<size_t>(pick(4) == 0 ? pick(20000) : pick(8)));
                for (int32_t& l : links) {
                    const int kind = pick(4);
                    l = kind == 0 ? -1 : kind == 1 ? pick(modules + 1) : kind == 2 ? 1 : static_cast<int32_t>(random());
                }
                put_block(crafted, "SLNK", links_payload(links));
                if (m > 0 && pick(2)) {
                    const int declarations = pick(4) == 0 ? 1 + pick(2000) : 1;
                    for (int i = 0; i < declarations; i++) put_int(crafted, "CHNK", pick(3) ? 65536 : 1 + pick(70000));
                    for (int i = pick(40); i > 0; i--) {
                        put_int(crafted, "CHNM", pick(2) ? pick(300) : pick(65536));
                        put_block(crafted, "CHDT", std::vector<uint8_t>(static_cast<size_t>(pick(64)), 1));
                        if (pick(2)) put_int(crafted, "CHFF", pick(256));
                    }
                }
                for (auto* f : {&crafted, &reference}) put_block(*f, "SEND", {});
            }
            write_file(crafted_path, crafted);
            write_file(reference_path, reference);
            zarnow_load_song(empty.c_str(), t.e);
            const int32_t empty_usage = mem_get_usage(0);
            ASSERT_EQ(zarnow_load_song(reference_path.c_str(), t.e).status, ZARNOW_LOAD_COMPLETE);
            const int32_t reference_usage = mem_get_usage(0) - empty_usage;
            zarnow_load_song(empty.c_str(), t.e);
            const int32_t peak_before = mem_get_peak(0);
            ASSERT_EQ(zarnow_load_song(crafted_path.c_str(), t.e).status, ZARNOW_LOAD_COMPLETE);
            // Chunk data and link tables come from the file; a chunk table of
            // 256 entries may stand for each module's own chunks.
            const int64_t bound = reference_usage + 2 * static_cast<int64_t>(crafted.size()) + (modules + 1) * 256 * 12;
            EXPECT_LE(mem_get_usage(0) - empty_usage, bound);
            EXPECT_LE(mem_get_peak(0), std::max<int64_t>(peak_before, empty_usage + bound + 2 * crafted.size()));
            int64_t entries = 0;
            for (int m = 0; m < t.e->net->modules_num; m++) entries += t.e->net->modules[m].links_num;
            EXPECT_LE(entries, static_cast<int64_t>(modules + 1) * MODNET_MAX_MODULES);
            zarnow_play_from_beginning(t.e);
            std::vector<float> out(4096 * 2);
            for (int block = 0; block < 4; block++) zarnow_render(1, out.data(), 4096, 2, 44100, 0, t.e);
            zarnow_stop(t.e);
        }
    });
    dprint_on();
    EXPECT_LT(seconds, 10 * kLinearWorkSeconds);
}
