// SPDX-License-Identifier: MIT
// The pattern grid's logic apart from its window: the piano keys and
// digits, the cursor's moves and marked block, and the grid's edits through
// the document's commands, each undone to the song's bytes as they were and
// redone to the bytes the edit gave, with the playing copy following.
#include <cstring>
#include <string>

#include "modnet/types.h"
#include "studio/commands.h"
#include "studio/pattern_block.h"
#include "studio/pattern_cursor.h"
#include "studio/pattern_keys.h"
#include "studio_fixture.h"
#include "wm/window_manager.h"

namespace {

TEST(PatternKeys, TheTwoRowsPlayTwoOctavesFromTheCurrentOne) {
    struct case_ {
        int key, octave;
        uint8_t note;
    };
    // Cell note = (octave - 1) x 12 + semitone + 1: C-4 is 3 x 12 + 0 + 1 = 37.
    const case_ cases[] = {
        {'z', 4, 37},                       // C-4
        {'s', 4, 38},                       // C#4
        {'c', 4, 3 * 12 + 4 + 1},           // E-4 = 41
        {'b', 4, 3 * 12 + 7 + 1},           // G-4 = 44
        {'m', 4, 3 * 12 + 11 + 1},          // B-4 = 48
        {'q', 4, 4 * 12 + 0 + 1},           // C-5 = 49
        {'2', 4, 4 * 12 + 1 + 1},           // C#5
        {'7', 4, 4 * 12 + 10 + 1},          // A#5
        {'i', 4, 5 * 12 + 0 + 1},           // C-6 = 61, the upper row's last key
        {'z', 1, 1},                        // C-1, the lowest note
        {'i', PATTERN_MAX_OCTAVE, 8 * 12 + 24 + 1},  // C-B (121), still a note
        {PATTERN_NOTE_OFF_KEY, 4, ZARNOW_NOTE_OFF},
        {PATTERN_ALL_OFF_KEY, 7, ZARNOW_ALL_NOTES_OFF},
        {'a', 4, 0},  // no piano key
        {'4', 4, 0},  // between the upper row's black keys there is none
        {'o', 4, 0},
    };
    for (const case_& c : cases) EXPECT_EQ(pattern_key_note(c.key, c.octave), c.note) << char(c.key) << c.octave;
}

TEST(PatternKeys, DigitsAreHexadecimal) {
    const std::pair<int, int> cases[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'g', -1}, {'z', -1}, {' ', -1}};
    for (const auto& c : cases) EXPECT_EQ(hex_digit_of(c.first), c.second) << char(c.first);
}

TEST(PatternCursor, MovesStayInsideThePattern) {
    struct case_ {
        pattern_place from;
        pattern_move move;
        pattern_place to;
    };
    // A pattern of 32 lines and 3 tracks, pages of 10 lines; column 12 is
    // the value's last digit.
    const case_ cases[] = {
        {{0, 0, 0}, MOVE_UP, {0, 0, 0}},
        {{31, 0, 0}, MOVE_DOWN, {31, 0, 0}},
        {{5, 1, 3}, MOVE_DOWN, {6, 1, 3}},
        {{5, 1, 0}, MOVE_LEFT, {5, 0, 12}},   // from a note column to the previous track's value
        {{5, 0, 0}, MOVE_LEFT, {5, 0, 0}},
        {{5, 0, 12}, MOVE_RIGHT, {5, 1, 0}},
        {{5, 2, 12}, MOVE_RIGHT, {5, 2, 12}},
        {{5, 0, 4}, MOVE_NEXT_TRACK, {5, 1, 0}},
        {{5, 2, 4}, MOVE_NEXT_TRACK, {5, 0, 0}},     // after the last, the first
        {{5, 1, 4}, MOVE_PREVIOUS_TRACK, {5, 1, 0}}, // first to the track's own note
        {{5, 1, 0}, MOVE_PREVIOUS_TRACK, {5, 0, 0}},
        {{5, 0, 0}, MOVE_PREVIOUS_TRACK, {5, 2, 0}},
        {{5, 0, 0}, MOVE_PAGE_DOWN, {15, 0, 0}},
        {{25, 0, 0}, MOVE_PAGE_DOWN, {31, 0, 0}},
        {{5, 0, 0}, MOVE_PAGE_UP, {0, 0, 0}},
        {{17, 2, 5}, MOVE_HOME, {0, 2, 5}},
        {{17, 2, 5}, MOVE_END, {31, 2, 5}},
        {{90, 7, 20}, MOVE_UP, {30, 2, 12}},  // a place outside (the pattern shrank) comes in first
    };
    for (const case_& c : cases) {
        pattern_place p = pattern_moved(c.from, c.move, 32, 3, 10);
        EXPECT_TRUE(p.line == c.to.line && p.track == c.to.track && p.column == c.to.column)
            << c.from.line << "," << c.from.track << "," << c.from.column << " move " << c.move << " gave " << p.line
            << "," << p.track << "," << p.column;
    }
}

