// SPDX-License-Identifier: MIT
// Saving and loading: the written block stream, save/load/save giving the
// same bytes, and the reloaded song equal to the original field by field.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "base/mem.h"
#include "modnet/types.h"
#include "recorder.h"

namespace {

// A song using what the format can hold: name, tempo, global volume,
// ordinary patterns, an empty pattern slot, clones (one of slot 0), a free
// module slot in the middle, a module without a type right after typed ones
// (its record has no "STYP"), links, tuning, controller values, chunks with
// flags.
void build_song(zarnow_engine* e) {
    e->name = mem_strdup("Round trip");
    e->bpm = 133;
    e->speed = 5;
    modnet_net* net = e->net;
    net->global_volume = 190;
    int g = modnet_add_synth(generator_handler, nullptr, 0, 10, 20, 0, net);
    int spare = modnet_add_synth(kicker_handler, nullptr, 0, 0, 0, 0, net);
    int k = modnet_add_synth(kicker_handler, "Drum", MODNET_FLAG_MUTE, 30, 40, 0, net);
    int echo = modnet_add_synth(echo_handler, nullptr, 0, 50, 60, 0, net);
    modnet_add_synth(nullptr, "Blank", 0, 70, 80, 0, net);
    // Removed once the later modules have their numbers, so slot 2 is a hole between the Generator
    // in 1 and the Drum in 3.
    modnet_remove_synth(spare, net);
    net->modules[g].finetune = -17;
    net->modules[g].relative_note = 7;
    *net->modules[g].ctls[1].value = 3;
    *net->modules[g].ctls[4].value = 300;
    *net->modules[k].ctls[0].value = 99;
    // The first argument receives the sound of the second: the Generator feeds the Echo, the Echo
    // feeds the output, and the Drum goes to the output directly.
    modnet_make_link(echo, g, net);
    modnet_make_link(0, echo, net);
    modnet_make_link(0, k, net);
    // The chunk numbers 3 and 20 leave gaps, so the saved song has to keep each chunk's number and
    // not just their order.
    modnet_new_chunk(echo, 3, 10, 0x55, net);
    modnet_new_chunk(echo, 20, 5, 7, net);
    auto* c = static_cast<uint8_t*>(modnet_get_chunk(echo, 3, net));
    for (int i = 0; i < 10; i++) c[i] = static_cast<uint8_t>(200 + i);

    int a = zarnow_new_pattern(16, 3, 0, 0, e);
    zarnow_new_pattern(4, 1, 0, 0, e);
    int b = zarnow_new_pattern(8, 2, 32, 50, e);
    zarnow_remove_pattern(1, e);
    zarnow_pattern* pa = e->patterns[a];
    // The module column holds the module number plus one. Both 16-bit values have two different
    // bytes, so a swapped byte order would show.
    pa->data[0] = {61, 10, static_cast<uint8_t>(g + 1), 9, 0x0203, 0x1234};
    // The last cell, 47 of 0 to 47, keeps the last track in use. Saving drops empty tracks at the
    // end, as WrittenBlockOrder shows, and the reloaded pattern would then have fewer than the 3
    // channels compared below.
    pa->data[15 * 3 + 2] = {ZARNOW_NOTE_OFF, 0, 0, 0, 0, 0};
    e->patterns[b]->data[7 * 2 + 1] = {0, 0, 0, 0, 15, 150};
    e->patterns[b]->ysize = 48;
    zarnow_clone_pattern(a, 64, 70, e);
    zarnow_clone_pattern(b, 80, 90, e);
}

// Compares what a song file keeps, slot by slot. The ASSERT checks guard later lines that index or
// dereference both songs; a failing one leaves this function, but the calling test goes on.
void expect_same_song(const zarnow_engine* x, const zarnow_engine* y) {
    EXPECT_EQ(x->bpm, y->bpm);
    EXPECT_EQ(x->speed, y->speed);
    EXPECT_EQ(x->net->global_volume, y->net->global_volume);
    ASSERT_NE(y->name, nullptr);
    EXPECT_STREQ(x->name, y->name);
    EXPECT_EQ(mem_get_size(x->name), mem_get_size(y->name));
    for (int s = 0; s < x->patterns_num; s++) {
        SCOPED_TRACE("pattern slot " + std::to_string(s));
        const zarnow_pattern* p = x->patterns[s];
        // A slot past the end of y's table counts as empty, so the tables may differ in length as
        // long as the extra slots of x hold nothing.
        const zarnow_pattern* q = s < y->patterns_num ? y->patterns[s] : nullptr;
        ASSERT_EQ(p == nullptr, q == nullptr);
        if (!p) continue;
        const zarnow_pattern_info &i = x->pattern_infos[s], &j = y->pattern_infos[s];
        EXPECT_EQ(i.flags, j.flags);
        EXPECT_EQ(i.x, j.x);
        EXPECT_EQ(i.y, j.y);
        // A clone has its own flags and position but no contents of its own, so those are compared
        // once, at the parent's slot.
        if (i.flags & ZARNOW_INFO_CLONE) {
            EXPECT_EQ(i.parent, j.parent);
            EXPECT_EQ(q, y->patterns[j.parent]);  // shares its parent's pattern object
            continue;
        }
        EXPECT_EQ(p->lines, q->lines);
        EXPECT_EQ(p->channels, q->channels);
        EXPECT_EQ(p->ysize, q->ysize);
        EXPECT_EQ(std::memcmp(p->icon, q->icon, sizeof p->icon), 0);
        EXPECT_EQ(std::memcmp(p->data, q->data, p->lines * p->channels * sizeof(zarnow_cell)), 0);
    }
    ASSERT_EQ(x->net->modules_num, y->net->modules_num);
    for (int m = 0; m < x->net->modules_num; m++) {
        SCOPED_TRACE("module " + std::to_string(m));
        const modnet_module &a = x->net->modules[m], &b = y->net->modules[m];
        EXPECT_EQ(a.flags, b.flags);
        // For a free slot the equal flags are enough; its other fields mean nothing.
        if (!(a.flags & MODNET_FLAG_EXISTS)) continue;
        EXPECT_STREQ(a.name, b.name);
        EXPECT_EQ(a.handler, b.handler);
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
        EXPECT_EQ(a.finetune, b.finetune);
        EXPECT_EQ(a.relative_note, b.relative_note);
        ASSERT_EQ(a.links_num, b.links_num);
        for (int l = 0; l < a.links_num; l++) EXPECT_EQ(a.links[l], b.links[l]);
        ASSERT_EQ(a.ctls_num, b.ctls_num);
        for (int c = 0; c < a.ctls_num; c++) EXPECT_EQ(*a.ctls[c].value, *b.ctls[c].value);
        // chunks is an array of 8-byte pointers, so its size in bytes divided by 8 is the number
        // of entries; a module without the array counts as 0.
        int na = a.chunks ? mem_get_size(a.chunks) / 8 : 0, nb = b.chunks ? mem_get_size(b.chunks) / 8 : 0;
        ASSERT_EQ(na, nb);
        for (int c = 0; c < na; c++) {
            // An entry may be null where no chunk was made, and it must then be null in both
            // songs.
            ASSERT_EQ(a.chunks[c] == nullptr, b.chunks[c] == nullptr);
            if (!a.chunks[c]) continue;
            EXPECT_EQ(mem_get_size(a.chunks[c]), mem_get_size(b.chunks[c]));
            EXPECT_EQ(std::memcmp(a.chunks[c], b.chunks[c], mem_get_size(a.chunks[c])), 0);
            EXPECT_EQ(a.chunk_flags[c], b.chunk_flags[c]);
        }
    }
}

// Splits a file into its block IDs.
std::vector<std::string> block_ids(const std::vector<uint8_t>& f) {
    std::vector<std::string> ids;
    // A block is a 4-byte ID, a 4-byte size with the low byte first, and the payload. The loop
    // ends when fewer than 8 bytes are left, too few for another header.
    for (size_t at = 0; at + 8 <= f.size();) {
        ids.emplace_back(reinterpret_cast<const char*>(&f[at]), 4);
        // The size bytes 44, 1, 0, 0 give 44 + 256 = 300, and the next block starts 308 bytes on.
        // The top byte is made unsigned before the shift, as 128 or more would not fit a signed
        // int.
        uint32_t size = f[at + 4] | f[at + 5] << 8 | f[at + 6] << 16 | static_cast<uint32_t>(f[at + 7]) << 24;
        at += 8 + size;
    }
    return ids;
}

}  // namespace

