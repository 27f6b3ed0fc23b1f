// SPDX-License-Identifier: MIT
// The document layer: opening (album songs as their files; files that are no
// song leave the song open), the sound copy (a played engine differs from
// the song, a fresh copy does not; a song sounds the same whatever was open
// before it), the commands (selection modes, module
// moves), and saving (as the file was, and failing saves that keep the old
// file and the change: a name taken by a folder, a missing folder).
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "studio/commands.h"
#include "studio_fixture.h"
#include "support/capture.h"
#include "support/time_bound.h"

namespace {

int discard(const void*, int32_t, void*) { return 0; }

int keep(const void* bytes, int32_t size, void* target) {
    static_cast<std::string*>(target)->append(static_cast<const char*>(bytes), static_cast<size_t>(size));
    return 0;
}

// An export of the song open after `before` was.
std::string export_after(const std::string& before, const std::string& song) {
    test_document t;
    char why[DOCUMENT_MESSAGE_BYTES];
    if (!before.empty()) {
        EXPECT_EQ(document_open(&t.doc, before.c_str(), why), 0) << why;
    }
    EXPECT_EQ(document_open(&t.doc, song.c_str(), why), 0) << why;
    std::string kept;
    EXPECT_EQ(zarnow_export_wav(keep, &kept, 0, nullptr, nullptr, t.doc.sound), 0);
    return kept;
}

// A song of four patterns at known places, saved in folder:
//   slot 0: x 0,  y 0,  16 lines, display height 32
//   slot 1: x 16, y 0,  16 lines
//   slot 2: x 0,  y 40, 32 lines
//   slot 3: a clone of slot 0 at x 48, y 40
std::string four_patterns(const scratch_folder& folder) {
    test_document t;
    zarnow_engine* e = t.doc.song;
    zarnow_new_pattern(16, 2, 0, 0, e);
    zarnow_new_pattern(16, 2, 16, 0, e);
    zarnow_new_pattern(32, 2, 0, 40, e);
    zarnow_clone_pattern(0, 48, 40, e);
    return save_song(t, folder, "four.zarnow");
}

std::vector<int> selected_slots(const zarnow_engine* e) {
    std::vector<int> slots;
    for (int i = 0; i < e->patterns_num; i++)
        if (e->patterns[i] && (e->pattern_infos[i].flags & ZARNOW_INFO_SELECTED)) slots.push_back(i);
    return slots;
}

int32_t fresh_length(const std::string& path) {
    test_document t;
    char why[DOCUMENT_MESSAGE_BYTES];
    EXPECT_EQ(document_open(&t.doc, path.c_str(), why), 0) << why;
    return zarnow_get_song_length(t.doc.song);
}

}  // namespace

TEST(DocumentOpen, AnAlbumSongOpensAsItsFile) {
    const std::string path = album_song("02_harbour_lights.zarnow");
    const std::string file = read_file(path);
    ASSERT_FALSE(file.empty());
    test_document t;
    char why[DOCUMENT_MESSAGE_BYTES];
    ASSERT_EQ(document_open(&t.doc, path.c_str(), why), 0) << why;
    EXPECT_TRUE(song_bytes(t.doc.song) == file) << "the song, written again, is its file";
    EXPECT_TRUE(song_bytes(t.doc.sound) == file) << "and so is its sound copy";
    EXPECT_STREQ(t.doc.path, path.c_str());
    EXPECT_STREQ(document_name(&t.doc), "02_harbour_lights.zarnow");
    EXPECT_EQ(t.doc.changed, 0);
    EXPECT_EQ(t.doc.song_frames, zarnow_get_song_length(t.doc.song));
    EXPECT_GT(t.doc.song_frames, 0);
    EXPECT_EQ(document_song_lines(&t.doc), 1377);  // as `zarnow info` gives it
}

