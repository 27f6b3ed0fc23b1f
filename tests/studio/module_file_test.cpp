// SPDX-License-Identifier: MIT
// Module files through the studio: a module saved from one song and loaded
// into another comes back with its type, name, controllers and chunks; the
// load is one step whose undo gives the song's bytes as they were and whose
// redo needs no file; files that are no module files change nothing; the
// preset folder lists the album's instruments, each of which loads.
#include <cstdlib>
#include <cstring>
#include <string>

#include "modnet/sampler.h"
#include "modnet/types.h"
#include "studio/add_menu.h"
#include "studio/module_file.h"
#include "studio/presets.h"
#include "studio/sample_commands.h"
#include "studio_fixture.h"

namespace {

// Gives the bytes of chunk n of a module as a string, so that binary data compares with ==. A
// chunk the module lacks gives "(none)", and so two modules that both lack chunk n count as equal
// there.
std::string chunk(zarnow_engine* e, int module, int n) {
    const void* p = modnet_get_chunk(module, n, e->net);
    int32_t size = 0;
    // The size is asked for only when there is data, and a nonzero result means it could not be
    // told. The string is built from pointer and size, since chunk data may hold zero bytes.
    if (!p || modnet_get_chunk_info(module, n, e->net, &size, nullptr)) return "(none)";
    return std::string(static_cast<const char*>(p), static_cast<size_t>(size));
}

// A Sampler named "Glass keys" (slot 1) holding a sample, with controllers
// away from their defaults, and a Filter (slot 2).
std::string instrument_song(const scratch_folder& folder) {
    test_document t;
    zarnow_engine* e = t.doc.song;
    // The output has slot 0, so the first module added gets slot 1. The tests below name it by
    // that number, not by s.
    int s = modnet_add_synth(sampler_handler, "Glass keys", 0, 10, 20, 0, e->net);
    modnet_make_link(0, s, e->net);
    modnet_add_synth(filter_handler, nullptr, 0, 50, 20, 0, e->net);
    modnet_module& m = e->net->modules[s];
    // Each controller goes a third of the way up its range: one from 0 to 300 is set to 100. Those
    // without a value or with an empty range are left alone.
    for (int c = 0; c < m.ctls_num; c++)
        if (m.ctls[c].value && m.ctls[c].max > m.ctls[c].min) *m.ctls[c].value = m.ctls[c].min + (m.ctls[c].max - m.ctls[c].min) / 3;
    // Neither this nor the finetune is zero, so a load that dropped them would show in
    // expect_same_module.
    e->net->modules[s].relative_note = 5;
    e->net->modules[s].finetune = -20;
    std::string path = folder.file("instrument.zarnow");
    char why[DOCUMENT_MESSAGE_BYTES];
    EXPECT_EQ(document_save_as(&t.doc, path.c_str(), why), 0) << why;
    // Opened, the Sampler has its instrument chunk, and takes a sample.
    open_song(t, path);
    int16_t pcm[300];
    // A ramp from -15000 up to 299 x 97 - 15000 = 14003, which stays inside 16 bits.
    for (int i = 0; i < 300; i++) pcm[i] = static_cast<int16_t>(i * 97 - 15000);
    // w holds a pointer to pcm and no samples of its own, so pcm has to live as long as w is used.
    wav_sample w{SAMPLER_FORMAT_16BIT, 1, 22050, 300, reinterpret_cast<uint8_t*>(pcm)};
    document_command c = import_sample(s, 0, &w, "glass.wav");
    EXPECT_EQ(document_apply(&t.doc, &c), 0);
    // Saved a second time, now with the sample: the path returned names a file that holds both the
    // controllers and the sample.
    EXPECT_EQ(document_save(&t.doc, why), 0) << why;
    return path;
}

// A song with a Generator in slot 1 only.
std::string other_song(const scratch_folder& folder) {
    test_document t;
    // Only slots 0 and 1 are taken, which makes slot 2 the first free one for whatever a test
    // loads.
    int g = modnet_add_synth(generator_handler, nullptr, 0, 0, 0, 0, t.doc.song->net);
    modnet_make_link(0, g, t.doc.song->net);
    return save_song(t, folder, "other.zarnow");
}

// Compares module ma of song a with module mb of song b, leaving out position and links, which a
// load is free to change. The chunks are counted in a, so a is the song that is known to be right.
void expect_same_module(zarnow_engine* a, int ma, zarnow_engine* b, int mb) {
    const modnet_module& x = a->net->modules[ma];
    const modnet_module& y = b->net->modules[mb];
    EXPECT_EQ(x.handler, y.handler) << "the same type";
    EXPECT_STREQ(x.name, y.name);
    EXPECT_EQ(x.relative_note, y.relative_note);
    EXPECT_EQ(x.finetune, y.finetune);
    // The loop below reads both controller arrays with one count, so a difference has to stop
    // here. An ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(x.ctls_num, y.ctls_num);
    for (int c = 0; c < x.ctls_num; c++) EXPECT_EQ(*x.ctls[c].value, *y.ctls[c].value) << x.ctls[c].name;
    const int32_t chunks = modnet_get_chunks_num(ma, a->net);
    // Without a lowest count a module with no chunks at all would pass the loop below without one
    // comparison.
    EXPECT_GE(chunks, 3);
    for (int n = 0; n < chunks; n++) EXPECT_TRUE(chunk(a, ma, n) == chunk(b, mb, n)) << "chunk " << n;
}

}  // namespace

