// SPDX-License-Identifier: MIT
// The composer's own vocabulary, shared by its units: keys, chords and
// progressions (harmony.cpp), the song's sections (compose.cpp), the lead's
// phrases (melody.cpp) and the drums' and bass's timing (groove.cpp).
//
// Time is counted in steps, sixteen to a bar (one pattern line each); a
// section is made of 4-bar blocks, and every part writes one 64-line
// pattern per block. Pitches are counted two ways: semitones above the
// key's root (chord tones), and scale degrees, 0 for the root, 7 for its
// octave, negative below it (melodies); degree_semitone turns one into the
// other in a given scale.
#pragma once
#include "tools/album/album.h"

constexpr int STEPS = 16;  // lines per bar: four per beat at 6 ticks per line
constexpr int HALF_BAR = STEPS / 2;
constexpr int BLOCK_BARS = 4;
constexpr int BLOCK_LINES = BLOCK_BARS * STEPS;
constexpr int MAX_SECTIONS = 16;
// The song opens with one line of a single tick and no notes: a Filter
// glides from its start values to its settings in its first 5 ms, which a
// note already sounding through it would carry as a step.
constexpr int PREROLL_LINES = 1;
constexpr int MAX_PROGRESSION_BARS = 16;

struct key_sig {
    int root;  // pitch class, 0 = C
    scale_kind scale;
};

// Semitones of scale degree `degree` (0 = root, may be negative or beyond 6).
int degree_semitone(int degree, scale_kind sc);
// The scale's name as the plan prints it ("major", "minor" ...).
const char* scale_name(scale_kind sc);

struct chord {
    int degree;  // 0-based scale degree of the root
    int tones[4];  // semitones above the key root: root, third (or sus), fifth, seventh
    int tone_degrees[4];  // scale degree of each tone, to place a melody note on it
    int count;
    int bass;  // index of the tone in the bass: 0 root, 1 third, 2 fifth
    char text[12];  // the token as written
};

// One chord per half bar, the bars of a progression in order.
struct progression {
    chord half[2 * MAX_PROGRESSION_BARS];
    int bars;
    const char* text;
};

// Parses one progression; 0 on success, else prints why and returns 1.
int parse_progression(const char* text, scale_kind sc, progression* out);
// The index of the tone of chord c on the pitch class of `semitone` (above
// the key root), or -1 when the chord has none there.
int chord_tone_index(const chord& c, int semitone);

enum ending_kind { END_NONE, END_FADE, END_COLD, END_HELD, END_RITARDANDO };

struct section {
    char kind;  // 'I', 'A', 'a' (A'), 'B', 'U', 'D', 'C', 'O', 'T' (tail)
    int bars, first_bar, index;
    int occurrence;  // sections of the same kind before this one
    key_sig key;
    int shift;  // semitones above the song's key
    ending_kind ending;
    char parts[MAX_PARTS + 1];
    char join[MAX_PARTS + 1];  // parts that join halfway through
    const progression* prog;
};

// A track's form: its sections, each with the progression it plays (parsed
// in the section's scale), and the last section with notes.
struct track_form {
    section sections[MAX_SECTIONS];
    progression progs[MAX_SECTIONS];
    int count, last_played;
};

// Reads the sections and progressions of a track; 0 on success, else prints
// why and returns 1.
int parse_form(const track_score& t, track_form* f);

// The chord at a step of a section (steps from the section's start); the
// progression repeats over the section.
const chord& chord_at(const section& s, int step);
// Whether a section has the beat: a kick or a snare plays in it.
bool has_part(const section& s, char key);