TEST(PatternCursor, MarkingRunsFromWhereItBegan) {
    pattern_cursor c{};
    c.at = {4, 1, 0};
    EXPECT_EQ(pattern_cursor_block(c).lines, 1) << "without a block, the cell under the cursor";
    pattern_cursor_move(&c, MOVE_DOWN, 1, 16, 4, 8);
    pattern_cursor_move(&c, MOVE_DOWN, 1, 16, 4, 8);
    pattern_cursor_move(&c, MOVE_PREVIOUS_TRACK, 1, 16, 4, 8);  // column 0: the track before
    pattern_rect r = pattern_cursor_block(c);
    EXPECT_EQ(r.line, 4);
    EXPECT_EQ(r.lines, 3);  // lines 4, 5, 6
    EXPECT_EQ(r.track, 0);
    EXPECT_EQ(r.tracks, 2);  // tracks 0 and 1, the anchor's too
    EXPECT_TRUE(pattern_rect_holds(r, 6, 1));
    EXPECT_FALSE(pattern_rect_holds(r, 7, 1));
    EXPECT_FALSE(pattern_rect_holds(r, 4, 2));
    pattern_cursor_move(&c, MOVE_UP, 0, 16, 4, 8);
    EXPECT_EQ(c.marking, 0) << "a move without Shift lets the block go";
    EXPECT_EQ(pattern_cursor_block(c).lines, 1);
}

zarnow_cell note(int n, int velocity = 0, int module = 2) {
    return zarnow_cell{static_cast<uint8_t>(n), static_cast<uint8_t>(velocity), static_cast<uint8_t>(module), 0, 0, 0};
}

// A document of one Generator (module byte 2) and a pattern of 16 lines x
// 3 tracks in slot 0 with notes C-4 (37) on line 0 and E-4 (41) on line 4 of
// track 0, G-4 (44) velocity 0x41 on line 2 of track 1, and a clone of it
// in slot 1.
struct grid_fixture {
    test_document t;
    document* doc = &t.doc;
    grid_fixture() {
        zarnow_engine* e = doc->song;
        int g = modnet_add_synth(generator_handler, nullptr, 0, 100, 200, 0, e->net);
        modnet_make_link(0, g, e->net);
        zarnow_new_pattern(16, 3, 0, 0, e);
        zarnow_clone_pattern(0, 32, 0, e);
        at(0, 0) = note(37);
        at(4, 0) = note(41);
        at(2, 1) = note(44, 0x41);
        document_refresh_sound(doc);
    }
    zarnow_cell& at(int line, int track) {
        zarnow_pattern* p = doc->song->patterns[0];
        return p->data[line * p->data_channels + track];
    }
};

