// SPDX-License-Identifier: MIT
// The pattern grid's cursor and its marked block. The cursor stands on a
// line, a track and a column of the track's cell (studio/cell_edit.h: the
// note, then one column per hexadecimal digit). A block is marked from an
// anchor to the cursor and always covers whole cells: every track and line
// between the two corners.
#pragma once
#include <cstdint>

struct pattern_place {
    int32_t line, track;
    int column;  // 0 .. CELL_COLUMNS - 1
};

struct pattern_rect {
    int32_t line, track, lines, tracks;
};

struct pattern_cursor {
    pattern_place at;
    pattern_place anchor;  // the block's other corner while marking
    int marking;           // a block is marked
};

enum pattern_move {
    MOVE_UP,
    MOVE_DOWN,
    MOVE_LEFT,    // a column back; from a note column to the previous track's last
    MOVE_RIGHT,   // a column on; from a value's last digit to the next track's note
    MOVE_PAGE_UP,
    MOVE_PAGE_DOWN,
    MOVE_HOME,    // the first line
    MOVE_END,     // the last line
    MOVE_NEXT_TRACK,      // the next track's note column (after the last, the first)
    MOVE_PREVIOUS_TRACK,  // this track's note column, or the previous track's (before the first, the last)
};

// Where a move takes p in a pattern of lines x tracks; page is how many
// lines a page moves. The place stays inside the pattern.
pattern_place pattern_moved(pattern_place p, pattern_move move, int32_t lines, int32_t tracks, int32_t page);
// The place kept inside a pattern of lines x tracks (after the pattern
// shrank).
pattern_place pattern_clamped(pattern_place p, int32_t lines, int32_t tracks);

// Moves the cursor; with mark the block runs from where the cursor was when
// marking began (or from here, when it begins now), without it the block is
// let go.
void pattern_cursor_move(pattern_cursor* c, pattern_move move, int mark, int32_t lines, int32_t tracks, int32_t page);
// The cells a block operation works on: the marked block, or the cell under
// the cursor when none is marked.
pattern_rect pattern_cursor_block(const pattern_cursor& c);
bool pattern_rect_holds(const pattern_rect& r, int32_t line, int32_t track);
