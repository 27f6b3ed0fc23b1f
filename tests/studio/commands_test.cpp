// SPDX-License-Identifier: MIT
// The document's commands and the undo history, judged by the bytes saving
// gives: each command does what it says, its undo gives the song as it was
// (byte for byte), its redo the song as the command left it, and the playing
// copy holds the same song as the song itself after every one of them.
// Then long random runs (undoing all of them gives the song as opened), the
// changed flag, redo dropped by a new edit, the history's bounds, and
// commands that run out of memory part of the way through.
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/mem.h"
#include "modnet/types.h"
#include "studio/commands.h"
#include "studio_fixture.h"
#include "support/capture.h"

namespace {

zarnow_cell note(int n, int module = 2) { return zarnow_cell{static_cast<uint8_t>(n), 0, static_cast<uint8_t>(module), 0, 0, 0}; }

// Rows are data_channels cells apart, which need not be the track count in channels. The slot must
// hold a pattern and the position must lie inside it, as nothing is checked. Through a clone's
// slot this reaches the parent's cells. Writing to the reference goes round the commands, so
// neither the history nor the playing copy learns of it.
zarnow_cell& cell(zarnow_engine* e, int slot, int line, int track) {
    zarnow_pattern* p = e->patterns[slot];
    return p->data[static_cast<int64_t>(line) * p->data_channels + track];
}

// The song every table case starts from, saved in folder:
//   slot 0: x 0,  y 0,  16 lines, 2 tracks, notes on lines 0 and 4
//   slot 1: x 16, y 0,  16 lines, 2 tracks
//   slot 2: x 0,  y 40, 32 lines, 2 tracks, a note on line 20
//   slot 3: a clone of slot 0 at x 48, y 40
//   slot 4: empty
//   slot 5: x 64, y 0, 8 lines, 1 track, a tempo effect (bpm 150) on line 2
//   slot 6: a clone of slot 5 at x 96, y 0
// and one Generator (module slot 1) linked to the output.
std::string arranged_song(const scratch_folder& folder) {
    // The song is built with engine calls rather than commands and then saved, so a test that
    // opens the file starts with an empty history and with changed at 0.
    test_document t;
    zarnow_engine* e = t.doc.song;
    int g = modnet_add_synth(generator_handler, nullptr, 0, 100, 200, 0, e->net);
    modnet_make_link(0, g, e->net);
    zarnow_new_pattern(16, 2, 0, 0, e);
    zarnow_new_pattern(16, 2, 16, 0, e);
    zarnow_new_pattern(32, 2, 0, 40, e);
    zarnow_clone_pattern(0, 48, 40, e);
    // This pattern only holds slot 4 while slots 5 and 6 are filled. Removing it afterwards leaves
    // the gap that the new pattern, clone, paste and close-up cases count on.
    zarnow_new_pattern(4, 1, 0, 0, e);
    zarnow_new_pattern(8, 1, 64, 0, e);
    zarnow_clone_pattern(5, 96, 0, e);
    zarnow_remove_pattern(4, e);
    cell(e, 0, 0, 0) = note(49);
    cell(e, 0, 4, 1) = note(53);
    cell(e, 2, 20, 0) = note(56);
    cell(e, 5, 2, 0) = zarnow_cell{0, 0, 0, 0, ZARNOW_EFFECT_TEMPO, 150};
    return save_song(t, folder, "arranged.zarnow");
}

// Selecting goes through document_apply like any other command, but makes no history entry and
// leaves changed at 0. The cases rely on that: after one command, one undo must empty the history.
void select_only(document* doc, const std::vector<int>& slots) {
    document_command none = select_patterns(SELECT_ONLY, AREA_NONE);
    document_apply(doc, &none);
    for (int s : slots) {
        document_command add = select_patterns(SELECT_ADD, AREA_SLOT, s);
        EXPECT_EQ(document_apply(doc, &add), 0) << s;
    }
}

// The song and its playing copy save alike.
void expect_mirrored(test_document& t, const char* when) {
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole songs, as EXPECT_EQ on
    // the strings would.
    EXPECT_TRUE(song_bytes(t.doc.song) == song_bytes(t.doc.sound)) << "the playing copy follows the song " << when;
}

// The song's settings and patterns as saved: every block up to the first
// module record (a played copy's modules save what playing left in them).
std::string pattern_part(const std::string& bytes) {
    // A block is a four-byte tag, a four-byte size and then that many bytes, so a block of size 4
    // moves the position on by 12. The loop runs only while a whole header is left, and a size
    // reaching past the end just makes substr return what there is.
    size_t at = 0;
    while (at + 8 <= bytes.size()) {
        if (bytes.compare(at, 4, "SFFF") == 0 || bytes.compare(at, 4, "SEND") == 0) break;
        uint32_t size;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        at += 8 + size;
    }
    return bytes.substr(0, at);
}

void expect_patterns_mirrored(test_document& t, const char* when) {
    const std::string song = pattern_part(song_bytes(t.doc.song)), sound = pattern_part(song_bytes(t.doc.sound));
    // Without a lower bound on the size, two empty parts would compare equal and the check would
    // pass on nothing.
    EXPECT_GT(song.size(), 100u);
    EXPECT_TRUE(song == sound) << "the playing copy's patterns follow the song's " << when;
}

// Slots come out in ascending order, so the lists compared with this one, including each case's
// selection, must be written in ascending order too.
std::vector<int> selected(const zarnow_engine* e) {
    std::vector<int> slots;
    for (int i = 0; i < e->patterns_num; i++)
        if (e->patterns[i] && (e->pattern_infos[i].flags & ZARNOW_INFO_SELECTED)) slots.push_back(i);
    return slots;
}

// Read line by line as 2 lines x 2 tracks: the first two cells are one line, the last two the
// next. A 1 x 1 command uses only the first cell, note 61.
const zarnow_cell kBlock[4] = {{61, 0, 2, 0, 0, 0}, {0, 80, 0, 0, 0x0300, 0x1234}, {128, 0, 0, 0, 0, 0}, {62, 129, 2, 0, 0, 0}};

// make is given the document because a paste needs something copied in that same document first.
// expect runs twice, after the command and after its redo, so it may only read the song. Commands
// meant to be refused leave it empty and it is not called.
struct command_case {
    const char* what;
    std::vector<int> selection;  // selected before the command
    std::function<document_command(test_document&)> make;
    std::function<void(test_document&)> expect;  // the song after the command
};

}  // namespace