TEST(DocumentOpen, AFileThatIsNoSongLeavesTheSongOpen) {
    scratch_folder folder;
    const std::string kept = album_song("14_tin_horizon.zarnow");
    write_bytes(folder.file("notes.zarnow"), "These are notes, not a song.\n");
    write_bytes(folder.file("empty.zarnow"), "");
    ASSERT_EQ(mkdir(folder.file("songs.zarnow").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(folder.file("pipe.zarnow").c_str(), 0644), 0);
    struct bad_file {
        const char* name;
        const char* why;  // what the message says
    };
    const bad_file cases[] = {
        {"missing.zarnow", "Cannot open missing.zarnow: No such file or directory."},
        {"notes.zarnow", "notes.zarnow is not a song file."},
        {"empty.zarnow", "empty.zarnow is not a song file."},
        {"songs.zarnow", "songs.zarnow is a folder, not a song file."},
        // A named pipe is never opened, so nothing waits for a writer.
        {"pipe.zarnow", "pipe.zarnow is not a regular file."},
    };
    test_document t;
    char why[DOCUMENT_MESSAGE_BYTES];
    ASSERT_EQ(document_open(&t.doc, kept.c_str(), why), 0) << why;
    const std::string song = song_bytes(t.doc.song);
    const uint32_t edits = t.doc.edits;
    for (const bad_file& c : cases) {
        SCOPED_TRACE(c.name);
        double seconds = seconds_taken([&] { EXPECT_EQ(document_open(&t.doc, folder.file(c.name).c_str(), why), 1); });
        EXPECT_LT(seconds, kLinearWorkSeconds);
        EXPECT_STREQ(why, c.why);
        EXPECT_TRUE(song_bytes(t.doc.song) == song);
        EXPECT_STREQ(t.doc.path, kept.c_str());
        EXPECT_EQ(t.doc.edits, edits);
    }
    // A song file cut short loads only in part: it is refused with the
    // loader's reason, and the song open before stays, bytes and name.
    const std::string whole = read_file(album_song("03_undertow.zarnow"));
    write_bytes(folder.file("cut.zarnow"), whole.substr(0, whole.size() / 2));
    EXPECT_EQ(document_open(&t.doc, folder.file("cut.zarnow").c_str(), why), 1);
    EXPECT_EQ(std::string(why).rfind("Cannot open cut.zarnow: the file is damaged (", 0), 0u) << why;
    EXPECT_TRUE(song_bytes(t.doc.song) == song);
    EXPECT_STREQ(t.doc.path, kept.c_str());
    EXPECT_EQ(t.doc.changed, 0);
}

TEST(DocumentOpen, NewGivesAnEmptyUnchangedSong) {
    test_document t;
    char why[DOCUMENT_MESSAGE_BYTES];
    ASSERT_EQ(document_open(&t.doc, album_song("05_quiet_engine.zarnow").c_str(), why), 0) << why;
    document_command move = move_module(1, 5, 5);
    ASSERT_EQ(document_apply(&t.doc, &move), 0);
    ASSERT_EQ(document_new(&t.doc, why), 0);
    EXPECT_STREQ(t.doc.path, "");
    EXPECT_STREQ(document_name(&t.doc), "Untitled");
    EXPECT_EQ(t.doc.changed, 0);
    EXPECT_EQ(document_song_lines(&t.doc), 0);
    int modules = 0;
    for (int m = 0; m < t.doc.song->net->modules_num; m++) modules += (t.doc.song->net->modules[m].flags & MODNET_FLAG_EXISTS) != 0;
    EXPECT_EQ(modules, 1) << "only the output module";
    EXPECT_EQ(t.doc.song->bpm, 125);
}

TEST(DocumentSound, APlayedCopyDiffersFromTheSongAndAFreshOneDoesNot) {
    test_document t;
    char why[DOCUMENT_MESSAGE_BYTES];
    const std::string path = album_song("15_last_ferry.zarnow");
    ASSERT_EQ(document_open(&t.doc, path.c_str(), why), 0) << why;
    const std::string file = read_file(path);
    // One pass through the copy: the controller lanes change what the copy
    // would save, and its outro's tempo effect the tempo it plays at (the
    // stored tempo stays).
    ASSERT_EQ(zarnow_export_wav(discard, nullptr, 0, nullptr, nullptr, t.doc.sound), 0);
    EXPECT_FALSE(song_bytes(t.doc.sound) == file);
    EXPECT_NE(t.doc.sound->play_bpm.load(), t.doc.song->bpm);
    EXPECT_EQ(t.doc.sound->bpm, t.doc.song->bpm);
    EXPECT_TRUE(song_bytes(t.doc.song) == file) << "the song itself never plays";
    ASSERT_EQ(document_refresh_sound(&t.doc), 0);
    EXPECT_TRUE(song_bytes(t.doc.sound) == file);
    EXPECT_EQ(fresh_length(path), t.doc.song_frames);
}

TEST(DocumentSound, ASongSoundsTheSameWhateverWasOpenBefore) {
    // Generators of noise read a table that the first of them to be made
    // fills from the pseudo-random generator; songs open before another
    // must not change what the other's table holds.
    // Ember Choir's generators, made first, took another table than Lantern
    // Tide's get in a fresh process.
    const std::string song = album_song("00_lantern_tide.zarnow");
    const std::string alone = export_after("", song);
    ASSERT_GT(alone.size(), 44u);
    EXPECT_TRUE(export_after(album_song("13_ember_choir.zarnow"), song) == alone);
}

TEST(DocumentCommands, SelectionModesSetTheSelectedFlags) {
    scratch_folder folder;
    const std::string path = four_patterns(folder);
    struct selection_case {
        const char* what;
        std::vector<int> before;
        document_command command;
        std::vector<int> after;
    };
    const selection_case cases[] = {
        {"one slot only", {1, 2}, select_patterns(SELECT_ONLY, AREA_SLOT, 3), {3}},
        {"one slot toggled on", {1}, select_patterns(SELECT_TOGGLE, AREA_SLOT, 2), {1, 2}},
        {"one slot toggled off", {1, 2}, select_patterns(SELECT_TOGGLE, AREA_SLOT, 1), {2}},
        {"all", {}, select_patterns(SELECT_ONLY, AREA_ALL), {0, 1, 2, 3}},
        {"none", {0, 3}, select_patterns(SELECT_ONLY, AREA_NONE), {}},
        // Lines 10 .. 19 and display y 0 .. 39 overlap slot 0 (lines 0..15,
        // y 0..31) and slot 1 (lines 16..31), not slot 2 (y 40..71).
        {"a band", {3}, select_rectangle(SELECT_ONLY, 10, 20, 0, 40), {0, 1}},
        {"a band added", {3}, select_rectangle(SELECT_ADD, 10, 20, 0, 40), {0, 1, 3}},
        // Lines 40 .. 49, y 50 .. 59: only the clone (lines 48..63, y 40..71).
        {"a band over the clone", {}, select_rectangle(SELECT_ONLY, 40, 50, 50, 60), {3}},
        // A band that ends where a pattern begins does not touch it.
        {"a band up to a pattern", {}, select_rectangle(SELECT_ONLY, 32, 48, 0, 100), {}},
    };
    for (const selection_case& c : cases) {
        SCOPED_TRACE(c.what);
        test_document t;
        char why[DOCUMENT_MESSAGE_BYTES];
        ASSERT_EQ(document_open(&t.doc, path.c_str(), why), 0) << why;
        document_command first = select_patterns(SELECT_ONLY, AREA_NONE);
        document_apply(&t.doc, &first);
        for (int slot : c.before) {
            document_command add = select_patterns(SELECT_TOGGLE, AREA_SLOT, slot);
            document_apply(&t.doc, &add);
        }
        document_command command = c.command;
        EXPECT_EQ(document_apply(&t.doc, &command), 0);
        EXPECT_EQ(selected_slots(t.doc.song), c.after);
        EXPECT_EQ(selected_slots(t.doc.sound), c.after) << "the sound copy follows";
        EXPECT_EQ(t.doc.changed, 0) << "a selection is not a change of the song";
    }
}

TEST(DocumentCommands, AModuleMovesInBothEnginesAndTheSongChanges) {
    test_document t;
    char why[DOCUMENT_MESSAGE_BYTES];
    ASSERT_EQ(document_open(&t.doc, album_song("02_harbour_lights.zarnow").c_str(), why), 0) << why;
    const modnet_module& bass = t.doc.song->net->modules[3];
    const int32_t x = bass.x, y = bass.y;
    const uint32_t edits = t.doc.edits;
    document_command move = move_module(3, x + 40, y - 30);
    ASSERT_EQ(document_apply(&t.doc, &move), 0);
    EXPECT_EQ(move.old_x, x);
    EXPECT_EQ(move.old_y, y);
    EXPECT_EQ(t.doc.song->net->modules[3].x, x + 40);
    EXPECT_EQ(t.doc.sound->net->modules[3].y, y - 30);
    EXPECT_EQ(t.doc.changed, 1);
    EXPECT_EQ(t.doc.edits, edits + 1);
    // A slot without a module is refused and changes nothing.
    document_command none = move_module(200, 0, 0);
    EXPECT_EQ(document_apply(&t.doc, &none), 1);
    EXPECT_EQ(t.doc.edits, edits + 1);
}

TEST(DocumentSave, SaveAsWritesTheSongAndTakesTheName) {
    scratch_folder folder;
    test_document t;
    char why[DOCUMENT_MESSAGE_BYTES];
    const std::string path = album_song("07_velmora.zarnow");
    ASSERT_EQ(document_open(&t.doc, path.c_str(), why), 0) << why;
    const std::string copy = folder.file("copy.zarnow");
    ASSERT_EQ(document_save_as(&t.doc, copy.c_str(), why), 0) << why;
    EXPECT_TRUE(read_file(copy) == read_file(path));
    EXPECT_STREQ(t.doc.path, copy.c_str());
    // A change and a save: the file holds it, the song counts as unchanged.
    document_command move = move_module(1, 123, 456);
    ASSERT_EQ(document_apply(&t.doc, &move), 0);
    ASSERT_EQ(document_save(&t.doc, why), 0) << why;
    EXPECT_EQ(t.doc.changed, 0);
    EXPECT_TRUE(read_file(copy) == song_bytes(t.doc.song));
    EXPECT_EQ(entries_in(folder.path), 1) << "no temporary is left";
}

TEST(DocumentSave, AFailedSaveKeepsTheOldFileAndTheChange) {
    scratch_folder folder;
    ASSERT_EQ(mkdir(folder.file("taken.zarnow").c_str(), 0755), 0);
    write_bytes(folder.file("taken.zarnow/inside"), "kept");
    struct failing_save {
        const char* name;
        const char* why;
    };
    const failing_save cases[] = {
        {"taken.zarnow", "Cannot save taken.zarnow: Is a directory. The song is not saved."},
        {"missing/song.zarnow", "Cannot save song.zarnow: No such file or directory. The song is not saved."},
    };
    test_document t;
    char why[DOCUMENT_MESSAGE_BYTES];
    ASSERT_EQ(document_open(&t.doc, album_song("09_glasshouse.zarnow").c_str(), why), 0) << why;
    document_command move = move_module(2, 1, 2);
    ASSERT_EQ(document_apply(&t.doc, &move), 0);
    for (const failing_save& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(document_save_as(&t.doc, folder.file(c.name).c_str(), why), 1);
        EXPECT_STREQ(why, c.why);
        EXPECT_EQ(t.doc.changed, 1);
        EXPECT_STREQ(t.doc.path, album_song("09_glasshouse.zarnow").c_str()) << "the song keeps its file";
    }
    EXPECT_EQ(read_file(folder.file("taken.zarnow/inside")), "kept");
    EXPECT_EQ(entries_in(folder.path), 1);
    EXPECT_EQ(entries_in(folder.file("taken.zarnow")), 1);
    // An untitled song has no file to save to.
    ASSERT_EQ(document_new(&t.doc, why), 0);
    EXPECT_EQ(document_save(&t.doc, why), 1);
    EXPECT_STREQ(why, "The song has no file name yet.");
}