TEST(RoundTrip, SaveLoadSaveIsByteIdenticalAndFieldsMatch) {
    test_engine original(0), loaded(0);
    build_song(original.e);
    std::string first = temp_path("first.zarnow"), second = temp_path("second.zarnow");
    zarnow_save_song(first.c_str(), original.e);
    ASSERT_EQ(zarnow_load_song(first.c_str(), loaded.e).status, ZARNOW_LOAD_COMPLETE);
    zarnow_save_song(second.c_str(), loaded.e);
    std::vector<uint8_t> a = read_file(first), b = read_file(second);
    // read_file gives no bytes for a missing file, so without this two failed saves would compare
    // as equal.
    ASSERT_GT(a.size(), 100u);
    EXPECT_EQ(a, b);
    // Equal files cannot reveal a value the saver leaves out, as both would lack it; comparing the
    // songs does.
    expect_same_song(original.e, loaded.e);
    // the free module slot stays free and later modules keep their numbers
    EXPECT_EQ(loaded.e->net->modules[2].flags, 0u);
    EXPECT_STREQ(loaded.e->net->modules[3].name, "Drum");
    // the module without a type stays without one (not the Echo's before it)
    EXPECT_STREQ(loaded.e->net->modules[5].name, "Blank");
    EXPECT_EQ(loaded.e->net->modules[5].handler, nullptr);
}