TEST(DocumentCommands, EachCommandItsUndoAndItsRedo) {
    scratch_folder folder;
    const std::string path = arranged_song(folder);
    const command_case cases[] = {
        {"cells of a pattern (its clone shows them)", {},
         [](test_document&) { return set_cells(0, 1, 0, 2, 2, kBlock, "paste"); },
         [](test_document& t) {
             EXPECT_EQ(cell(t.doc.song, 0, 1, 0).note, 61);
             EXPECT_EQ(cell(t.doc.song, 0, 2, 1).velocity, 129);
             EXPECT_EQ(cell(t.doc.song, 3, 1, 1).value, 0x1234);
             EXPECT_EQ(cell(t.doc.sound, 3, 2, 0).note, 128);
         }},
        {"cells written through a clone change its parent", {},
         [](test_document&) { return set_cells(6, 7, 0, 1, 1, kBlock, "note"); },
         [](test_document& t) { EXPECT_EQ(cell(t.doc.song, 5, 7, 0).note, 61); }},
        {"a new pattern takes the first empty slot and the selection", {1},
         [](test_document&) { return new_pattern(128, 80, 64, 4); },
         [](test_document& t) {
             // An ASSERT inside a lambda returns from the lambda alone. It guards the dereferences
             // below it, while the rest of the test still runs and reports.
             ASSERT_NE(t.doc.song->patterns[4], nullptr);
             EXPECT_EQ(t.doc.song->patterns[4]->lines, 64);
             EXPECT_EQ(t.doc.song->patterns[4]->channels, 4);
             EXPECT_EQ(t.doc.song->pattern_infos[4].x, 128);
             // Slot 1 was selected before the command, so this also shows that the new pattern
             // replaces the selection and does not join it.
             EXPECT_EQ(selected(t.doc.song), std::vector<int>{4});
             // The icon is compared between the song and its playing copy: the copy must take over
             // the song's icon, not end up with one of its own.
             EXPECT_TRUE(std::memcmp(t.doc.song->patterns[4]->icon, t.doc.sound->patterns[4]->icon, 32) == 0);
         }},
        {"deleting a pattern", {1}, [](test_document&) { return pattern_command(DOC_DELETE_PATTERNS); },
         [](test_document& t) { EXPECT_EQ(t.doc.song->patterns[1], nullptr); }},
        {"deleting a pattern whose clone stays: the clone keeps the cells", {0},
         [](test_document&) { return pattern_command(DOC_DELETE_PATTERNS); },
         [](test_document& t) {
             EXPECT_EQ(t.doc.song->patterns[0], nullptr);
             ASSERT_NE(t.doc.song->patterns[3], nullptr);
             EXPECT_EQ(t.doc.song->pattern_infos[3].flags & ZARNOW_INFO_CLONE, 0);
             EXPECT_EQ(t.doc.song->pattern_infos[3].x, 48);
             EXPECT_EQ(cell(t.doc.song, 3, 4, 1).note, 53);
         }},
        {"deleting a pattern and its clone", {0, 3}, [](test_document&) { return pattern_command(DOC_DELETE_PATTERNS); },
         [](test_document& t) {
             EXPECT_EQ(t.doc.song->patterns[0], nullptr);
             EXPECT_EQ(t.doc.song->patterns[3], nullptr);
         }},
        {"deleting a clone leaves its parent", {6}, [](test_document&) { return pattern_command(DOC_DELETE_PATTERNS); },
         [](test_document& t) {
             EXPECT_EQ(t.doc.song->patterns[6], nullptr);
             EXPECT_NE(t.doc.song->patterns[5], nullptr);
         }},
        {"moving two patterns", {1, 2}, [](test_document&) { return pattern_command(DOC_MOVE_PATTERNS, 8, 16); },
         [](test_document& t) {
             // Both patterns move by the same step: slot 1 from (16, 0) to (24, 16), slot 2 from
             // (0, 40) to (8, 56). The second pair is read from the playing copy.
             EXPECT_EQ(t.doc.song->pattern_infos[1].x, 24);
             EXPECT_EQ(t.doc.song->pattern_infos[1].y, 16);
             EXPECT_EQ(t.doc.sound->pattern_infos[2].x, 8);
             EXPECT_EQ(t.doc.sound->pattern_infos[2].y, 56);
         }},
        {"moving stops at line 0 and y 0", {1}, [](test_document&) { return pattern_command(DOC_MOVE_PATTERNS, -20, -100); },
         [](test_document& t) {
             // From x 16, y 0: by -16 lines and 0 units.
             EXPECT_EQ(t.doc.song->pattern_infos[1].x, 0);
             EXPECT_EQ(t.doc.song->pattern_infos[1].y, 0);
         }},
        {"cloning two patterns: clones of the ordinary slot, and they are the selection", {2, 3},
         [](test_document&) { return pattern_command(DOC_CLONE_PATTERNS, 64, 0); },
         [](test_document& t) {
             const zarnow_engine* e = t.doc.song;
             EXPECT_EQ(e->patterns[4], e->patterns[2]);
             EXPECT_EQ(e->pattern_infos[4].x, 64);
             // Slot 3 is itself a clone, so its copy must name slot 0 as parent: a clone never
             // hangs from another clone. The copies take slot 4, the gap, then slot 7 after the
             // last pattern, and the second lands at x 48 + 64 = 112.
             EXPECT_EQ(e->patterns[7], e->patterns[0]);
             EXPECT_EQ(e->pattern_infos[7].parent, 0);
             EXPECT_EQ(e->pattern_infos[7].x, 112);
             EXPECT_EQ(selected(e), (std::vector<int>{4, 7}));
         }},
        {"making a clone independent", {1, 3}, [](test_document&) { return pattern_command(DOC_MAKE_INDEPENDENT); },
         [](test_document& t) {
             // Slot 1 is selected as well but is an ordinary pattern, so it is passed over. One
             // clone in the selection is enough for the command to count as done.
             const zarnow_engine* e = t.doc.song;
             EXPECT_NE(e->patterns[3], e->patterns[0]);
             EXPECT_EQ(e->pattern_infos[3].flags & ZARNOW_INFO_CLONE, 0);
             EXPECT_NE(e->patterns[3]->data, e->patterns[0]->data) << "cells of its own";
             EXPECT_EQ(cell(t.doc.song, 3, 4, 1).note, 53);
             EXPECT_NE(t.doc.sound->patterns[3], t.doc.sound->patterns[0]);
         }},
        {"pasting a pattern and its clone", {0, 3},
         [](test_document& t) {
             // Copying succeeds with 0 but only fills the clipboard. It makes no history entry,
             // otherwise the single undo further down would not leave the history empty.
             document_command copy = pattern_command(DOC_COPY_PATTERNS);
             EXPECT_EQ(document_apply(&t.doc, &copy), 0);
             return paste_patterns(200, 8);
         },
         [](test_document& t) {
             const zarnow_engine* e = t.doc.song;
             // The group's corner (x 0, y 0) lands at (200, 8).
             EXPECT_EQ(e->pattern_infos[4].x, 200);
             EXPECT_EQ(e->pattern_infos[4].y, 8);
             // The pasted clone belongs to the pasted pattern in slot 4, not to the original in
             // slot 0. It keeps its distance of (48, 40) from the group's corner, which gives
             // (248, 48).
             EXPECT_EQ(e->patterns[7], e->patterns[4]);
             EXPECT_EQ(e->pattern_infos[7].x, 248);
             EXPECT_EQ(e->pattern_infos[7].y, 48);
             EXPECT_EQ(selected(e), (std::vector<int>{4, 7}));
         }},
        {"closing up the empty slot", {},
         [](test_document&) { return pattern_command(DOC_CLOSE_UP_SLOTS); },
         [](test_document& t) {
             const zarnow_engine* e = t.doc.song;
             // Slots 5 and 6 each move down by one. The clone's parent is a slot number, so it
             // must be rewritten from 5 to 4 in the same command, or it would name the clone's own
             // slot.
             EXPECT_NE(e->patterns[4], nullptr);
             EXPECT_EQ(e->patterns[5], e->patterns[4]);
             EXPECT_EQ(e->pattern_infos[5].parent, 4);
             EXPECT_EQ(e->patterns[6], nullptr);
         }},
        {"a pattern's name, lines and tracks", {},
         [](test_document&) { return pattern_properties(0, "Intro", 24, 3); },
         [](test_document& t) {
             const zarnow_pattern* p = t.doc.song->patterns[0];
             EXPECT_STREQ(p->name, "Intro");
             EXPECT_EQ(p->lines, 24);
             EXPECT_EQ(p->channels, 3);
             // Read through the clone in the playing copy, so one look checks both the copy and
             // the sharing.
             EXPECT_EQ(t.doc.sound->patterns[3]->lines, 24);
         }},
        {"a pattern lengthened by its box's edge: no name given, the name stays", {},
         [](test_document&) { return pattern_properties(5, nullptr, 12, 1); },
         [](test_document& t) {
             EXPECT_EQ(t.doc.song->patterns[5]->lines, 12);
             EXPECT_EQ(t.doc.song->patterns[6]->lines, 12) << "the clone shows the same pattern";
             EXPECT_STREQ(t.doc.song->patterns[5]->name, "");
         }},
        {"a clone's edge resizes the pattern it shares", {},
         [](test_document&) { return pattern_properties(3, nullptr, 24, 2); },
         [](test_document& t) {
             // The command names slot 3, but lines belong to the shared pattern, so slot 0 changes
             // with it. The last check makes sure the resize did not split the two apart.
             EXPECT_EQ(t.doc.song->patterns[0]->lines, 24);
             EXPECT_EQ(t.doc.sound->patterns[0]->lines, 24);
             EXPECT_EQ(t.doc.song->patterns[3], t.doc.song->patterns[0]);
         }},
        {"a pattern made shorter, hiding a note", {},
         [](test_document&) { return pattern_properties(2, "", 8, 2); },
         [](test_document& t) { EXPECT_EQ(t.doc.song->patterns[2]->lines, 8); }},
        {"the song's name and tempo", {},
         [](test_document&) { return song_settings_command("Tide", 140, 4); },
         [](test_document& t) {
             EXPECT_STREQ(t.doc.song->name, "Tide");
             EXPECT_EQ(t.doc.song->bpm, 140);
             EXPECT_EQ(t.doc.sound->speed, 4);
         }},
        {"a module moved", {}, [](test_document&) { return move_module(1, 10, 20); },
         [](test_document& t) { EXPECT_EQ(t.doc.sound->net->modules[1].x, 10); }},
    };
    for (const command_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case opens the saved song afresh, so slot numbers and positions can be worked out
        // from the arranged song alone, whatever the other cases do.
        test_document t;
        open_song(t, path);
        select_only(&t.doc, c.selection);
        const std::string before = song_bytes(t.doc.song);
        const int32_t frames_before = t.doc.song_frames;
        document_command command = c.make(t);
        ASSERT_EQ(document_apply(&t.doc, &command), 0);
        c.expect(t);
        expect_mirrored(t, "after the command");
        EXPECT_EQ(t.doc.changed, 1);
        // song_frames is a stored length, so each command, undo and redo has to bring it up to
        // date. Comparing it with a newly computed length catches a change that forgets to.
        EXPECT_EQ(t.doc.song_frames, zarnow_get_song_length(t.doc.song));
        const std::string after = song_bytes(t.doc.song);
        EXPECT_FALSE(after == before) << "the command changed the song";
        ASSERT_NE(document_undo_label(&t.doc), nullptr);

        // Saved bytes are not relied on for the selection, so it is kept separately here and
        // compared by slot after the undo and the redo.
        const std::vector<int> selection_after = selected(t.doc.song);
        ASSERT_EQ(document_undo(&t.doc), 0);
        EXPECT_TRUE(song_bytes(t.doc.song) == before) << "undo gives the song as it was";
        EXPECT_EQ(selected(t.doc.song), c.selection) << "and the selection it had";
        expect_mirrored(t, "after the undo");
        EXPECT_EQ(t.doc.changed, 0);
        EXPECT_EQ(t.doc.song_frames, frames_before);
        // A result of 1 here proves that the command made exactly one entry, and that selecting
        // and copying made none.
        EXPECT_EQ(document_undo(&t.doc), 1) << "nothing more to undo";

        ASSERT_EQ(document_redo(&t.doc), 0);
        EXPECT_TRUE(song_bytes(t.doc.song) == after) << "redo gives the song as the command left it";
        EXPECT_EQ(selected(t.doc.song), selection_after);
        c.expect(t);
        expect_mirrored(t, "after the redo");
        EXPECT_EQ(t.doc.changed, 1);
        EXPECT_EQ(document_redo(&t.doc), 1) << "nothing more to redo";
        // A second undo shows that redo leaves the entry usable in both directions, for instance
        // that it did not give away cells the entry still needs.
        ASSERT_EQ(document_undo(&t.doc), 0);
        EXPECT_TRUE(song_bytes(t.doc.song) == before);
    }
}

