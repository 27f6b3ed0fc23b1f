// SPDX-License-Identifier: MIT
// Cells as the pattern grid shows and edits them: note names, fields and
// their hexadecimal digits, and the block operations, each against results
// worked out by hand.
#include <gtest/gtest.h>

#include <vector>

#include "studio/cell_edit.h"

namespace {

// The members run in order note, velocity, module, a fourth these tests leave at 0, ctl_effect and
// value. The default velocity of 0 means none set, so a cell made with a note alone still plays.
zarnow_cell note(uint8_t n, uint8_t velocity = 0) { return zarnow_cell{n, velocity, 2, 0, 0, 0}; }

std::vector<uint8_t> notes(const std::vector<zarnow_cell>& cells) {
    std::vector<uint8_t> out;
    for (const zarnow_cell& c : cells) out.push_back(c.note);
    return out;
}

}  // namespace

TEST(CellEdit, NoteNames) {
    struct name_case {
        uint8_t note;
        const char* text;
    };
    // Notes 1 to 127 are named from note - 1: the remainder by 12 picks the name, the quotient
    // plus 1 is the octave, written as one hexadecimal digit. For 127 that is 126 = 10 x 12 + 6,
    // so F# and B. 0 and 128 to 130 have marks of their own, and from 131 the raw byte follows a
    // question mark.
    const name_case cases[] = {
        {0, "---"},   {37, "C-4"},  {38, "C#4"}, {1, "C-1"},   {12, "B-1"},  {13, "C-2"},
        {41, "E-4"},  {44, "G-4"},  // cells 37 + 4 and 37 + 7
        {109, "C-A"},  // note 108: octave 108 / 12 + 1 = 10
        {127, "F#B"},  // note 126: F# of octave 11
        {128, "==="}, {129, "^^^"}, {130, "~~~"}, {131, "?83"}, {255, "?FF"},
    };
    for (const name_case& c : cases) {
        // Each text is exactly three characters, so four bytes hold it with its terminator.
        char text[4];
        cell_note_text(c.note, text);
        EXPECT_STREQ(text, c.text) << int(c.note);
    }
}

TEST(CellEdit, PianoKeysGiveCellNotes) {
    struct key_case {
        int octave, semitone;
        uint8_t note;
    };
    // Octave 4's C is event note (4 - 1) x 12 = 36, cell note 37.
    const key_case cases[] = {{4, 0, 37}, {4, 4, 41}, {4, 7, 44}, {4, 24, 61}, {1, 0, 1},
                              {11, 6, 127}, {11, 7, 0}, {0, 11, 0}, {0, 12, 1}};
    // The semitone may pass the end of its octave: octave 4 with 24 gives 36 + 24 = 60, cell note
    // 61. Event notes outside 0 to 126 give 0: octave 11 with 7 is 127, whose cell note would be
    // 128, the "===" mark, and octave 0 with 11 is -1.
    for (const key_case& c : cases) EXPECT_EQ(cell_note_of(c.octave, c.semitone), c.note) << c.octave << " " << c.semitone;
}