// One limit for the network, the saver and the loader: a network holds 256
// modules and refuses the 257th with a message; a full network is saved and
// reloaded whole; a file with more module records loads the first 256 and
// says so.
TEST(RoundTrip, TheModuleLimitHoldsEverywhere) {
    test_engine full(0), loaded(0);
    full.e->name = mem_strdup("Full");
    modnet_net* net = full.e->net;
    // Slot 0 is the output, so 255 Kickers in slots 1 to 255 fill the 256 places, each answering
    // with its own slot number.
    for (int m = 1; m < MODNET_MAX_MODULES; m++) {
        char name[16];
        std::snprintf(name, sizeof name, "K%d", m);
        ASSERT_EQ(modnet_add_synth(kicker_handler, name, 0, m, 0, 0, net), m);
    }
    {
        // The log is captured in a block of its own, so it holds the refusal alone and ends before
        // the song is saved.
        captured_log log;
        EXPECT_EQ(modnet_add_synth(kicker_handler, "K256", 0, 0, 0, 0, net), -1);
        EXPECT_EQ(log.text(), "MODNET: no free module slot, 256 modules at most\n");
    }
    EXPECT_EQ(net->modules_num, 256);
    std::string path = temp_path("full.zarnow");
    zarnow_save_song(path.c_str(), full.e);
    ASSERT_EQ(zarnow_load_song(path.c_str(), loaded.e).status, ZARNOW_LOAD_COMPLETE);
    expect_same_song(full.e, loaded.e);
    EXPECT_STREQ(loaded.e->net->modules[255].name, "K255");

    // Two more records: a Kicker named K256 and an empty slot.
    std::vector<uint8_t> f = read_file(path);
    // Appends one block in the file's layout, with the size written low byte first: a 32-byte
    // payload gets 32, 0, 0, 0. What is added after the saved song's last record is read as
    // further module records.
    auto block = [&f](const char* id, const std::vector<uint8_t>& payload) {
        f.insert(f.end(), id, id + 4);
        const uint32_t n = static_cast<uint32_t>(payload.size());
        for (int i = 0; i < 4; i++) f.push_back(static_cast<uint8_t>(n >> (8 * i)));
        f.insert(f.end(), payload.begin(), payload.end());
    };
    block("SFFF", {1, 0, 0, 0});
    std::vector<uint8_t> name(32, 0);
    std::memcpy(name.data(), "K256", 4);
    block("SNAM", name);
    block("STYP", {'K', 'i', 'c', 'k', 'e', 'r', 0});
    // The first SEND closes the Kicker's record for slot 256. The second has no blocks before it
    // and so stands for an empty slot 257.
    block("SEND", {});
    block("SEND", {});
    write_file(path, f);
    test_engine over(0);
    captured_log log;
    // Too many modules do not make the load fail: the status is still complete, and one message
    // covers both extra records.
    ASSERT_EQ(zarnow_load_song(path.c_str(), over.e).status, ZARNOW_LOAD_COMPLETE);
    EXPECT_EQ(log.text(), "ERROR: " + path + " holds more than 256 modules; the modules from slot 256 on are not loaded\n");
    EXPECT_EQ(over.e->net->modules_num, 256);
    EXPECT_EQ(modnet_get_synth_by_name("K256", over.e->net), -1);
    expect_same_song(full.e, over.e);
}