TEST(DocumentCommands, CommandsThatNameNothingChangeNothing) {
    scratch_folder folder;
    const std::string path = arranged_song(folder);
    const command_case cases[] = {
        {"cells beyond the pattern's lines", {}, [](test_document&) { return set_cells(0, 15, 0, 2, 1, kBlock, nullptr); }, {}},
        {"cells beyond its tracks", {}, [](test_document&) { return set_cells(0, 0, 1, 1, 2, kBlock, nullptr); }, {}},
        {"cells of an empty slot", {}, [](test_document&) { return set_cells(4, 0, 0, 1, 1, kBlock, nullptr); }, {}},
        {"a pattern of no lines", {}, [](test_document&) { return new_pattern(0, 0, 0, 4); }, {}},
        {"a pattern of too many tracks", {}, [](test_document&) { return new_pattern(0, 0, 16, PATTERN_MAX_TRACKS + 1); }, {}},
        {"deleting with nothing selected", {}, [](test_document&) { return pattern_command(DOC_DELETE_PATTERNS); }, {}},
        {"moving with nothing selected", {}, [](test_document&) { return pattern_command(DOC_MOVE_PATTERNS, 4, 0); }, {}},
        {"moving by nothing", {1}, [](test_document&) { return pattern_command(DOC_MOVE_PATTERNS, 0, 0); }, {}},
        {"moving past line 0", {0}, [](test_document&) { return pattern_command(DOC_MOVE_PATTERNS, -4, 0); }, {}},
        {"cloning nothing", {}, [](test_document&) { return pattern_command(DOC_CLONE_PATTERNS, 16, 0); }, {}},
        {"making an ordinary pattern independent", {1}, [](test_document&) { return pattern_command(DOC_MAKE_INDEPENDENT); }, {}},
        {"pasting an empty clipboard", {}, [](test_document&) { return paste_patterns(0, 0); }, {}},
        {"properties of an empty slot", {}, [](test_document&) { return pattern_properties(4, "x", 16, 1); }, {}},
        // Slot 1 holds no cells: saved and opened again it has one track.
        {"properties as they are", {}, [](test_document&) { return pattern_properties(1, "", 16, 1); }, {}},
        {"a bpm below 32", {}, [](test_document&) { return song_settings_command("", 31, 6); }, {}},
        {"a speed of 0", {}, [](test_document&) { return song_settings_command("", 125, 0); }, {}},
        {"the song's settings as they are", {}, [](test_document&) { return song_settings_command("", 125, 6); }, {}},
        {"a module slot without a module", {}, [](test_document&) { return move_module(9, 0, 0); }, {}},
    };
    for (const command_case& c : cases) {
        SCOPED_TRACE(c.what);
        test_document t;
        open_song(t, path);
        select_only(&t.doc, c.selection);
        const std::string before = song_bytes(t.doc.song);
        document_command command = c.make(t);
        // 1 is the answer for a command that did nothing, whether its target was missing, its
        // values were out of range or the song already was that way.
        EXPECT_EQ(document_apply(&t.doc, &command), 1);
        EXPECT_TRUE(song_bytes(t.doc.song) == before);
        expect_mirrored(t, "after a refused command");
        EXPECT_EQ(t.doc.changed, 0);
        EXPECT_EQ(document_undo_label(&t.doc), nullptr) << "nothing in the history";
    }
}