TEST(CellEdit, ColumnsFieldsAndDigits) {
    struct column_case {
        int column;
        cell_field field;
        int digit;
    };
    // The note takes column 0, velocity 1 and 2, module 3 and 4, controller 5 and 6, effect 7 and
    // 8, value 9 to 12. Digit 0 is the high one.
    const column_case cases[] = {{0, FIELD_NOTE, 0},       {1, FIELD_VELOCITY, 0}, {2, FIELD_VELOCITY, 1},
                                 {3, FIELD_MODULE, 0},     {5, FIELD_CONTROLLER, 0}, {8, FIELD_EFFECT, 1},
                                 {9, FIELD_VALUE, 0},      {12, FIELD_VALUE, 3}};
    for (const column_case& c : cases) {
        const cell_column got = cell_column_at(c.column);
        EXPECT_EQ(got.field, c.field) << c.column;
        EXPECT_EQ(got.digit, c.digit) << c.column;
        // The two functions must stay each other's inverse, so a change to one layout has to be
        // made in both.
        EXPECT_EQ(cell_column_of(c.field, c.digit), c.column);
    }
    EXPECT_EQ(with_hex_digit(0x1234, 4, 0, 0xA), 0xA234u);
    EXPECT_EQ(with_hex_digit(0x1234, 4, 3, 0xF), 0x123Fu);
    EXPECT_EQ(with_hex_digit(0x41, 2, 1, 0), 0x40u);
    // ctl_effect packs two fields: the controller in the high byte and the effect in the low one,
    // here 03 and 0F. Setting either must mask the other.
    zarnow_cell c{37, 0, 2, 0, 0x030F, 0};
    cell_set_field(&c, FIELD_VELOCITY, 0xFF);
    EXPECT_EQ(c.velocity, 129) << "a velocity above 129 plays as none: it becomes the loudest";
    cell_set_field(&c, FIELD_CONTROLLER, 0x05);
    EXPECT_EQ(c.ctl_effect, 0x050F) << "the effect byte stays";
    cell_set_field(&c, FIELD_EFFECT, 0x0A);
    EXPECT_EQ(c.ctl_effect, 0x050A);
    struct text_case {
        zarnow_cell cell;
        cell_field field;
        const char* text;
    };
    // A zero shows as dots when the field is unused. For the value that depends on ctl_effect too:
    // with 0x030F there, 0 is a real parameter and has to be seen.
    const text_case texts[] = {
        {{0, 0, 0, 0, 0x030F, 0}, FIELD_VALUE, "0000"},  // a value of 0 that an effect reads
        {{0, 0, 0, 0, 0, 0}, FIELD_VALUE, "...."},
        {{0, 0x41, 0, 0, 0, 0}, FIELD_VELOCITY, "41"},
        {{0, 0, 0, 0, 0x0A0F, 0x7F}, FIELD_CONTROLLER, "0A"},
        {{0, 0, 0, 0, 0x0A0F, 0x7F}, FIELD_EFFECT, "0F"},
        {{0, 0, 0, 0, 0x0A0F, 0x7F}, FIELD_VALUE, "007F"},
        {{0, 0, 0x12, 0, 0, 0}, FIELD_MODULE, "12"},
        {{0, 0, 0, 0, 0, 0}, FIELD_MODULE, ".."},
    };
    for (const text_case& t : texts) {
        char text[8];
        cell_field_text(t.cell, t.field, text, sizeof text);
        EXPECT_STREQ(text, t.text);
    }
}

TEST(CellEdit, Transpose) {
    struct transpose_case {
        std::vector<uint8_t> before;
        int semitones;
        std::vector<uint8_t> after;
        int changed;
    };
    // The range is checked cell by cell, so one note that cannot move does not hold back the
    // others. 0, 128 and 129 are not notes: they stay and are not counted.
    const transpose_case cases[] = {
        {{37, 128, 0, 127, 1}, 1, {38, 128, 0, 127, 2}, 2},  // 127 + 1 leaves the range: stays
        {{13, 5}, -12, {1, 5}, 1},                          // 5 - 12 leaves it
        {{61, 129, 66}, 12, {73, 129, 78}, 2},
    };
    for (const transpose_case& c : cases) {
        std::vector<zarnow_cell> cells;
        for (uint8_t n : c.before) cells.push_back(note(n));
        EXPECT_EQ(block_transpose(cells.data(), static_cast<int64_t>(cells.size()), c.semitones), c.changed);
        EXPECT_EQ(notes(cells), c.after);
    }
}

TEST(CellEdit, Velocity) {
    std::vector<zarnow_cell> cells = {note(37), {0, 0x10, 0, 0, 0, 0}, {}, note(128)};
    EXPECT_EQ(block_set_velocity(cells.data(), 4, 0x41), 2) << "cells with a note or a velocity";
    EXPECT_EQ(cells[0].velocity, 0x41);
    EXPECT_EQ(cells[1].velocity, 0x41);
    EXPECT_EQ(cells[2].velocity, 0);
    EXPECT_EQ(cells[3].velocity, 0);
    // The second cell has no note and is counted again only because the call before left it a
    // velocity of 0x41.
    EXPECT_EQ(block_set_velocity(cells.data(), 4, 0), 2) << "velocity 0 is none, not silence";
    EXPECT_EQ(cells[0].velocity, 0);
    EXPECT_EQ(cells[1].velocity, 0);
    struct scale_case {
        uint8_t velocity;
        int percent;
        uint8_t scaled;
    };
    // A stored velocity v stands for the level 2v - 2, so 1 is 0 and 129 is 256, while 0 counts as
    // the full 256. The level is scaled, capped at 256 and stored back as (level + 1) / 2 + 1.
    const scale_case cases[] = {
        {0, 50, 65},      // no velocity: 256 x 50 % = 128 -> (128 + 1) / 2 + 1 = 65
        {0x41, 50, 33},   // 2 x 65 - 2 = 128 -> 64 -> 32 + 1
        {0x81, 200, 129}, // 256 x 2, kept at 256
        {1, 100, 1},      // 0 stays 0
        {0x21, 150, 49},  // 64 x 1.5 = 96 -> 48 + 1
    };
    for (const scale_case& c : cases) {
        zarnow_cell cell = note(40, c.velocity);
        block_scale_velocity(&cell, 1, c.percent);
        EXPECT_EQ(cell.velocity, c.scaled) << int(c.velocity) << " x " << c.percent << " %";
    }
}