// Pins the sequence of block IDs in a saved song, then the sizes and offsets of a few payloads, so
// a change of the file layout shows here even if the loader still reads its own files.
TEST(RoundTrip, WrittenBlockOrder) {
    test_engine t(0);
    t.e->name = mem_strdup("ab");
    int a = zarnow_new_pattern(2, 4, 0, 0, t.e);
    zarnow_new_pattern(2, 1, 0, 0, t.e);
    int c = zarnow_new_pattern(2, 1, 0, 0, t.e);
    t.cell(a, 1, 1) = {1, 0, 0, 0, 0, 0};  // tracks 2 and 3 stay empty
    zarnow_clone_pattern(c, 9, 9, t.e);
    zarnow_remove_pattern(1, t.e);
    std::string path = temp_path("order.zarnow");
    zarnow_save_song(path.c_str(), t.e);
    std::vector<uint8_t> f = read_file(path);
    std::vector<std::string> ordinary = {"PDTA", "PCHN", "PLIN", "PYSZ", "PICO", "PFFF", "PXXX", "PYYY", "PEND"};
    std::vector<std::string> expected = {"ZARN", "VERS", "BPM ", "SPED", "GVOL", "NAME"};
    expected.insert(expected.end(), ordinary.begin(), ordinary.end());
    expected.push_back("PEND");  // the empty slot 1
    expected.insert(expected.end(), ordinary.begin(), ordinary.end());
    // A clone writes its parent's slot in place of the cells, size and icon, followed by its own
    // flags and position.
    for (const char* id : {"PPAR", "PFFF", "PXXX", "PYYY", "PEND"}) expected.push_back(id);
    // The output module has a full record without STYP. Each further slot of the table is free and
    // gives a lone SEND, however long the table is.
    for (const char* id : {"SFFF", "SNAM", "SFIN", "SREL", "SXXX", "SYYY", "SLNK", "SEND"}) expected.push_back(id);
    for (int m = 1; m < t.e->net->modules_num; m++) expected.push_back("SEND");
    EXPECT_EQ(block_ids(f), expected);
    // "NAME" holds the text and its NUL; "PDTA" of slot 0 has 2 lines x 2 used tracks x 8 bytes
    const size_t name = 8 + 4 * 12;  // after "ZARN" and four integer blocks
    EXPECT_EQ(std::memcmp(&f[name], "NAME", 4), 0);
    EXPECT_EQ(f[name + 4], 3);
    // NAME's header and its 3 bytes put PDTA at 56 + 8 + 3 = 67. Its 32 bytes of cells end at 107,
    // and after the 8-byte PCHN header the channel count is at 115.
    size_t pdta = name + 8 + 3;
    EXPECT_EQ(std::memcmp(&f[pdta], "PDTA", 4), 0);
    EXPECT_EQ(f[pdta + 4], 32);
    EXPECT_EQ(f[pdta + 8 + 32 + 8], 2);  // PCHN 2
    test_engine loaded(0);
    ASSERT_EQ(zarnow_load_song(path.c_str(), loaded.e).status, ZARNOW_LOAD_COMPLETE);
    EXPECT_EQ(loaded.e->patterns[0]->channels, 2);
    EXPECT_EQ(loaded.e->patterns[0]->data[1 * 2 + 1].note, 1);
}

// A single module saved to its own file comes back with its name, type, controller value and chunk
// bytes, while its position is taken from the load call and its chunk flags become 0.
TEST(RoundTrip, ModuleFileKeepsChunkDataButNotFlags) {
    test_engine t(0);
    int echo = modnet_add_synth(echo_handler, "Wet", 0, 5, 5, 0, t.e->net);
    *t.e->net->modules[echo].ctls[0].value = 77;
    // Six bytes hold the text and its NUL; the flags are 9, so that their loss can be seen.
    modnet_new_chunk(echo, 1, 6, 9, t.e->net);
    std::memcpy(modnet_get_chunk(echo, 1, t.e->net), "chunk", 6);
    std::string path = temp_path("wet.zarnow_synth");
    zarnow_save_synth(echo, path.c_str(), t.e);
    test_engine target(0);
    ASSERT_EQ(zarnow_load_synth(300, 400, path.c_str(), target.e).status, ZARNOW_LOAD_COMPLETE);
    int m = modnet_get_synth_by_name("Wet", target.e->net);
    // 0 is the output and -1 means that no module has the name, so a loaded module has a number
    // above 0.
    ASSERT_GT(m, 0);
    const modnet_module& mod = target.e->net->modules[m];
    EXPECT_EQ(mod.handler, modnet_find_type("Echo"));
    EXPECT_EQ(mod.x, 300);
    EXPECT_EQ(mod.y, 400);
    EXPECT_EQ(*mod.ctls[0].value, 77);
    // Starts at -1, so the 0 expected below must have been written by the call.
    int32_t size = 0, flags = -1;
    ASSERT_EQ(modnet_get_chunk_info(m, 1, target.e->net, &size, &flags), 0);
    EXPECT_EQ(size, 6);
    EXPECT_EQ(flags, 0);
    EXPECT_STREQ(static_cast<const char*>(modnet_get_chunk(m, 1, target.e->net)), "chunk");
}