namespace {

// One random change of the song (or a selection): each kind of command.
void random_command(test_document& t, std::mt19937& rng) {
    zarnow_engine* e = t.doc.song;
    // n must be above 0; the result is 0 to n - 1. std::mt19937 gives the same numbers for a seed
    // with every standard library, which the standard distributions do not promise.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::vector<int> slots;
    for (int s = 0; s < e->patterns_num; s++)
        if (e->patterns[s]) slots.push_back(s);
    // With no pattern left this falls back to slot 0, which is then empty. A caller that reads the
    // pattern itself has to check for null first.
    auto any_slot = [&] { return slots.empty() ? 0 : slots[pick(static_cast<int>(slots.size()))]; };
    document_command c{};
    zarnow_cell cells[6];
    // Cell edits have three of the twelve numbers and so come up most often. Each number from 0 to
    // 11 has a case, so c is always filled in when it reaches the end.
    switch (pick(12)) {
        case 0:
        case 1:
        case 2: {
            const int s = any_slot();
            if (!e->patterns[s]) return;
            const zarnow_pattern* p = e->patterns[s];
            for (zarnow_cell& x : cells) x = note(1 + pick(120), pick(3));
            // At most 3 lines x 2 tracks, which is the 6 cells the array holds. Larger limits here
            // need a larger array.
            const int lines = 1 + pick(3), tracks = 1 + pick(2);
            // Only the starting cell is sure to be inside the pattern. A block that runs over the
            // edge is refused, which is a welcome part of the mix.
            c = set_cells(s, pick(p->lines), pick(p->channels), lines, tracks, cells, nullptr);
            break;
        }
        case 3: c = new_pattern(pick(200), 8 * pick(10), 1 + pick(40), 1 + pick(4)); break;
        case 4: {
            // The selection built up here is what the later delete, move, clone and copy commands
            // work on. It is applied at once and the function returns, as there is no change of
            // the song to apply.
            document_command sel = select_patterns(SELECT_TOGGLE, AREA_SLOT, any_slot());
            document_apply(&t.doc, &sel);
            return;
        }
        case 5: c = pattern_command(DOC_DELETE_PATTERNS); break;
        case 6: c = pattern_command(DOC_MOVE_PATTERNS, pick(33) - 16, 8 * (pick(5) - 2)); break;
        case 7: c = pattern_command(DOC_CLONE_PATTERNS, pick(64), 8 * pick(3)); break;
        case 8: c = pattern_command(pick(2) ? DOC_MAKE_INDEPENDENT : DOC_CLOSE_UP_SLOTS); break;
        case 9:
            // Half of the pastes copy the selection first. The others use whatever the clipboard
            // holds from earlier, or are refused while it is still empty.
            if (pick(2)) {
                c = pattern_command(DOC_COPY_PATTERNS);
                document_apply(&t.doc, &c);
            }
            c = paste_patterns(pick(300), 8 * pick(8));
            break;
        case 10: {
            const int s = any_slot();
            static const char* const names[] = {"", "Verse", "Chorus"};
            c = pattern_properties(s, names[pick(3)], 1 + pick(48), 1 + pick(5));
            break;
        }
        case 11: c = song_settings_command(pick(2) ? "Tide" : "", 100 + pick(60), 1 + pick(8)); break;
    }
    // The result is ignored on purpose, as refused commands are expected. The caller counts by the
    // history's position and not by its calls.
    document_apply(&t.doc, &c);
}

}  // namespace

