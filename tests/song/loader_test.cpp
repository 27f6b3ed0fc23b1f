// SPDX-License-Identifier: MIT
// The loader on crafted files: each kind of damage loads without reading or
// writing outside a block, and the result is safe to play and to save.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

#include "base/mem.h"
#include "modnet/types.h"
#include "recorder.h"

namespace {

// Builds a block stream.
struct song_bytes {
    // The stream so far. Each call appends at its end, so the size before a call is the byte
    // offset of the next block, the number that the loader's reasons quote.
    std::vector<uint8_t> bytes;
    // Declares the payload's true length, so the block is whole. A block whose head disagrees with
    // its contents has to go through raw().
    song_bytes& block(const char* id, const std::vector<uint8_t>& payload) { return raw(id, payload.size(), payload); }
    // Writes the declared size as given, without comparing it to the payload, which lets a test
    // claim more bytes than follow. Exactly four bytes are copied from id, with no search for a
    // NUL, so an ID of four zero bytes works too. Returns the object itself so that calls can be
    // chained.
    song_bytes& raw(const char* id, uint32_t size, const std::vector<uint8_t>& payload) {
        bytes.insert(bytes.end(), id, id + 4);
        // Low byte first: a size of 16 becomes 10 00 00 00.
        for (int i = 0; i < 4; i++) bytes.push_back(static_cast<uint8_t>(size >> (8 * i)));
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return *this;
    }
    // A 12-byte block: 8 bytes of head and the value's two's complement, low byte first. -1 is
    // stored as FF FF FF FF, which is how the cases below bring in negative counts and indexes.
    song_bytes& integer(const char* id, int32_t v) {
        return block(id, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 24)});
    }
    // The terminating NUL is part of the payload, so "Echo" has a size of 5 and takes 13 bytes
    // with its head. Tests that need a string without its NUL use block() instead.
    song_bytes& text(const char* id, const char* s) {
        return block(id, std::vector<uint8_t>(s, s + std::strlen(s) + 1));
    }
};

// 8 bytes for the mark and 12 for the version: the first block that a test adds starts at byte 20,
// and the offsets worked out further down rely on that.
song_bytes song_head() {
    song_bytes s;
    s.block("ZARN", {}).integer("VERS", 0x103);
    return s;
}

// A cell is 8 bytes. The first one, the note, is set to 61 and the rest stay 0, including byte 2,
// where a module would be named by its slot plus 1.
std::vector<uint8_t> cells(int count) {
    std::vector<uint8_t> c(count * 8, 0);
    for (int i = 0; i < count; i++) c[i * 8] = 61;
    return c;
}

// Loads the bytes, plays a few lines, saves and reloads: every path that
// reads the loaded data runs once.
void load_play_save(const std::vector<uint8_t>& bytes, test_engine& t) {
    std::string path = temp_path("crafted.zarnow"), again = temp_path("again.zarnow");
    write_file(path, bytes);
    // The status is not looked at: damaged files come through here as well, and whatever part of
    // them was loaded has to survive the same steps.
    zarnow_load_song(path.c_str(), t.e);
    zarnow_play_from_beginning(t.e);
    // Room for 20000 stereo frames. At tempo 125 and speed 6 a line lasts 6 ticks x 882 frames =
    // 5292 frames, so the render gets into the fourth line.
    std::vector<float> out(20000 * 2);
    zarnow_render(1, out.data(), 20000, 2, 44100, 0, t.e);
    zarnow_stop(t.e);
    zarnow_get_song_length(t.e);
    zarnow_save_song(again.c_str(), t.e);
    // Replaces the song in the engine with its saved copy. A caller that wants to check what the
    // crafted bytes themselves produced must do so before this function, not after it.
    zarnow_load_song(again.c_str(), t.e);
}

// Offsets just past each "SEND" block of a block stream: where a cut file
// still ends between two whole module records.
std::vector<size_t> module_record_ends(const std::vector<uint8_t>& f) {
    std::vector<size_t> ends;
    // A head is 4 bytes of ID and 4 of size. The walk stops when fewer than 8 bytes are left, so
    // it does not read a head past the end.
    for (size_t at = 0; at + 8 <= f.size();) {
        // The top byte is widened to uint32_t before its shift, because a byte of 0x80 or more
        // moved up by 24 bits would not fit the int it is otherwise promoted to.
        const uint32_t size = f[at + 4] | f[at + 5] << 8 | f[at + 6] << 16 | static_cast<uint32_t>(f[at + 7]) << 24;
        const bool send = std::memcmp(&f[at], "SEND", 4) == 0;
        at += 8 + size;
        // A "SEND" whose declared payload reaches past the end does not count as the end of a
        // record.
        if (send && at <= f.size()) ends.push_back(at);
    }
    return ends;
}

