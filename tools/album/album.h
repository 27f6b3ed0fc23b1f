// SPDX-License-Identifier: MIT
// The album composer: the score format (one track_score per song, written as
// readable tables in score.cpp) and the units that turn a score into a song
// through the engine's API (compose.cpp with harmony.cpp, melody.cpp and
// groove.cpp; instruments.cpp for the sounds), print its plan (plan.cpp) and
// draw the player's pictures (pictures.cpp).
#pragma once
#include <cstdint>

struct zarnow_engine;

// Scales as semitone steps from the key's root.
enum scale_kind { SCALE_MAJOR, SCALE_MINOR, SCALE_DORIAN, SCALE_HARMONIC_MINOR };

// What a part plays. Its `style` is one or more texts separated by spaces:
// the first is the part's own, and a text written "KINDS=TEXT" replaces it
// in the sections of those kinds (the letters of the section list, with 'a'
// for A'), so that B, the build-up or the climax can have patterns of their
// own. Every role reads a text in its own way:
//   BASS, PAD, ARP, DRUM: a pattern of 16, 32 or 64 steps (one, two or four
//   bars), repeated. Variants separated by ';' take turns block by block
//   (4 bars each). Fills follow after '|', shortest first: the last bar of
//   every 8 bars inside a section gets the first, the last bar of a section
//   the second, and the last bar before a build-up, a drop or the climax
//   (and of a build-up) the last one.
//     BASS:  'x' chord bass (the root, or the written inversion's bass),
//            'o' it an octave up, '5' the fifth above the root, '-' hold,
//            '.' off. The bass dips under every kick hit (see groove.cpp).
//     PAD:   'x' chord (all tones), '-' hold, '.' off
//     ARP:   '0'..'4' chord tone (3 = root an octave up, 4 = third above it);
//            'A' holds the root and arpeggiates it with effect 8 every line
//     DRUM:  'X' accent, 'x' hit, 'o' soft hit, 'g' ghost (on a Sampler also
//            a sample offset that skips the attack), '.' rest. A style "*"
//            is a crash: one accent on the first bar of every 8 of a section.
//            A noise snare or clap ('SND_GEN_SNARE') sounds a short triangle
//            body at the fifth of the key under every stroke.
//   LEAD: the track's hook drives it (see track_score); the part's text is
//     the rhythm (two bars, 'x' onset, '-' hold, '.' rest) of the B melody,
//     whose pitches come from the chords. A '/' in front glides between
//     notes (effect 3); a '~' slides up into phrase starts and falls off at
//     phrase ends (effects 1, 2). Saw and square leads play every note
//     twice, the second voice a little sharp; long notes of a tone in the
//     melody's register swing in a delayed vibrato, and where a lead gets
//     none (swung songs, bass-register leads) but its chain starts with a
//     Filter ("NAME Filter"), its long notes open that filter with an
//     Impulse that glides back at the filter's Response.
enum part_role { ROLE_BASS, ROLE_PAD, ROLE_LEAD, ROLE_ARP, ROLE_DRUM };

// Source presets; their controller settings live in instruments.cpp and the
// part's `settings` text overrides them.
enum sound_kind {
    SND_GEN_TRI,
    SND_GEN_SAW,
    SND_GEN_RECT,
    SND_GEN_DIRTY,
    SND_GEN_HAT,    // Generator noise, short
    SND_GEN_SNARE,  // Generator noise, longer, with a triangle body
    SND_FM_BASS,
    SND_FM_BELL,
    SND_FM_LEAD,
    SND_KICK,
    SND_ZZ_PAD,
    SND_ZZ_CHOIR,
    SND_ZZ_ORGAN,
    SND_SMP_BELL,
    SND_SMP_PIANO,
    SND_SMP_STRINGS,
    SND_SMP_SNARE,
};

constexpr int MAX_PARTS = 10;
constexpr int MAX_FX = 3;
constexpr int MAX_LANES = 6;
constexpr int MAX_PROGRESSIONS = 8;

struct part_score {
    char key;  // letter naming the part in the section list
    const char* name;  // module name shown in the network picture
    part_role role;
    sound_kind sound;
    int octave;  // register: octave of the part's lowest chord root (4 = middle C)
    const char* style;
    const char* settings;  // controller overrides, "Volume=90, Release=40"
    // Effect chain after the source, each "Type: Ctl=value, ...", type names as
    // the module types report them ("Echo", "Filter", "Vocal filter" ...).
    const char* fx[MAX_FX];
    int dry;  // 1: straight to the output, 0: through the track's bus chain
};

// Automation of one controller through the controller column: `target` is a
// module name, `ctl` its controller name, `values` one token per section (in
// section order): a number (set at the section start), "a>b" (a ramp over
// the section), "a/b" (a, and b over the last 8 lines of every 4 bars) or
// "=" (leave it). Values are in the controller's own units.
struct lane_score {
    const char* target;
    const char* ctl;
    const char* values;
};