TEST(DocumentHistory, UndoingEveryChangeGivesTheSongAsOpenedWhilePlaying) {
    scratch_folder folder;
    const std::string path = arranged_song(folder);
    test_document t;
    open_song(t, path);
    const std::string opened = song_bytes(t.doc.song);
    // The copy plays (rendered here, there is no audio thread): every change
    // and every undo reaches it while it plays, and it plays on.
    zarnow_play_from_beginning(t.doc.sound);
    std::vector<float> buffer(2 * 1024);
    std::mt19937 rng(21);
    int changes = 0;
    for (int i = 0; i < 400; i++) {
        random_command(t, rng);
        zarnow_render(1, buffer.data(), 1024, 2, 44100, 0, t.doc.sound);
        // Every 25th step, 16 times in all. Only settings and patterns are compared, because the
        // modules of a copy that is being rendered save differently from the song's.
        if (i % 25 == 0) expect_patterns_mirrored(t, "while changing");
        // Refused commands and selections do not move the position, so it is the number of undos
        // to expect. The check against the opened song holds only while the history has dropped no
        // entry, so a longer run must still fit within its bounds.
        changes = t.doc.hist.position;
    }
    ASSERT_GE(changes, 200) << "at least 200 steps to take back";
    EXPECT_EQ(t.doc.sound->playing.load(), 1);
    const std::string last = song_bytes(t.doc.song);
    int undone = 0;
    while (document_undo(&t.doc) == 0) {
        undone++;
        zarnow_render(1, buffer.data(), 1024, 2, 44100, 0, t.doc.sound);
    }
    EXPECT_EQ(undone, changes);
    EXPECT_TRUE(song_bytes(t.doc.song) == opened) << "every change undone: the song as opened";
    expect_patterns_mirrored(t, "with every change undone");
    // Reaching the opened song by undo alone must clear the flag, although hundreds of steps can
    // still be redone.
    EXPECT_EQ(t.doc.changed, 0);
    EXPECT_EQ(t.doc.sound->playing.load(), 1) << "undo never stops playback";
    int redone = 0;
    while (document_redo(&t.doc) == 0) {
        redone++;
        zarnow_render(1, buffer.data(), 1024, 2, 44100, 0, t.doc.sound);
    }
    EXPECT_EQ(redone, undone);
    EXPECT_TRUE(song_bytes(t.doc.song) == last) << "every change redone: the song as it was last";
    expect_patterns_mirrored(t, "with every change redone");
    zarnow_stop(t.doc.sound);
}