// An edit changes the song; undo gives its bytes back, redo the edited
// ones, and the playing copy follows every step.
template <typename Edit, typename Expect>
void undoable(grid_fixture& f, Edit edit, Expect expect, const char* what) {
    const std::string before = song_bytes(f.doc->song);
    ASSERT_EQ(edit(), 0) << what;
    expect();
    const std::string after = song_bytes(f.doc->song);
    EXPECT_NE(after, before) << what;
    EXPECT_EQ(song_bytes(f.doc->sound), after) << what << ": the playing copy holds the edit";
    ASSERT_EQ(document_undo(f.doc), 0) << what;
    EXPECT_EQ(song_bytes(f.doc->song), before) << what << ": undone";
    EXPECT_EQ(song_bytes(f.doc->sound), before) << what << ": undone in the playing copy";
    ASSERT_EQ(document_redo(f.doc), 0) << what;
    EXPECT_EQ(song_bytes(f.doc->song), after) << what << ": redone";
    ASSERT_EQ(document_undo(f.doc), 0);
}

TEST(PatternBlock, EditsAreCommandsThatUndo) {
    grid_fixture f;
    document* doc = f.doc;
    const pattern_rect all{0, 0, 16, 3};
    undoable(f, [&] { return pattern_write_cell(doc, 0, 3, 2, note(49, 0, 2), "type a note"); },
             [&] { EXPECT_EQ(f.at(3, 2).note, 49); }, "write a cell");
    // A clone's slot writes the cells it shares.
    undoable(f, [&] { return pattern_write_cell(doc, 1, 5, 0, note(ZARNOW_NOTE_OFF, 0, 0), "type a note"); },
             [&] { EXPECT_EQ(f.at(5, 0).note, ZARNOW_NOTE_OFF); }, "write through a clone");
    undoable(f, [&] { return pattern_block_edit(doc, 0, all, BLOCK_TRANSPOSE, 12); },
             [&] {
                 EXPECT_EQ(f.at(0, 0).note, 37 + 12);
                 EXPECT_EQ(f.at(4, 0).note, 41 + 12);
                 EXPECT_EQ(f.at(2, 1).note, 44 + 12);
             },
             "transpose an octave");
    undoable(f, [&] { return pattern_block_edit(doc, 0, {0, 0, 3, 1}, BLOCK_TRANSPOSE, -1); },
             [&] {
                 EXPECT_EQ(f.at(0, 0).note, 36) << "inside the block";
                 EXPECT_EQ(f.at(4, 0).note, 41) << "below the block";
                 EXPECT_EQ(f.at(2, 1).note, 44) << "beside the block";
             },
             "transpose a block a semitone down");
    undoable(f, [&] { return pattern_block_edit(doc, 0, all, BLOCK_SET_VELOCITY, 0x20); },
             [&] {
                 EXPECT_EQ(f.at(0, 0).velocity, 0x20);
                 EXPECT_EQ(f.at(2, 1).velocity, 0x20);
                 EXPECT_EQ(f.at(1, 0).velocity, 0) << "a cell without a note gets none";
             },
             "set the velocity");
    // 0x41 = 65 plays at 2 x 65 - 2 = 128; 80 % of it is 102.4, to the
    // nearest 102, the velocity byte (102 + 1) / 2 + 1 = 52 (52 plays at 102).
    // A note without velocity plays at 256: 80 % is 204.8, to the nearest
    // 205, byte (205 + 1) / 2 + 1 = 104.
    undoable(f, [&] { return pattern_block_edit(doc, 0, all, BLOCK_SCALE_VELOCITY, 80); },
             [&] {
                 EXPECT_EQ(f.at(2, 1).velocity, 52);
                 EXPECT_EQ(f.at(0, 0).velocity, 104);
             },
             "scale the velocity");
    undoable(f, [&] { return pattern_block_edit(doc, 0, {0, 0, 5, 1}, BLOCK_CLEAR, 0); },
             [&] {
                 EXPECT_EQ(f.at(0, 0).note, 0);
                 EXPECT_EQ(f.at(4, 0).note, 0);
                 EXPECT_EQ(f.at(2, 1).note, 44) << "beside the block";
             },
             "clear a block");
}