// Tests the flag of every slot in place of trusting modules_num, since slots below that number can
// be free. The flag is turned into 0 or 1, so the sum is a count whatever bit the flag uses.
int modules_in_use(const modnet_net* net) {
    int n = 0;
    for (int m = 0; m < net->modules_num; m++) n += (net->modules[m].flags & MODNET_FLAG_EXISTS) ? 1 : 0;
    return n;
}

// Each call overwrites the same temporary file. The engine may already hold a song, which the load
// replaces, so a test can pass one engine in again and again.
zarnow_load_result load_bytes(const std::vector<uint8_t>& bytes, test_engine& t) {
    const std::string path = temp_path("loaded.zarnow");
    write_file(path, bytes);
    return zarnow_load_song(path.c_str(), t.e);
}

}  // namespace

TEST(Loader, OnlyMarkAndVersionGiveAnEmptySong) {
    test_engine t(0);
    const zarnow_load_result r = load_bytes(song_head().bytes, t);
    EXPECT_EQ(r.status, ZARNOW_LOAD_DAMAGED);  // a song always has its output module's record
    EXPECT_STREQ(r.reason, "it has no module network (the file holds no module record)");
    EXPECT_EQ(r.marked, 1);
    // Loads the same bytes a second time, then saves and reloads. The checks below therefore see
    // the defaults after a round trip through a saved file.
    load_play_save(song_head().bytes, t);
    EXPECT_EQ(t.e->bpm, 125);
    EXPECT_EQ(t.e->speed, 6);
    EXPECT_EQ(t.e->patterns_num, 0);
    int in_use = 0;
    for (int m = 0; m < t.e->net->modules_num; m++) in_use += t.e->net->modules[m].flags & MODNET_FLAG_EXISTS;
    // The output module is there although the file has no record for it. The masked bits are added
    // as they are, so the sum equals the count as long as MODNET_FLAG_EXISTS is 1.
    EXPECT_EQ(in_use, 1);
}

TEST(Loader, MissingFileLeavesAnEmptySong) {
    test_engine t(0);
    // Gives the engine something to lose: patterns_num can be 0 at the end only if the failed load
    // also cleared the old song.
    zarnow_new_pattern(4, 4, 0, 0, t.e);
    const zarnow_load_result r = zarnow_load_song(temp_path("missing.zarnow").c_str(), t.e);
    // FAILED means that the file could not be opened, and the reason is the system's own error
    // text. DAMAGED is for files that were opened but do not hold a whole song.
    EXPECT_EQ(r.status, ZARNOW_LOAD_FAILED);
    EXPECT_STREQ(r.reason, "No such file or directory");
    EXPECT_TRUE(t.e->initialized);
    EXPECT_EQ(t.e->patterns_num, 0);
}

