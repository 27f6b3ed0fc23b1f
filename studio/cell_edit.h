// SPDX-License-Identifier: MIT
// Pattern cells as the grid shows and edits them: the fields of a cell, each
// shown as the song file stores it (the numbers in hexadecimal), the note
// names, and the block operations the grid offers (transpose, velocity,
// interpolation, mixing, shifting lines). Plain functions on cells in
// memory; the pattern view hands their results to the document as commands.
//
// Notes: cell note c (1..127) is event note n = c - 1, named by its place in
// the octave and octave n / 12 + 1, so that n = 36 (cell 37) is "C-4", the
// middle C a Generator plays at 261.6 Hz. Octaves 10 and 11 are written A and
// B, so that every name is three characters wide.
#pragma once
#include <cstdint>

#include "song/zarnow.h"

enum cell_field { FIELD_NOTE, FIELD_VELOCITY, FIELD_MODULE, FIELD_CONTROLLER, FIELD_EFFECT, FIELD_VALUE, CELL_FIELDS };

// Cursor places in a cell: the note, then one per hexadecimal digit.
constexpr int CELL_COLUMNS = 13;

struct cell_column {
    cell_field field;
    int digit;  // 0 = the field's most significant digit (0 for the note)
};

cell_column cell_column_at(int column);  // column 0 .. CELL_COLUMNS - 1
int cell_column_of(cell_field field, int digit);
int cell_field_digits(cell_field field);  // 0 for the note

// A field's stored number: the note byte, velocity byte, module byte,
// controller byte (controller number + 1), effect byte, or the value.
uint32_t cell_field_value(const zarnow_cell& c, cell_field field);
// Stores a number in a field (cut to its width; a velocity above 129, which
// plays as none, becomes 129).
void cell_set_field(zarnow_cell* c, cell_field field, uint32_t value);
// value with hexadecimal digit `digit` (0 = most significant of `digits`)
// replaced by hex (0..15).
uint32_t with_hex_digit(uint32_t value, int digits, int digit, int hex);
// Whether the grid shows the field as empty: a zero note, velocity, module,
// controller or effect; a value of 0 in a cell without controller and
// effect.
bool cell_field_empty(const zarnow_cell& c, cell_field field);
bool cell_is_empty(const zarnow_cell& c);

// The note column's text (3 characters and a NUL): "C-4", "C#4", "===" (note
// off), "^^^" (all notes off), "~~~" (clean all modules), "---" (none), or
// "?" and two hexadecimal digits for a byte no cell should hold.
void cell_note_text(uint8_t note, char out[4]);
// A numeric field's text: its hexadecimal digits, or dots when it is empty.
void cell_field_text(const zarnow_cell& c, cell_field field, char* out, int size);
// The cell note of a key of the piano rows: semitone above C of octave; 0
// when it is out of the notes a cell holds.
uint8_t cell_note_of(int octave, int semitone);

// Block operations on n cells (a block of rows x tracks, row by row, where
// it matters). Each returns how many cells changed.
// Notes 1..127 up or down by semitones; a note that would leave the range
// stays as it is.
int block_transpose(zarnow_cell* cells, int64_t n, int semitones);
// Every cell with a note (1..127) or a velocity gets the velocity byte; 0
// takes the velocity away (the note then plays at full loudness).
int block_set_velocity(zarnow_cell* cells, int64_t n, int velocity);
// Every such cell's loudness (2v - 2, and 256 for a note without velocity)
// times percent / 100, to the nearest velocity byte 1..129.
int block_scale_velocity(zarnow_cell* cells, int64_t n, int percent);
// In each track of the block, the field of the lines between the first and
// the last goes in a straight line from the first's number to the last's
// (rounded to the nearest); a value also takes the first line's controller
// and effect where a line has neither. Needs at least 3 lines.
int block_interpolate(zarnow_cell* cells, int32_t lines, int32_t tracks, cell_field field);
// Each non-empty cell of source goes where target's is empty.
int block_mix(zarnow_cell* target, const zarnow_cell* source, int64_t n);
// The lines of the block move down by one (the last one drops out, the first
// is cleared), or up by one (the first drops out, the last is cleared).
void block_shift_down(zarnow_cell* cells, int32_t lines, int32_t tracks);
void block_shift_up(zarnow_cell* cells, int32_t lines, int32_t tracks);