TEST(PatternBlock, InterpolationGoesFromTheFirstLineToTheLast) {
    grid_fixture f;
    // Values 0x0000 on line 0 and 0x1000 on line 4 of track 2, controller
    // 1 (byte 2) on the first: lines 1..3 get 0x400, 0x800, 0xC00
    // (4096 x 1/4, 2/4, 3/4) and the first line's controller.
    f.at(0, 2) = zarnow_cell{0, 0, 2, 0, 0x0200, 0x0000};
    f.at(4, 2) = zarnow_cell{0, 0, 2, 0, 0x0200, 0x1000};
    document_refresh_sound(f.doc);
    undoable(f, [&] { return pattern_block_edit(f.doc, 0, {0, 2, 5, 1}, BLOCK_INTERPOLATE, FIELD_VALUE); },
             [&] {
                 EXPECT_EQ(f.at(1, 2).value, 0x400);
                 EXPECT_EQ(f.at(2, 2).value, 0x800);
                 EXPECT_EQ(f.at(3, 2).value, 0xC00);
                 EXPECT_EQ(f.at(2, 2).ctl_effect, 0x0200);
             },
             "interpolate the value");
    EXPECT_EQ(pattern_block_edit(f.doc, 0, {0, 2, 5, 1}, BLOCK_INTERPOLATE, FIELD_NOTE), 1)
        << "notes are no numbers to interpolate";
}

TEST(PatternBlock, TheClipboardHoldsCellsAndPastesInsideThePattern) {
    grid_fixture f;
    document* doc = f.doc;
    ASSERT_EQ(pattern_copy_block(doc, 0, {0, 0, 5, 2}), 0);
    EXPECT_EQ(doc->clipboard.lines, 5);
    EXPECT_EQ(doc->clipboard.tracks, 2);
    EXPECT_EQ(doc->song->clipboard_count, 0) << "the engine's pattern clipboard is left alone";
    // At line 13, track 2: only 3 lines and 1 track of the 5 x 2 fit.
    undoable(f, [&] { return pattern_paste(doc, 0, 13, 2, 0); },
             [&] {
                 EXPECT_EQ(f.at(13, 2).note, 37);
                 EXPECT_EQ(f.at(15, 2).note, 0);
                 EXPECT_EQ(f.at(13, 1).note, 0) << "left of the place nothing changes";
             },
             "paste at the pattern's corner");
    // Mixing the clipboard (lines 0..4 of tracks 0 and 1: 37 on its line 0,
    // 44 on its line 2 of track 1, 41 on its line 4) in at line 2: 37 lands
    // on line 2 of track 0 (empty), 44 on line 4 of track 1 (empty), 41 on
    // line 6 of track 0 (empty); the 41 on line 4 and the 44 on line 2 of
    // track 1 stay where they are.
    undoable(f, [&] { return pattern_paste(doc, 0, 2, 0, 1); },
             [&] {
                 EXPECT_EQ(f.at(2, 0).note, 37);
                 EXPECT_EQ(f.at(4, 1).note, 44);
                 EXPECT_EQ(f.at(6, 0).note, 41);
                 EXPECT_EQ(f.at(4, 0).note, 41) << "a taken cell keeps its note";
                 EXPECT_EQ(f.at(2, 1).note, 44);
             },
             "mix paste");
    // A plain paste over the same place replaces the taken cell (line 4 of
    // track 0 gets the clipboard's empty line 2).
    undoable(f, [&] { return pattern_paste(doc, 0, 2, 0, 0); },
             [&] { EXPECT_EQ(f.at(4, 0).note, 0); }, "paste over cells");
    undoable(f, [&] { return pattern_cut_block(doc, 0, {2, 1, 1, 1}); },
             [&] {
                 EXPECT_EQ(f.at(2, 1).note, 0);
                 EXPECT_EQ(doc->clipboard.lines, 1);
                 EXPECT_EQ(doc->clipboard.cells[0].note, 44);
             },
             "cut");
}