TEST(Loader, DamagedBlocks) {
    struct damage_case {
        const char* name;
        song_bytes file;
        // A plain function pointer, so the lambdas below cannot capture and see nothing but the
        // engine. A failing ASSERT in one leaves just that lambda, and the loop goes on with the
        // remaining steps and cases.
        void (*check)(const zarnow_engine*);
    } cases[] = {
        {"integer block shorter than 4 bytes is ignored", song_head().block("BPM ", {0x50, 0}).integer("SPED", 3),
         [](const zarnow_engine* e) {
             // The default stays. Had the two bytes 50 00 been taken as a number, the tempo would
             // be 80. The speed of 3 shows that reading went on at the right place after the
             // ignored block.
             EXPECT_EQ(e->bpm, 125);
             EXPECT_EQ(e->speed, 3);
         }},
        {"short SNAM is padded",
         song_head().block("SEND", {}).integer("SFFF", 1).block("SNAM", {'A', 'b'}).text("STYP", "Echo").block("SEND", {}),
         [](const zarnow_engine* e) {
             // The bare "SEND" at the start closes the record of the output module, slot 0, so the
             // blocks from "SFFF" on describe slot 1. The other module cases are built the same
             // way.
             EXPECT_STREQ(e->net->modules[1].name, "Ab");
             EXPECT_EQ(e->net->modules[1].handler, modnet_find_type("Echo"));
         }},
        {"SNAM and STYP without NUL end inside their fields",
         song_head().block("SEND", {}).integer("SFFF", 1).block("SNAM", std::vector<uint8_t>(40, 'x'))
             .block("STYP", std::vector<uint8_t>(100, 'y')).block("SEND", {}),
         [](const zarnow_engine* e) {
             // 40 characters came in; 31 and a NUL are kept.
             EXPECT_EQ(std::strlen(e->net->modules[1].name), 31u);
             // No module type has this name, so the slot is left without a handler, and
             // load_play_save() then has to play and save such a module.
             EXPECT_EQ(e->net->modules[1].handler, nullptr);
         }},
        {"PDTA shorter than lines x channels keeps the whole lines present",
         song_head().block("PDTA", cells(5)).integer("PCHN", 2).integer("PLIN", 16).block("PICO", {}).block("PEND", {}),
         [](const zarnow_engine* e) {
             ASSERT_NE(e->patterns[0], nullptr);
             EXPECT_EQ(e->patterns[0]->lines, 2);  // 5 cells = 2 rows of 2 and a half row
             EXPECT_EQ(e->patterns[0]->channels, 2);
         }},
        {"icon without PDTA gives a pattern of no lines with a cell block",
         song_head().integer("PCHN", 4).integer("PLIN", 16).block("PICO", std::vector<uint8_t>(32, 0xAA)).block("PEND", {}),
         [](const zarnow_engine* e) {
             ASSERT_NE(e->patterns[0], nullptr);
             // The cell block is there even with no lines. "PLIN" says 16, but the number of lines
             // follows the whole rows of cells present, and here there are none.
             EXPECT_NE(e->patterns[0]->data, nullptr);
             EXPECT_EQ(e->patterns[0]->lines, 0);
             // The 32 bytes make 16 rows of 16 bits; row 3 is bytes 6 and 7, both 0xAA.
             EXPECT_EQ(e->patterns[0]->icon[3], 0xAAAA);
         }},
        {"short PICO is padded",
         song_head().block("PDTA", cells(1)).integer("PCHN", 1).integer("PLIN", 1).block("PICO", {1, 2, 3}).block("PEND", {}),
         [](const zarnow_engine* e) {
             ASSERT_NE(e->patterns[0], nullptr);
             // Rows are stored low byte first: 01 02 gives 0x0201, then 03 and one padding byte
             // give 0x0003. The rows after them are padding alone.
             EXPECT_EQ(e->patterns[0]->icon[0], 0x0201);
             EXPECT_EQ(e->patterns[0]->icon[1], 0x0003);
             EXPECT_EQ(e->patterns[0]->icon[15], 0);
         }},
        {"pattern without icon only reserves its slot",
         song_head().block("PDTA", cells(4)).integer("PCHN", 1).integer("PLIN", 4).block("PEND", {})
             .block("PDTA", cells(4)).block("PICO", {}).block("PEND", {}),
         [](const zarnow_engine* e) {
             // The record still uses up its slot. If it did not, later patterns would move down
             // and the parent numbers of clones would point at the wrong ones.
             EXPECT_EQ(e->patterns[0], nullptr);
             ASSERT_NE(e->patterns[1], nullptr);
             // The second record has no "PCHN" or "PLIN" of its own, yet its 4 cells give 4 lines,
             // as they would with the counts of the record before it.
             EXPECT_EQ(e->patterns[1]->lines, 4);
         }},
        {"huge channel and line counts", 
         song_head().block("PDTA", cells(2)).integer("PCHN", 0x7FFFFFFF).integer("PLIN", 0x7FFFFFFF).block("PICO", {})
             .block("PEND", {}),
         [](const zarnow_engine* e) {
             ASSERT_NE(e->patterns[0], nullptr);
             // Two cells do not fill one row of 0x7FFFFFFF channels, so there is no whole line.
             // Multiplying the two declared counts in 32 bits would overflow, so the size must not
             // be derived that way.
             EXPECT_EQ(e->patterns[0]->lines, 0);
         }},
        {"negative counts drop the pattern, a negative x is kept",
         song_head().block("PDTA", cells(2)).integer("PCHN", -1).integer("PLIN", 2).block("PICO", {}).block("PEND", {})
             .block("PDTA", cells(2)).integer("PCHN", 1).integer("PLIN", -2).block("PICO", {}).block("PEND", {})
             .block("PDTA", cells(2)).integer("PLIN", 2).integer("PXXX", -100).block("PICO", {}).block("PEND", {}),
         [](const zarnow_engine* e) {
             // One record has a negative channel count, the next a negative line count. Either one
             // is enough to drop the pattern, and both slots stay reserved, which puts the third
             // record in slot 2.
             EXPECT_EQ(e->patterns[0], nullptr);
             EXPECT_EQ(e->patterns[1], nullptr);
             ASSERT_NE(e->patterns[2], nullptr);
             EXPECT_EQ(e->pattern_infos[2].x, -100);
         }},
        {"CHNM outside CHNK and a negative CHNK",
         song_head().block("SEND", {}).integer("SFFF", 1).text("STYP", "Echo").integer("CHNK", 2).integer("CHNM", 5)
             .block("CHDT", {1, 2, 3}).integer("CHFF", 9).integer("CHNM", -1).block("CHDT", {4}).integer("CHNM", 1)
             .block("CHDT", {7, 8}).integer("CHFF", 3).block("SEND", {})
             .integer("SFFF", 1).text("STYP", "Echo").integer("CHNK", -3).block("CHDT", {1}).block("SEND", {}),
         [](const zarnow_engine* e) {
             const modnet_module& m = e->net->modules[1];
             ASSERT_NE(m.chunks, nullptr);
             // The table has the two declared entries. Index 5 did not make it grow.
             EXPECT_EQ(mem_get_size(m.chunks), 2 * static_cast<int32_t>(sizeof(void*)));
             // The data and the flags 9 sent to index 5, and the data sent to index -1, must not
             // turn up in a valid entry.
             EXPECT_EQ(m.chunks[0], nullptr);
             ASSERT_NE(m.chunks[1], nullptr);
             EXPECT_EQ(mem_get_size(m.chunks[1]), 2);
             // The flags belong to the index named last, so 3 goes with the chunk {7, 8}. The
             // second Echo, with its count of -3, has no check here; it is exercised by
             // load_play_save().
             EXPECT_EQ(m.chunk_flags[1], 3);
         }},
        {"a size beyond the end of the file ends it",
         song_head().integer("BPM ", 99).raw("PDTA", 0xFFFFFFFFu, cells(8)).integer("SPED", 2),
         [](const zarnow_engine* e) {
             // Blocks before the bad size keep their effect. "SPED" lies within the bytes that
             // "PDTA" claims, so it is not read as a block and the speed stays at its default.
             EXPECT_EQ(e->bpm, 99);
             EXPECT_EQ(e->speed, 6);
         }},
        {"link entries of any value",
         song_head().block("SLNK", {0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF, 3})
             .block("SEND", {}).integer("SFFF", 1).text("STYP", "Generator")
             .block("SLNK", {0, 0, 0, 0, 1, 0, 0, 0, 0x00, 0x00, 0x00, 0x80}).block("SEND", {})
             .block("PDTA", {61, 0, 2, 0, 0, 0, 0, 0}).integer("PCHN", 1).integer("PLIN", 1).block("PICO", {})
             .block("PEND", {}),
         [](const zarnow_engine* e) {
             // 17 bytes make 4 whole entries, and the odd last byte is left out. They read
             // 2147483647, 1, 0 and -16: numbers that no slot has are kept in the table, so code
             // that follows links has to check them.
             EXPECT_EQ(e->net->modules[0].links_num, 4);
             // The entries 0, 1 and -2147483648. Slot 1 names itself and the output module, which
             // names both in turn, so load_play_save() renders a network with loops.
             EXPECT_EQ(e->net->modules[1].links_num, 3);
         }},
        {"clones whose parent is missing, a clone or themselves are dropped",
         song_head().block("PDTA", cells(2)).integer("PCHN", 1).integer("PLIN", 2).block("PICO", {}).block("PEND", {})
             .integer("PPAR", 0).integer("PFFF", 1).block("PEND", {})
             .integer("PPAR", 99).block("PEND", {})
             .integer("PPAR", 3).block("PEND", {})
             .integer("PPAR", 1).integer("PFFF", 0).block("PEND", {}),
         [](const zarnow_engine* e) {
             ASSERT_NE(e->patterns[0], nullptr);
             EXPECT_EQ(e->patterns[1], e->patterns[0]);
             // Slot 99 does not exist, and the record of slot 3 names slot 3. Neither chain
             // reaches an ordinary pattern, so there is nothing for these slots to show.
             EXPECT_EQ(e->patterns[2], nullptr);
             EXPECT_EQ(e->patterns[3], nullptr);
             EXPECT_EQ(e->patterns[4], e->patterns[0]);  // a clone of a clone shows the ordinary pattern
             EXPECT_EQ(e->pattern_infos[4].parent, 0);
         }},
        {"an output flag in a file does not make a second output module",
         song_head().block("SEND", {}).integer("SFFF", 3).text("STYP", "Generator").block("SEND", {}),
         [](const zarnow_engine* e) {
             // "SFFF" is 3, more than the 1 of the other cases. The output flag must be taken out
             // of it, since slot 0 is already the output.
             EXPECT_EQ(e->net->modules[1].flags & MODNET_FLAG_OUTPUT, 0u);
             EXPECT_NE(e->net->modules[1].out[0], nullptr);
         }},
        {"two controller values set controllers 0 and 1 only",
         song_head().block("SEND", {}).integer("SFFF", 1).text("STYP", "Generator").integer("CVAL", 200)
             .integer("CVAL", 2).block("SEND", {}),
         [](const zarnow_engine* e) {
             const modnet_module& m = e->net->modules[1];
             // Guards the reads below. "CVAL" blocks carry no index: the first sets controller 0,
             // the second controller 1, in file order.
             ASSERT_GE(m.ctls_num, 5);
             EXPECT_EQ(*m.ctls[0].value, 200);
             EXPECT_EQ(*m.ctls[1].value, 2);
             // Controllers without a "CVAL" must hold their defaults, which shows that the two
             // values were not written any further.
             for (int c = 2; c < m.ctls_num; c++) EXPECT_EQ(*m.ctls[c].value, m.ctls[c].def) << c;
         }},
        {"controller values outside their range are kept inside it",
         song_head().block("SEND", {}).integer("SFFF", 1).text("STYP", "Generator").integer("CVAL", -5)
             .integer("CVAL", 1000).block("SEND", {}),
         [](const zarnow_engine* e) {
             const modnet_module& m = e->net->modules[1];
             // -5 is raised to the minimum, and the 1000 for the next controller is lowered to its
             // maximum. Neither value is dropped in favour of the default.
             EXPECT_EQ(*m.ctls[0].value, m.ctls[0].min);
             EXPECT_EQ(*m.ctls[1].value, m.ctls[1].max);
         }},
        {"a name without its NUL gets one",
         song_head().block("NAME", {'s', 'o', 'n', 'g'}),
         [](const zarnow_engine* e) {
             ASSERT_NE(e->name, nullptr);
             EXPECT_STREQ(e->name, "song");
         }},
        {"tempo and speed of zero or below",
         song_head().integer("BPM ", 0).integer("SPED", -5).block("PDTA", cells(4)).integer("PCHN", 1)
             .integer("PLIN", 4).block("PICO", {}).block("PEND", {}),
         [](const zarnow_engine* e) { EXPECT_GT(zarnow_get_song_length(const_cast<zarnow_engine*>(e)), 0); }},
        {"a zero ID ends the file", song_head().integer("BPM ", 90).block("\0\0\0\0", {1}).integer("SPED", 2),
         [](const zarnow_engine* e) {
             // Blocks before the zero ID count. The "SPED" after it is not reached, so the speed
             // remains 6.
             EXPECT_EQ(e->bpm, 90);
             EXPECT_EQ(e->speed, 6);
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine for each case: the checks compare with defaults and empty slots, which a
        // song left from the case before could upset.
        test_engine t(0);
        std::string path = temp_path("damaged.zarnow");
        write_file(path, c.file.bytes);
        zarnow_load_song(path.c_str(), t.e);
        // Must come before load_play_save(), which ends with another song loaded, the saved copy.
        c.check(t.e);
        load_play_save(c.file.bytes, t);
    }
}

TEST(Loader, AbsurdSizeAllocatesNothingLarge) {
    test_engine t(0);
    song_bytes s = song_head();
    // Fills the file to 100 bytes: 20 of song head, 8 of block head and 72 of payload, while the
    // block claims nearly 4 GiB.
    s.raw("PDTA", 0xFFFFFFF0u, std::vector<uint8_t>(100 - s.bytes.size() - 8, 0));
    ASSERT_EQ(s.bytes.size(), 100u);
    int64_t before = mem_get_usage(0);
    std::string path = temp_path("absurd.zarnow");
    write_file(path, s.bytes);
    zarnow_load_song(path.c_str(), t.e);
    // Looks at the peak, not the usage, because a huge buffer that was freed again before the load
    // returned would not show in the usage. The allowance is 64 MiB.
    EXPECT_LT(mem_get_peak(0), before + (64 << 20));
}

TEST(Loader, EveryTruncationOfARealSongLoadsAndIsToldFromTheWholeFile) {
    test_engine source(0);
    int g = modnet_add_synth(generator_handler, nullptr, 0, 1, 2, 0, source.e->net);
    int echo = modnet_add_synth(echo_handler, nullptr, 0, 3, 4, 0, source.e->net);
    // The link runs from the Generator into the Echo, and the next one from the Echo into slot 0,
    // the output. The receiving module is the first argument.
    modnet_make_link(echo, g, source.e->net);
    modnet_make_link(0, echo, source.e->net);
    modnet_new_chunk(echo, 1, 16, 2, source.e->net);
    int p = zarnow_new_pattern(8, 2, 0, 0, source.e);
    // Cells name a module by its slot plus 1, which leaves 0 to mean no module.
    source.cell(p, 0, 0) = {61, 0, static_cast<uint8_t>(g + 1), 0, 0, 0};
    zarnow_clone_pattern(p, 8, 0, source.e);
    source.e->name = mem_strdup("cut");
    std::string path = temp_path("whole.zarnow");
    zarnow_save_song(path.c_str(), source.e);
    std::vector<uint8_t> whole = read_file(path);
    // A file cut just after a module record ends as a whole file of fewer
    // modules does: nothing in the format tells them apart. Every other cut
    // is damaged.
    const std::vector<size_t> record_ends = module_record_ends(whole);
    ASSERT_EQ(record_ends.size(), 4u);  // the output module, the Generator, the Echo, a free slot
    // The last record ends the file, so the full length is itself one of the cuts expected to load
    // as complete.
    ASSERT_EQ(record_ends.back(), whole.size());
    // One engine takes all the cuts in turn, so each load also has to clear away what the cut
    // before it left behind.
    test_engine t(0);
    // Runs from the empty file, n = 0, up to and including the whole one.
    for (size_t n = 0; n <= whole.size(); n++) {
        SCOPED_TRACE("cut at " + std::to_string(n));
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        const zarnow_load_result r = load_bytes(cut, t);
        const bool whole_records = std::count(record_ends.begin(), record_ends.end(), n) > 0;
        EXPECT_EQ(r.status, whole_records ? ZARNOW_LOAD_COMPLETE : ZARNOW_LOAD_DAMAGED) << r.reason;
        // The reason is empty exactly when the load is complete, so a caller can show it without a
        // separate text for success.
        EXPECT_EQ(r.reason[0] == 0, r.status == ZARNOW_LOAD_COMPLETE) << r.reason;
        std::vector<int16_t> out(2000 * 2);
        zarnow_play(t.e);
        zarnow_render(0, out.data(), 2000, 2, 44100, 0, t.e);
        zarnow_stop(t.e);
    }
    EXPECT_EQ(t.e->patterns[1], t.e->patterns[0]);  // the whole file at last
}

TEST(Loader, DamageIsToldWithItsPlace) {
    // Byte layout of the song cut below:
    //   0 "ZARN" (8), 8 "VERS" (8 + 4), 20 "BPM " (12),
    //   32 "PDTA" (8 + 2 cells x 8 = 24), 56 "PCHN" (12), 68 "PLIN" (12),
    //   80 "PICO" (8), 88 "PEND" (8): pattern slot 0,
    //   96 "SEND" (8): the output module, slot 0,
    //   104 "SFFF" (12), 116 "STYP" (8 + "Generator" and its NUL, 10),
    //   134 "SEND" (8): module slot 1; 142 bytes in all.
    song_bytes s = song_head();
    s.integer("BPM ", 120).block("PDTA", cells(2)).integer("PCHN", 1).integer("PLIN", 2).block("PICO", {})
        .block("PEND", {}).block("SEND", {}).integer("SFFF", 1).text("STYP", "Generator").block("SEND", {});
    const std::vector<uint8_t> whole = s.bytes;
    // Pins the layout above. The byte numbers in the expected reasons are right only for these
    // blocks in this order.
    ASSERT_EQ(whole.size(), 142u);
    auto cut = [&whole](size_t n) { return std::vector<uint8_t>(whole.begin(), whole.begin() + n); };
    auto zeros_after = [&whole](size_t n) {
        std::vector<uint8_t> longer = whole;
        longer.resize(whole.size() + n, 0);
        return longer;
    };
    std::vector<uint8_t> unmarked = whole;
    // Spoils the mark alone; sizes and offsets stay the same, so any difference in the result
    // comes from the mark.
    unmarked[0] = 'X';
    struct damage_case {
        const char* name;
        std::vector<uint8_t> file;
        int32_t status;
        const char* reason;
    } cases[] = {
        {"the whole file", whole, ZARNOW_LOAD_COMPLETE, ""},
        {"3 bytes", cut(3), ZARNOW_LOAD_DAMAGED, "the file ends inside the head of a block at byte 0"},
        {"inside the head of BPM", cut(20 + 5), ZARNOW_LOAD_DAMAGED,
         "the file ends inside the head of a block at byte 20"},
        {"right after the head of PDTA", cut(32 + 8), ZARNOW_LOAD_DAMAGED,
         "block \"PDTA\" at byte 32 runs past the end of the file (16 bytes, 0 left)"},
        {"inside the cells", cut(50), ZARNOW_LOAD_DAMAGED,  // 50 - 40 = 10 of its 16 bytes
         "block \"PDTA\" at byte 32 runs past the end of the file (16 bytes, 10 left)"},
        {"between the blocks of a pattern record", cut(56), ZARNOW_LOAD_DAMAGED,
         "the file ends inside the record of pattern slot 0"},
        {"after the patterns", cut(96), ZARNOW_LOAD_DAMAGED,
         "it has no module network (the file holds no module record)"},
        {"100 bytes", cut(100), ZARNOW_LOAD_DAMAGED,  // 4 bytes into the head at 96
         "the file ends inside the head of a block at byte 96"},
        {"after the output module's record", cut(104), ZARNOW_LOAD_COMPLETE, ""},
        {"between the blocks of a module record", cut(116), ZARNOW_LOAD_DAMAGED,
         "the file ends inside the record of module slot 1"},
        {"the last byte missing", cut(141), ZARNOW_LOAD_DAMAGED,
         "the file ends inside the head of a block at byte 134"},
        {"8 zero bytes after the end", zeros_after(8), ZARNOW_LOAD_DAMAGED,
         "zero bytes stand where a block should start, at byte 142"},
        {"4 zero bytes after the end", zeros_after(4), ZARNOW_LOAD_DAMAGED,
         "the file ends inside the head of a block at byte 142"},
    };
    for (const damage_case& c : cases) {
        SCOPED_TRACE(c.name);
        test_engine t(0);
        const zarnow_load_result r = load_bytes(c.file, t);
        EXPECT_EQ(r.status, c.status);
        EXPECT_STREQ(r.reason, c.reason);
        EXPECT_EQ(r.marked, c.file.size() >= 8 ? 1 : 0);  // once the "ZARN" block is whole
        // What was read stays: the tempo, and the pattern once its record ended.
        if (c.file.size() >= 32) {
            // The "BPM " block ends at byte 32, so every cut from there on must have its tempo.
            EXPECT_EQ(t.e->bpm, 120);
        }
        if (c.file.size() >= 96) {
            // "PEND" ends at byte 96. A shorter file may hold the cells and still not have the
            // finished record.
            EXPECT_NE(t.e->patterns[0], nullptr);
        }
    }
    test_engine t(0);
    const zarnow_load_result r = load_bytes(unmarked, t);
    EXPECT_EQ(r.status, ZARNOW_LOAD_COMPLETE);
    EXPECT_EQ(r.marked, 0);  // loaded all the same: the mark is for the tools to ask
}

TEST(Loader, ModuleFileDamage) {
    // 0 "ZSYN" (8), 8 "VERS" (12), 20 "SFFF" (12), 32 "STYP" (8 + "Echo" and
    // its NUL, 5), 45 "SEND" (8); 53 bytes in all.
    song_bytes s;
    s.block("ZSYN", {}).integer("VERS", 1).integer("SFFF", 1).text("STYP", "Echo").block("SEND", {});
    // Keeps the cut lengths below in step with the layout: 45 falls right before "SEND", and 40
    // right after the head of "STYP".
    ASSERT_EQ(s.bytes.size(), 53u);
    struct synth_case {
        size_t bytes;
        int32_t status;
        const char* reason;
    } cases[] = {
        {53, ZARNOW_LOAD_COMPLETE, ""},
        {50, ZARNOW_LOAD_DAMAGED, "the file ends inside the head of a block at byte 45"},
        {45, ZARNOW_LOAD_DAMAGED, "the file ends inside its module record"},
        {40, ZARNOW_LOAD_DAMAGED, "block \"STYP\" at byte 32 runs past the end of the file (5 bytes, 0 left)"},
        {20, ZARNOW_LOAD_DAMAGED, "it holds no module record"},
    };
    for (const synth_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes");
        test_engine t(0);
        // The engine has its output module from the start, so the test compares with this count
        // and not with 0.
        const int before = modules_in_use(t.e->net);
        const std::string path = temp_path("cut.zsyn");
        write_file(path, std::vector<uint8_t>(s.bytes.begin(), s.bytes.begin() + c.bytes));
        const zarnow_load_result r = zarnow_load_synth(10, 20, path.c_str(), t.e);
        EXPECT_EQ(r.status, c.status);
        EXPECT_STREQ(r.reason, c.reason);
        // The shortest cut, 20 bytes, still has the whole "ZSYN" block.
        EXPECT_EQ(r.marked, 1);
        // Unlike a damaged song, whose readable part stays, a damaged module file adds nothing to
        // the network.
        EXPECT_EQ(modules_in_use(t.e->net), before + (c.status == ZARNOW_LOAD_COMPLETE ? 1 : 0));
    }
    test_engine t(0);
    const zarnow_load_result r = zarnow_load_synth(0, 0, temp_path("missing.zsyn").c_str(), t.e);
    EXPECT_EQ(r.status, ZARNOW_LOAD_FAILED);
    EXPECT_STREQ(r.reason, "No such file or directory");
}

TEST(Loader, EveryAlbumSongLoadsCompleteAndEveryCutOneDamaged) {
    const char* source = std::getenv("VELVANE_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "ctest sets VELVANE_SOURCE_DIR to the source folder";
    std::vector<std::string> songs;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(source) + "/data"))
        if (entry.path().extension() == ".zarnow") songs.push_back(entry.path().string());
    // A directory is listed in no fixed order. Sorting makes every run load the songs in the same
    // sequence, which matters because they share one engine.
    std::sort(songs.begin(), songs.end());
    // Stops the test from passing on an empty or wrong folder. The number has to change along with
    // the songs in the data folder.
    ASSERT_EQ(songs.size(), 16u);
    test_engine t(0);
    for (const std::string& song : songs) {
        SCOPED_TRACE(song);
        const zarnow_load_result r = zarnow_load_song(song.c_str(), t.e);
        EXPECT_EQ(r.status, ZARNOW_LOAD_COMPLETE) << r.reason;
        EXPECT_EQ(r.marked, 1);
        EXPECT_STREQ(r.reason, "");
        const std::vector<uint8_t> whole = read_file(song);
        const std::vector<size_t> record_ends = module_record_ends(whole);
        // Cut at 100 bytes (inside the name or the first pattern), in half,
        // at a quarter and three quarters, and one byte short.
        for (size_t n : {size_t{100}, whole.size() / 4, whole.size() / 2, whole.size() * 3 / 4, whole.size() - 1}) {
            SCOPED_TRACE("cut at " + std::to_string(n));
            // Checks the test's own choice of cuts: one that fell on the end of a module record
            // would load as complete. A changed song can cause that without any change in the
            // loader.
            ASSERT_EQ(std::count(record_ends.begin(), record_ends.end(), n), 0);
            const zarnow_load_result cut = load_bytes(std::vector<uint8_t>(whole.begin(), whole.begin() + n), t);
            EXPECT_EQ(cut.status, ZARNOW_LOAD_DAMAGED);
            EXPECT_TRUE(std::strstr(cut.reason, "byte") || std::strstr(cut.reason, "slot")) << cut.reason;  // says where
        }
    }
}

TEST(Loader, SongsAndModuleFilesThroughAPipe) {
    // A pipe cannot seek: the loader once sized it as 0 bytes and loaded an
    // empty song.
    song_bytes song = song_head();
    song.integer("BPM ", 97).block("PDTA", cells(2)).integer("PCHN", 1).integer("PLIN", 2).block("PICO", {})
        .block("PEND", {}).block("SEND", {}).integer("SFFF", 1).text("STYP", "Kicker").block("SEND", {});
    song_bytes synth;
    synth.block("ZSYN", {}).integer("VERS", 1).integer("SFFF", 1).text("STYP", "Echo").block("SEND", {});
    const std::string fifo = temp_path("song.fifo");
    // mkfifo fails if the path already exists, so the name must be unused when the test starts.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Takes the load as a callable, so songs and module files share the same handling of the pipe.
    auto through_pipe = [&fifo](const std::vector<uint8_t>& bytes, auto load) {
        // Opening a pipe blocks until its other end is opened too. Writing and loading in one
        // thread would hang at the first open, so the writer gets its own.
        std::thread writer([&] { write_file(fifo, bytes); });
        const zarnow_load_result r = load(fifo.c_str());
        // The join also keeps fifo and bytes, captured by reference, alive until the writer is
        // done. It relies on the load opening the path; otherwise the writer would wait for a
        // reader for good.
        writer.join();
        return r;
    };
    test_engine t(0);
    zarnow_load_result r = through_pipe(song.bytes, [&t](const char* path) { return zarnow_load_song(path, t.e); });
    EXPECT_EQ(r.status, ZARNOW_LOAD_COMPLETE) << r.reason;
    // 97 is not the default of 125, so it can only have come through the pipe.
    EXPECT_EQ(t.e->bpm, 97);
    ASSERT_NE(t.e->patterns[0], nullptr);
    EXPECT_EQ(t.e->patterns[0]->lines, 2);
    EXPECT_EQ(t.e->net->modules[1].handler, modnet_find_type("Kicker"));
    const int before = modules_in_use(t.e->net);
    r = through_pipe(synth.bytes, [&t](const char* path) { return zarnow_load_synth(5, 6, path, t.e); });
    EXPECT_EQ(r.status, ZARNOW_LOAD_COMPLETE) << r.reason;
    EXPECT_EQ(modules_in_use(t.e->net), before + 1);
    // "PDTA" starts at byte 32 and its cells at 40, so 50 bytes carry 10 of the 16. The loader
    // must notice the missing rest without knowing the file's size in advance.
    const std::vector<uint8_t> half(song.bytes.begin(), song.bytes.begin() + 50);
    r = through_pipe(half, [&t](const char* path) { return zarnow_load_song(path, t.e); });
    EXPECT_EQ(r.status, ZARNOW_LOAD_DAMAGED);
}