TEST(CellEdit, Interpolation) {
    // 5 lines x 2 tracks. Track 0: value 0x0000 (controller 2, no effect)
    // to 0x0100: lines 1..3 get 0x40, 0x80, 0xC0 and the first's controller.
    // Track 1: velocity 0x10 to 0x20: 0x14, 0x18, 0x1C.
    std::vector<zarnow_cell> cells(10);
    // Cells are stored line by line, so line L of track T is at 2L + T: indexes 0 and 1 are the
    // first line, 8 and 9 the last.
    cells[0] = {0, 0x10, 0, 0, 0x0300, 0x0000};
    cells[1] = {0, 0x10, 0, 0, 0, 0};
    cells[8] = {0, 0x20, 0, 0, 0x0300, 0x0100};
    cells[9] = {0, 0x20, 0, 0, 0, 0};
    EXPECT_EQ(block_interpolate(cells.data(), 5, 2, FIELD_VALUE), 3) << "track 1 holds 0 to 0: unchanged";
    EXPECT_EQ(cells[2].value, 0x40);
    EXPECT_EQ(cells[4].value, 0x80);
    EXPECT_EQ(cells[6].value, 0xC0);
    EXPECT_EQ(cells[4].ctl_effect, 0x0300);
    EXPECT_EQ(cells[5].value, 0) << "track 1 goes from 0 to 0";
    block_interpolate(cells.data(), 5, 2, FIELD_VELOCITY);
    EXPECT_EQ(cells[3].velocity, 0x14);
    EXPECT_EQ(cells[5].velocity, 0x18);
    EXPECT_EQ(cells[7].velocity, 0x1C);
    // Rounded to the nearest: 0 to 1 over 4 lines gives 0, 0.33, 0.67, 1.
    std::vector<zarnow_cell> four(4);
    four[3].module = 1;
    block_interpolate(four.data(), 4, 1, FIELD_MODULE);
    EXPECT_EQ(four[1].module, 0);
    EXPECT_EQ(four[2].module, 1);
    // The same four cells are now read as 2 lines x 2 tracks.
    EXPECT_EQ(block_interpolate(four.data(), 2, 2, FIELD_VALUE), 0) << "two lines have nothing between them";
}

TEST(CellEdit, MixAndShift) {
    // Mixing fills empty cells only: the 40 stays over the 51, and the empty source cell does not
    // count as a change, which leaves one.
    std::vector<zarnow_cell> target = {{}, note(40), {}}, source = {note(50), note(51), {}};
    EXPECT_EQ(block_mix(target.data(), source.data(), 3), 1);
    EXPECT_EQ(notes(target), (std::vector<uint8_t>{50, 40, 0}));
    std::vector<zarnow_cell> block = {note(1), note(2), note(3), note(4), note(5), note(6)};  // 3 lines x 2 tracks
    // One line is two cells here. The last line (5, 6) falls off the end, so shifting up again
    // brings back the first four notes but leaves the last line empty.
    block_shift_down(block.data(), 3, 2);
    EXPECT_EQ(notes(block), (std::vector<uint8_t>{0, 0, 1, 2, 3, 4}));
    block_shift_up(block.data(), 3, 2);
    EXPECT_EQ(notes(block), (std::vector<uint8_t>{1, 2, 3, 4, 0, 0}));
}