TEST(PatternBlock, InsertAndBackspaceShiftTheTracksLines) {
    grid_fixture f;
    undoable(f, [&] { return pattern_shift_lines(f.doc, 0, 1, 0, 1, 1); },
             [&] {
                 EXPECT_EQ(f.at(0, 0).note, 37) << "above the line";
                 EXPECT_EQ(f.at(5, 0).note, 41) << "moved down";
                 EXPECT_EQ(f.at(4, 0).note, 0);
                 EXPECT_EQ(f.at(2, 1).note, 44) << "another track";
             },
             "insert a line");
    undoable(f, [&] { return pattern_shift_lines(f.doc, 0, 0, 0, 2, 0); },
             [&] {
                 EXPECT_EQ(f.at(0, 0).note, 0) << "line 0 dropped out";
                 EXPECT_EQ(f.at(3, 0).note, 41);
                 EXPECT_EQ(f.at(1, 1).note, 44);
             },
             "remove a line in two tracks");
    EXPECT_EQ(pattern_shift_lines(f.doc, 0, 5, 0, 1, 1), 1) << "empty lines shift nothing";
}

TEST(PatternBlock, ATypedNotePlaysTheModuleItsPlaceSuggests) {
    grid_fixture f;  // the Generator in slot 1 (byte 2), the output in slot 0
    zarnow_engine* e = f.doc->song;
    const int second = modnet_add_synth(generator_handler, nullptr, 0, 300, 200, 0, e->net);  // slot 2, byte 3
    ASSERT_EQ(second, 2);
    f.at(6, 2) = zarnow_cell{0, 0, 3, 0, 0, 0};  // track 2 names the second Generator on line 6
    struct case_ {
        int selected;  // the Network view's selected module
        int32_t line, track;
        uint8_t own;   // the cell's own module byte
        uint8_t module;
    };
    const case_ cases[] = {
        {-1, 3, 2, 7, 7},  // the cell's own
        {2, 3, 2, 0, 3},   // the selected module
        {0, 9, 2, 0, 3},   // the output is no instrument: the cell above on line 6
        {-1, 9, 2, 0, 3},
        {-1, 5, 2, 0, 2},  // nothing above: the network's first module that sounds
        {-1, 7, 0, 0, 2},  // track 0's notes above name the first Generator
        {9, 0, 1, 0, 2},   // a selected slot that holds no module
    };
    for (const case_& c : cases) {
        f.doc->marks.selected_module = c.selected;
        zarnow_cell cell = note(37, 0, c.own);
        EXPECT_EQ(pattern_note_module(f.doc, 0, c.line, c.track, cell), c.module)
            << "selected " << c.selected << ", line " << c.line << ", track " << c.track;
    }
    modnet_remove_synth(second, e->net);
    modnet_remove_synth(1, e->net);
    f.doc->marks.selected_module = -1;
    EXPECT_EQ(pattern_note_module(f.doc, 0, 5, 2, note(37, 0, 0)), 0) << "only the output: no module to play";
}

TEST(PatternBlock, PlacesOutsideThePatternChangeNothing) {
    grid_fixture f;
    const std::string before = song_bytes(f.doc->song);
    EXPECT_EQ(pattern_write_cell(f.doc, 0, 16, 0, note(37), nullptr), 1);
    EXPECT_EQ(pattern_write_cell(f.doc, 0, 0, 3, note(37), nullptr), 1);
    EXPECT_EQ(pattern_write_cell(f.doc, 5, 0, 0, note(37), nullptr), 1) << "no pattern in the slot";
    EXPECT_EQ(pattern_write_cell(f.doc, -1, 0, 0, note(37), nullptr), 1);
    EXPECT_EQ(pattern_block_edit(f.doc, 0, {20, 0, 4, 4}, BLOCK_CLEAR, 0), 1);
    EXPECT_EQ(pattern_block_edit(f.doc, 0, {5, 0, 3, 3}, BLOCK_CLEAR, 0), 1) << "empty cells: nothing to clear";
    EXPECT_EQ(pattern_paste(f.doc, 0, 0, 0, 0), 1) << "an empty clipboard";
    pattern_rect r = pattern_rect_inside(f.doc, 0, {-3, 2, 6, 9});
    EXPECT_TRUE(r.line == 0 && r.lines == 3 && r.track == 2 && r.tracks == 1);
    EXPECT_EQ(song_bytes(f.doc->song), before);
    EXPECT_EQ(document_undo_label(f.doc), nullptr) << "nothing entered the history";
}

}  // namespace