// A chord progression and the section kinds it serves ("IA", "B", "a" for
// A'). Chords are scale degrees 1..7, one per bar, separated by spaces; two
// chords in a bar are joined by a comma ("4,5": half a bar each). After the
// degree: 'M' forces a major third, 'm' a minor one, 's' replaces the third
// by the fourth (a suspension), '2' by the second, '7' adds the seventh of
// the scale, and "/3" or "/5" puts the third or the fifth in the bass.
struct harmony_score {
    const char* kinds;
    const char* chords;
};

struct track_score {
    const char* file;   // name under data/
    const char* title;  // player font: A-Z, 0-9, space and ! # $ % ' , - . / :
    int bpm;
    int root;  // pitch class of the key, 0 = C
    scale_kind scale;
    // The progressions; a section takes the first whose kinds name it, and
    // the first one when none does.
    harmony_score harmony[MAX_PROGRESSIONS];
    // The hook: two bars of the lead, one character per step: a scale degree
    // of the lead's octave ('1' its tonic, '8' the octave, '9' the ninth, 'A'
    // 'B' 'C' the tenth to twelfth, '0' the seventh below), '-' hold, '.'
    // rest. The composer states it, answers it, sequences and varies it (see
    // melody.cpp); it is written over the first two bars of the A chords.
    const char* hook;
    // The rhythm of the answer's last bar (16 steps): its notes walk to the
    // tonic or, for an open answer, to another tone of the chord.
    const char* answer;
    // The climax: the highest note of the song (a degree character as in the
    // hook), reached by step in the climax section and nowhere else.
    char climax;
    // Sections in order, "I4:pk A16:pbkh+l ...": kind (I intro, A, A' varied A,
    // B, U build-up, D breakdown or drop, C climax, O outro), bars (a
    // multiple of 4), then optionally "^N" (the section in the key N
    // semitones up, "^NM" or "^Nm" in its major or minor) and, on the last
    // section with notes, its ending: '>' a fade with volume slides, '!' a
    // cold stop on the last bar's downbeat, '=' the tonic chord held through
    // the last bar, '~' the same after a ritardando over the section; then
    // the parts playing. Parts after a '+' join at the section's middle
    // 4-bar block (block blocks / 2: halfway through 8 or 16 bars, after 4
    // of 12, from the start of a 4-bar section). A last "T1" (tail, 1 to 4
    // bars) adds bars without notes, in which echoes and reverbs ring out.
    const char* sections;
    part_score parts[MAX_PARTS];
    const char* bus[MAX_FX];  // shared chain in front of the output
    lane_score lanes[MAX_LANES];
    int gvol;  // song global volume, 256 = unity (set by loudness measurement)
    int ritardando;  // bpm lost over the last section, via tempo effects
    // Shuffle: ticks of the even lines (the odd ones get 12 minus this), set
    // line by line with tempo effects; 0 keeps 6 ticks on every line.
    int swing;
    // Pads, arpeggios and the lead dip to this percentage of their velocity
    // under every kick hit and climb back (see compose.cpp); 0: only the
    // bass makes room for the kick.
    int pump;
    // The mix clip: the level (1/256 of full scale, inside the network, before
    // the global volume) above which the whole mix is clipped, set a little
    // under the mix's highest peak by measurement so that it takes at most a
    // fraction of a dB off the rarest crests; 0: none.
    int limit;
};

extern const track_score album_tracks[];
extern const int album_tracks_num;

// Builds the song of one track into a freshly initialised engine.
// 0 on success; non-zero after printing the reason.
int compose_track(const track_score& t, zarnow_engine* e);
// Prints the plan of every track as JSON (sections, keys, chords, parts and
// their roles) for the album's checks; 0 on success.
int print_plan(const char* path);

// Creates the source module of a part and its effect chain; returns the
// source's slot and the last module of the chain in *tail.
int add_part_modules(const part_score& p, int row, int rows, zarnow_engine* e, int* tail);
// Creates one effect from "Type: Ctl=value, ..." at (x, y) under a name;
// returns its slot or -1.
int add_effect(const char* text, const char* name, int x, int y, zarnow_engine* e);
// Applies "Ctl=value, ..." to module m (values in the controller's own units).
int apply_settings(int m, const char* text, zarnow_engine* e);
// The controller number of module m called name, or -1.
int find_ctl(int m, const char* name, zarnow_engine* e);
// Semitones a source type sounds below the written note (its relative note).
int sound_relative_note(sound_kind s);
// The highest note a lead of this sound may play (note 48 sounds C-4 on
// every source): bright saws and squares stay under about 1.4 kHz.
int sound_ceiling(sound_kind s);
// The module-type name of a sound ("Generator", "FM" ...).
const char* sound_type(sound_kind s);

// Writes back.jpg, glow.jpg, code0.jpg .. code2.jpg into dir; 0 on success.
int write_pictures(const char* dir);
