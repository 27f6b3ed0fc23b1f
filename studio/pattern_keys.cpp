// SPDX-License-Identifier: MIT
// Key to note and key to digit.
#include "studio/pattern_keys.h"

#include "song/zarnow.h"
#include "studio/cell_edit.h"

namespace {

// Each row from C upwards; the sharps sit on the row above the naturals.
constexpr char kLower[] = "zsxdcvgbhnjm";
constexpr char kUpper[] = "q2w3er5t6y7ui";

}  // namespace

int piano_semitone(int key) {
    for (int i = 0; kLower[i]; i++)
        if (key == kLower[i]) return i;
    for (int i = 0; kUpper[i]; i++)
        if (key == kUpper[i]) return 12 + i;
    return -1;
}

int hex_digit_of(int key) {
    if (key >= '0' && key <= '9') return key - '0';
    if (key >= 'a' && key <= 'f') return key - 'a' + 10;
    return -1;
}

uint8_t pattern_key_note(int key, int octave) {
    if (key == PATTERN_NOTE_OFF_KEY) return ZARNOW_NOTE_OFF;
    if (key == PATTERN_ALL_OFF_KEY) return ZARNOW_ALL_NOTES_OFF;
    int semitone = piano_semitone(key);
    return semitone < 0 ? 0 : cell_note_of(octave, semitone);
}
