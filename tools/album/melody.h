// SPDX-License-Identifier: MIT
// The lead's melody: the track's hook stated, answered, sequenced and varied
// block by block, a contrasting B melody, and one planned climax.
#pragma once
#include "tools/album/music.h"

// A note of a melody: its step (from the start of the phrase or block), its
// length in steps and its scale degree (0 = the lead's tonic, 7 its octave).
struct mnote {
    int step, len, deg;
};

constexpr int MAX_PHRASE_NOTES = 64;

struct phrase {
    mnote n[MAX_PHRASE_NOTES];
    int count;
};

// What the lead is made from: the track's hook (two bars), the rhythm of the
// answer's last bar, the rhythm of the B melody (two bars), the climax and
// the lowest degree the lead may take, and the degree of the chord the hook
// is written over (the first chord of the A progression).
struct lead_source {
    phrase hook, answer, b_rhythm;
    int climax, floor, home;
};

// Reads the lead's material from the track: the hook, the answer's rhythm,
// the B rhythm from the lead part's text, the climax; the home chord from
// the form's first A section. 0 on success, else prints why and returns 1.
int parse_lead(const track_score& t, const part_score& lead, const track_form& f, lead_source* out);

// Reads a hook ("5-3.4..." degree characters, '-' hold, '.' rest) or, with
// rhythm_only, a rhythm ('x' onsets) into *out; false when a character is
// not part of the notation.
bool parse_melody(const char* text, bool rhythm_only, phrase* out);
// The scale degree of a hook character, or -100 when it is none.
int hook_degree(char c);

// The lead's notes for block `block` of section s (steps within the block);
// returns the count. Degrees are in the section's key; none reaches the
// climax except the climax phrase's one note.
int lead_block_notes(const lead_source& src, const section& s, int block, phrase* out);

// Semitones above the key root of degree deg sounding over chord c: a scale
// tone that the chord alters (the raised seventh of a major V in minor,
// a borrowed third) takes the chord's tone.
int melody_semitone(int deg, const chord& c, scale_kind sc);