TEST(DocumentHistory, TheChangedFlagFollowsThePosition) {
    scratch_folder folder;
    const std::string path = arranged_song(folder);
    test_document t;
    open_song(t, path);
    // The two commands write different lines of slot 0, both empty in the arranged song, so each
    // changes the song whichever is applied first. Both are applied again further down.
    document_command a = set_cells(0, 8, 0, 1, 1, kBlock, nullptr);
    document_command b = set_cells(0, 9, 0, 1, 1, kBlock, nullptr);
    ASSERT_EQ(document_apply(&t.doc, &a), 0);
    char why[DOCUMENT_MESSAGE_BYTES];
    ASSERT_EQ(document_save(&t.doc, why), 0) << why;
    EXPECT_EQ(t.doc.changed, 0);
    ASSERT_EQ(document_apply(&t.doc, &b), 0);
    EXPECT_EQ(t.doc.changed, 1);
    ASSERT_EQ(document_undo(&t.doc), 0);
    // The save was made at position 1. The flag depends on where the history stands relative to
    // that point, so it is set on either side of it and clear only on it.
    EXPECT_EQ(t.doc.changed, 0) << "back at the saved song";
    ASSERT_EQ(document_undo(&t.doc), 0);
    EXPECT_EQ(t.doc.changed, 1) << "before the saved song";
    ASSERT_EQ(document_redo(&t.doc), 0);
    EXPECT_EQ(t.doc.changed, 0);
    // An edit from an earlier position drops what could be redone; the saved
    // song can no longer be reached.
    ASSERT_EQ(document_undo(&t.doc), 0);
    // The position is 1 again, as it was at the save, but the entry leading there is now b and not
    // a. Comparing positions alone would call the song unchanged, so dropping the redo entries
    // must also forget the saved position.
    ASSERT_EQ(document_apply(&t.doc, &b), 0);
    EXPECT_EQ(document_redo(&t.doc), 1) << "a new edit clears redo";
    EXPECT_EQ(t.doc.changed, 1);
    ASSERT_EQ(document_undo(&t.doc), 0);
    // Position 0 is the song as opened, while the file now holds the song with a applied.
    EXPECT_EQ(t.doc.changed, 1) << "the song as opened is not the one saved";
    // A copy restored after a crash stays changed whatever is undone.
    ASSERT_EQ(document_apply(&t.doc, &a), 0);
    // From here no position counts as saved, so the undo back to the start leaves the flag set.
    document_mark_unsaved(&t.doc);
    ASSERT_EQ(document_undo(&t.doc), 0);
    EXPECT_EQ(t.doc.changed, 1);
}

