// SPDX-License-Identifier: MIT
// The pattern grid's edits, each one document command (studio/commands.h)
// and so one step of the undo history: writing a cell, the block operations
// on a rectangle of cells, shifting a track's lines, and the cell clipboard
// (the document's, apart from the engine's clipboard of whole patterns).
// Rectangles are cut to the pattern's lines and tracks; each function returns
// 0, or 1 when it changed nothing (no such pattern, nothing to change, or
// memory ran short).
#pragma once
#include <cstdint>

#include "song/zarnow.h"
#include "studio/cell_edit.h"
#include "studio/pattern_cursor.h"

struct document;

enum block_operation {
    BLOCK_CLEAR,
    BLOCK_TRANSPOSE,       // by amount semitones
    BLOCK_SET_VELOCITY,    // to the velocity byte amount
    BLOCK_SCALE_VELOCITY,  // by amount percent
    BLOCK_INTERPOLATE,     // of the field amount (a cell_field other than the note)
};

// The pattern in a slot (a clone's is its parent's), or null.
const zarnow_pattern* pattern_of(const document* doc, int slot);
// The rectangle cut to the pattern; lines or tracks 0 when nothing is left.
pattern_rect pattern_rect_inside(const document* doc, int slot, pattern_rect r);
// The cell at (line, track), or an empty one outside the pattern.
zarnow_cell pattern_cell(const document* doc, int slot, int32_t line, int32_t track);

// The module byte a note typed into the cell at (line, track) plays: the
// cell's own, the module selected in the Network view, the one the nearest
// cell above in the track names, or the first module of the network that
// makes sound; 0 when the network has none.
uint8_t pattern_note_module(const document* doc, int slot, int32_t line, int32_t track, const zarnow_cell& cell);
// Writes one cell.
int pattern_write_cell(document* doc, int slot, int32_t line, int32_t track, const zarnow_cell& cell, const char* label);
int pattern_block_edit(document* doc, int slot, pattern_rect r, block_operation op, int amount);
// The block's cells to the cell clipboard; cutting clears them too.
int pattern_copy_block(document* doc, int slot, pattern_rect r);
int pattern_cut_block(document* doc, int slot, pattern_rect r);
// The clipboard's cells with their top-left corner at (line, track), as far
// as the pattern reaches; mixing fills only the cells that are empty.
int pattern_paste(document* doc, int slot, int32_t line, int32_t track, int mix);
// The lines from line to the pattern's end, in tracks track .. track +
// tracks - 1, move down one (the last drops out, line is cleared) or up one
// (line drops out, the last is cleared).
int pattern_shift_lines(document* doc, int slot, int32_t line, int32_t track, int32_t tracks, int down);