TEST(ModuleFile, SavedFromOneSongLoadedIntoAnother) {
    scratch_folder folder;
    test_document from;
    open_song(from, instrument_song(folder));
    const std::string file = folder.file("glass.zsyn");
    ASSERT_EQ(module_file_save(from.doc.song, 1, file.c_str()), 0);

    test_document to;
    open_song(to, other_song(folder));
    const std::string before = song_bytes(to.doc.song);
    char why[DOCUMENT_MESSAGE_BYTES] = "";
    // The place given here is not the 10, 20 the module had in its own song, so the checks of x
    // and y show that the call decides it.
    ASSERT_EQ(module_file_load(&to.doc, file.c_str(), 300, 40, why), 0) << why;
    // Slot 0 is the output, 1 the Generator: the module takes slot 2.
    EXPECT_EQ(to.doc.marks.selected_module, 2);
    expect_same_module(from.doc.song, 1, to.doc.song, 2);
    EXPECT_EQ(to.doc.song->net->modules[2].x, 300);
    EXPECT_EQ(to.doc.song->net->modules[2].y, 40);
    // No link array and an array whose first entry is free (-1) both pass as no links.
    EXPECT_EQ(to.doc.song->net->modules[2].links_num > 0 ? to.doc.song->net->modules[2].links[0] : -1, -1)
        << "a module file brings no links";
    EXPECT_TRUE(song_bytes(to.doc.song) == song_bytes(to.doc.sound)) << "the playing copy has it too";
    const std::string after = song_bytes(to.doc.song);

    // Saved and opened again, it is still the same module.
    const std::string saved = folder.file("other2.zarnow");
    ASSERT_EQ(document_save_as(&to.doc, saved.c_str(), why), 0) << why;
    test_document again;
    open_song(again, saved);
    expect_same_module(from.doc.song, 1, again.doc.song, 2);

    // One step: undo gives the bytes as before, redo without the file.
    ASSERT_EQ(document_undo(&to.doc), 0);
    EXPECT_TRUE(song_bytes(to.doc.song) == before);
    EXPECT_TRUE(song_bytes(to.doc.sound) == before);
    // A second undo finds nothing and gives 1: the load left one history entry, not one for the
    // module and others for its contents.
    EXPECT_EQ(document_undo(&to.doc), 1);
    // With the file gone, the redo can only work from what the history kept.
    std::remove(file.c_str());
    ASSERT_EQ(document_redo(&to.doc), 0);
    EXPECT_TRUE(song_bytes(to.doc.song) == after);
    expect_same_module(from.doc.song, 1, to.doc.song, 2);
}