TEST(DocumentHistory, TheHistoryIsBounded) {
    test_document t;
    int slot = zarnow_new_pattern(PATTERN_MAX_LINES, 32, 0, 0, t.doc.song);
    // The pattern was added straight to the song, so the playing copy has to be brought level
    // before the first command. It is not in the history either, so the undos at the end cannot
    // take it away.
    ASSERT_EQ(document_refresh_sound(&t.doc), 0);
    // Many small changes: at most HISTORY_MAX_ENTRIES are kept, the newest.
    for (int i = 0; i < HISTORY_MAX_ENTRIES + 50; i++) {
        zarnow_cell c = note(1 + i % 100);
        document_command one = set_cells(slot, i % PATTERN_MAX_LINES, 0, 1, 1, &c, nullptr);
        ASSERT_EQ(document_apply(&t.doc, &one), 0);
    }
    EXPECT_EQ(t.doc.hist.count, HISTORY_MAX_ENTRIES);
    // Nothing was undone, so the position equals the count. Each time the oldest entry is dropped,
    // the position has to move down with it.
    EXPECT_EQ(t.doc.hist.position, HISTORY_MAX_ENTRIES);
    // Large changes: a whole pattern of 4096 x 32 cells keeps 2 x 1 MiB an
    // entry, so the bytes bound keeps about 64 MiB / 2 MiB = 32 of them.
    std::vector<zarnow_cell> block(static_cast<size_t>(PATTERN_MAX_LINES) * 32);
    for (int i = 0; i < 60; i++) {
        // Every round writes a different note, 1 to 60, so each command really changes all the
        // cells, and the note left after undoing tells which round wrote it.
        for (zarnow_cell& c : block) c = note(1 + i);
        document_command all = set_cells(slot, 0, 0, PATTERN_MAX_LINES, 32, block.data(), nullptr);
        ASSERT_EQ(document_apply(&t.doc, &all), 0);
    }
    EXPECT_LE(t.doc.hist.bytes, HISTORY_MAX_BYTES);
    // Bounded on both sides: too many entries would mean the bytes are not counted in full, too
    // few that more is dropped than the limit asks for. 60 rounds of 2 MiB make 120 MiB, well past
    // the limit.
    EXPECT_GE(t.doc.hist.count, 30);
    EXPECT_LE(t.doc.hist.count, 33);
    // The 16 MiB on top leave room for what is not history, such as the song and its playing copy,
    // each with the large pattern of 1 MiB.
    EXPECT_LE(mem_get_usage(0) - t.usage_before, HISTORY_MAX_BYTES + (16 << 20)) << "the memory the document keeps";
    int undone = 0;
    while (document_undo(&t.doc) == 0) undone++;
    // Undo moves the position but keeps the entries for redo, so the count still tells how many
    // there were.
    EXPECT_EQ(undone, t.doc.hist.count);
    // The kept entries are the last `undone` of the 60; before the first of
    // them the cell held note 1 + (60 - undone - 1).
    EXPECT_EQ(cell(t.doc.song, slot, 0, 0).note, 60 - undone) << "the oldest kept change taken back";
}

