// SPDX-License-Identifier: MIT
// The keys that write into the pattern grid: two rows of the computer
// keyboard played as a piano, as trackers do (Z S X D C V G B H N J M the
// current octave, Q 2 W 3 E R 5 T 6 Y 7 U I the next one), the note off and
// all notes off keys, and the hexadecimal digits of the numeric columns.
#pragma once
#include <cstdint>

constexpr int PATTERN_MIN_OCTAVE = 1;  // the octaves the note names count (C-1 is note 0)
constexpr int PATTERN_MAX_OCTAVE = 9;
constexpr int PATTERN_NOTE_OFF_KEY = '1';
constexpr int PATTERN_ALL_OFF_KEY = '`';

// Semitones above the C of the current octave that a piano key plays
// (0 .. 24), or -1 for a key that is no piano key.
int piano_semitone(int key);
// The digit a key types (0 .. 15), or -1.
int hex_digit_of(int key);
// The cell note a key writes in the note column at octave: a piano note,
// note off, all notes off; 0 for any other key or a note out of range.
uint8_t pattern_key_note(int key, int octave);