TEST(ModuleFile, FilesThatHoldNoModuleChangeNothing) {
    scratch_folder folder;
    test_document from;
    open_song(from, instrument_song(folder));
    const std::string good = folder.file("good.zsyn");
    ASSERT_EQ(module_file_save(from.doc.song, 1, good.c_str()), 0);
    std::string bytes;
    {
        FILE* f = std::fopen(good.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char buffer[1 << 14];
        // Reads blocks of 16 KiB until fread gives 0, so the file may be of any length.
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
        std::fclose(f);
    }
    // Makes sure the cuts below leave something to read: half of more than 800 bytes is at least
    // 400, well past an empty file.
    ASSERT_GT(bytes.size(), 800u);
    struct bad_file {
        const char* what;
        std::string bytes;
    };
    const bad_file cases[] = {
        {"a file cut inside its module record", bytes.substr(0, bytes.size() / 2)},
        {"a file cut before its last block ends", bytes.substr(0, bytes.size() - 2)},
        {"an empty file", ""},
        {"text", "this is not a module"},
    };
    // One document serves all the cases and is always compared with the same bytes, so a change
    // left by one bad file could not hide behind the next.
    test_document to;
    open_song(to, other_song(folder));
    const std::string before = song_bytes(to.doc.song);
    for (const bad_file& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.file("bad.zsyn");
        write_bytes(path, c.bytes);
        char why[DOCUMENT_MESSAGE_BYTES] = "";
        EXPECT_EQ(module_file_load(&to.doc, path.c_str(), 0, 0, why), 1);
        // The 18 characters compared are the whole of "bad.zsyn cannot be": the message names the
        // file without its folder, and its reason may differ from case to case.
        EXPECT_EQ(std::strncmp(why, "bad.zsyn cannot be", 18), 0) << why;
        EXPECT_TRUE(song_bytes(to.doc.song) == before);
        EXPECT_EQ(document_undo_label(&to.doc), nullptr);
    }
    // A song file is no module file.
    char why[DOCUMENT_MESSAGE_BYTES] = "";
    // instrument_song left this file in the folder when it built the song at the top of the test.
    EXPECT_EQ(module_file_load(&to.doc, folder.file("instrument.zarnow").c_str(), 0, 0, why), 1);
    EXPECT_TRUE(song_bytes(to.doc.song) == before) << why;
    EXPECT_EQ(module_file_load(&to.doc, folder.file("missing.zsyn").c_str(), 0, 0, why), 1);
    EXPECT_NE(std::strstr(why, "No such file"), nullptr) << why;
    // Saving reports an errno value, unlike loading, which gives 1 and puts its words in why.
    EXPECT_EQ(module_file_save(to.doc.song, 0, folder.file("output.zsyn").c_str()), EINVAL) << "the output";
    EXPECT_EQ(module_file_save(to.doc.song, 7, folder.file("none.zsyn").c_str()), EINVAL) << "an empty slot";
}

TEST(Presets, TheFolderListsTheAlbumsInstrumentsAndEachLoads) {
    const char* source = std::getenv("VELVANE_SOURCE_DIR");
    const std::string folder = std::string(source ? source : ".") + "/presets/";
    static preset_list list;  // large
    // The loop below indexes presets[] by the list's count, so any count but 5 has to end the test
    // here.
    ASSERT_EQ(presets_find(folder.c_str(), &list), 5);
    struct expected {
        const char* name;
        modnet_handler type;
    };
    // In the order the list must have: entry i is compared with preset i, so a new preset file
    // needs its line at the right place.
    const expected presets[] = {{"Bass", generator_handler}, {"Kick", kicker_handler}, {"Lead", generator_handler},
                                {"Pad", zuzevav_handler},    {"Piano", sampler_handler}};
    scratch_folder scratch;
    test_document t;
    open_song(t, other_song(scratch));
    const std::string before = song_bytes(t.doc.song);
    for (int i = 0; i < preset_count(&list); i++) {
        SCOPED_TRACE(presets[i].name);
        EXPECT_STREQ(preset_name(&list, i), presets[i].name);
        char why[DOCUMENT_MESSAGE_BYTES] = "";
        ASSERT_EQ(preset_load(&t.doc, &list, i, 40 * i, 300, why), 0) << why;
        // A load selects the module it made, which is how its slot is found. With slots 0 and 1
        // taken, Bass gets 2 and Piano, at i = 4, gets 6.
        const int m = t.doc.marks.selected_module;
        EXPECT_EQ(m, 2 + i) << "each in the next free slot";
        EXPECT_EQ(t.doc.song->net->modules[m].handler, presets[i].type);
        EXPECT_STREQ(t.doc.song->net->modules[m].name, presets[i].name) << "the album's name for it";
        EXPECT_EQ(t.doc.song->net->modules[m].x, 40 * i);
        char label[64];
        std::snprintf(label, sizeof label, "add preset %s", presets[i].name);
        EXPECT_STREQ(document_undo_label(&t.doc), label);
    }
    // The piano brings its samples.
    EXPECT_GT(chunk(t.doc.song, 6, 2).size(), 1000u);
    // Index 5 is one past the last preset: it has no name, and loading it is refused with 1.
    EXPECT_EQ(preset_name(&list, 5), nullptr);
    char why[DOCUMENT_MESSAGE_BYTES];
    EXPECT_EQ(preset_load(&t.doc, &list, 5, 0, 0, why), 1);
    // One undo for each preset loaded. The refused load of index 5 must have added no entry, or
    // these five would not reach the first state.
    for (int i = 0; i < 5; i++) ASSERT_EQ(document_undo(&t.doc), 0);
    // The module table grew by two steps and is back to its size.
    EXPECT_TRUE(song_bytes(t.doc.song) == before);
    EXPECT_TRUE(song_bytes(t.doc.sound) == before);
    preset_list none;
    EXPECT_EQ(presets_find((folder + "missing/").c_str(), &none), 0);
}

// The add menu: the fourteen types in the network's order, then the presets,
// each entry naming what it adds.
TEST(Presets, TheAddMenuListsThePresetsAfterTheTypes) {
    const char* source = std::getenv("VELVANE_SOURCE_DIR");
    static preset_list list;  // large
    ASSERT_EQ(presets_find((std::string(source ? source : ".") + "/presets/").c_str(), &list), 5);
    static add_menu menu;
    add_menu_build(&menu, &list);
    ASSERT_EQ(menu.count, MODNET_TYPES_NUM + 5);
    // An entry carries two indexes, and the one that does not apply is -1: a type has no preset,
    // and a preset below has no type.
    for (int t = 0; t < MODNET_TYPES_NUM; t++) {
        EXPECT_STREQ(menu.entries[t].label, modnet_type_name(modnet_types[t]));
        EXPECT_EQ(menu.entries[t].type, t);
        EXPECT_EQ(menu.entries[t].preset, -1);
    }
    const char* labels[] = {"Preset: Bass", "Preset: Kick", "Preset: Lead", "Preset: Pad", "Preset: Piano"};
    for (int i = 0; i < 5; i++) {
        const add_menu_entry& e = menu.entries[MODNET_TYPES_NUM + i];
        EXPECT_STREQ(e.label, labels[i]);
        EXPECT_EQ(e.type, -1);
        EXPECT_EQ(e.preset, i);
    }
    char text[ADD_MENU_MAX * ADD_MENU_LABEL_BYTES];
    add_menu_text(&menu, text, sizeof text);
    // The line end before "Preset: Bass" shows that another entry stands ahead of it, and the one
    // after it that entries are parted by line ends.
    EXPECT_NE(std::strstr(text, "\nPreset: Bass\nPreset: Kick\n"), nullptr) << text;
    // The same menu is built again, so the count must start afresh instead of adding to the
    // entries already there.
    add_menu_build(&menu);
    EXPECT_EQ(menu.count, MODNET_TYPES_NUM) << "no presets given";
}