TEST(DocumentHistory, ACommandShortOfMemoryLeavesTheSongAsItWas) {
    scratch_folder folder;
    const std::string path = arranged_song(folder);
    struct memory_case {
        const char* what;
        std::vector<int> selection;
        std::function<document_command()> make;
    };
    // Slots 0 and 5 each have a clone that stays, so the delete has two sets of cells to hand over
    // and can fail after the first is done. The cloning case likewise has three patterns to get
    // through.
    const memory_case cases[] = {
        {"deleting a pattern whose clone stays", {0, 5}, [] { return pattern_command(DOC_DELETE_PATTERNS); }},
        {"cloning", {0, 2, 6}, [] { return pattern_command(DOC_CLONE_PATTERNS, 100, 0); }},
        {"closing up", {}, [] { return pattern_command(DOC_CLOSE_UP_SLOTS); }},
        {"a new pattern", {}, [] { return new_pattern(300, 0, 32, 4); }},
    };
    for (const memory_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each allocation the command makes fails in turn, until it succeeds.
        for (int64_t fail = 1;; fail++) {
            // A new document each round, so that every failure is tried from the same state and
            // nothing carries over from the round before.
            test_document t;
            open_song(t, path);
            for (int s : c.selection) {
                document_command add = select_patterns(SELECT_ADD, AREA_SLOT, s);
                document_apply(&t.doc, &add);
            }
            const std::string before = song_bytes(t.doc.song);
            document_command command = c.make();
            // Failures are switched on only around the command and off again right after it, since
            // opening the song, selecting and the checks allocate as well and must not fail.
            mem_fail_allocations(fail, 1);
            const int result = document_apply(&t.doc, &command);
            mem_fail_allocations(0, 0);
            // Checked whether the command failed or succeeded: a failure part of the way through
            // must not leave a change in the song that its playing copy lacks, or the other way
            // round.
            expect_mirrored(t, "after the failure");
            // Running out of memory gives the same 1 as a refused command, so the song must match
            // its earlier bytes and the flag stay clear. If the command made five allocations that
            // all matter, rounds 1 to 5 would end here and round 6 would succeed.
            if (result == 1) {
                EXPECT_TRUE(song_bytes(t.doc.song) == before) << "failing allocation " << fail;
                EXPECT_EQ(t.doc.changed, 0);
                continue;
            }
            ASSERT_EQ(document_undo(&t.doc), 0);
            EXPECT_TRUE(song_bytes(t.doc.song) == before);
            // Success in the first round would mean that no allocation was ever made to fail, and
            // the case would have tested nothing.
            EXPECT_GT(fail, 1) << "the command allocates";
            break;
        }
    }
}
