// The album composer: the score format (one track_score per song, written as
// readable tables in score.cpp) and the units that turn a score into a song
// through the engine's API (compose.cpp, instruments.cpp) and draw the
// player's pictures (pictures.cpp).
#pragma once
#include <cstdint>

struct zarnow_engine;

// Scales as semitone steps from the key's root.
enum scale_kind { SCALE_MAJOR, SCALE_MINOR, SCALE_DORIAN, SCALE_HARMONIC_MINOR };

// What a part plays; every role reads its `style` text in its own way:
//   BASS, PAD, ARP, DRUM: a pattern of 16, 32 or 64 steps (one, two or four
//   bars), repeated. Variants separated by ';' take turns block by block
//   (4 bars each); a bar after '|' replaces the last bar of every 8 bars and
//   of each section, for fills.
//     BASS:  'x' chord root, 'o' root an octave up, '5' fifth, '-' hold, '.' off
//     PAD:   'x' chord (all tones), '-' hold, '.' off
//     ARP:   '0'..'4' chord tone (3 = root an octave up, 4 = third above it);
//            'A' holds the root and arpeggiates it with effect 8 every line
//     DRUM:  'x' hit, 'o' soft hit, 'g' ghost (sample offset, Sampler only), '.' rest
//   LEAD: two bars of rhythm ('x' onset, '-' hold, '.' rest); the pitches
//     come from the scale and the chords (strong steps on chord tones).
//     A '/' in front of the text glides between notes (effect 3); a '~'
//     slides up into phrase starts and falls off at phrase ends (effects 1, 2).
// A part's `alt` text, when given, replaces its style in the varied A'
// sections.
enum part_role { ROLE_BASS, ROLE_PAD, ROLE_LEAD, ROLE_ARP, ROLE_DRUM };

// Source presets; their controller settings live in instruments.cpp and the
// part's `settings` text overrides them.
enum sound_kind {
    SND_GEN_TRI,
    SND_GEN_SAW,
    SND_GEN_RECT,
    SND_GEN_DIRTY,
    SND_GEN_HAT,    // Generator noise, short
    SND_GEN_SNARE,  // Generator noise, longer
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

constexpr int MAX_PARTS = 8;
constexpr int MAX_FX = 3;
constexpr int MAX_LANES = 6;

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
    const char* alt;  // style in A' sections, or none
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

struct track_score {
    const char* file;   // name under data/
    const char* title;  // player font: A-Z, 0-9, space and ! # $ % ' , - . / :
    int bpm;
    int root;  // pitch class of the key, 0 = C
    scale_kind scale;
    // Chords, one per bar, as scale degrees 1..7 (the triad on that degree of
    // the scale); a suffix 'M' forces a major third, 'm' a minor one, '7' adds
    // the seventh. `chords_b` is used in B sections and breakdowns.
    const char* chords;
    const char* chords_b;
    // Sections in order, "I4:pk A8:bpkh+l ...": kind (I intro, A, A' varied A,
    // B, D breakdown, O outro), bars (a multiple of 4), the parts playing;
    // parts after a '+' join at the section's middle 4-bar block (block
    // blocks / 2: halfway through 8 or 16 bars, after 4 of 12, from the
    // start of a 4-bar section). An 'O' section
    // with '>' after the bars ("O8>:p") fades out to silence with volume
    // slides; "O8<" also ends on a major chord of the root. A last "T1"
    // (tail, 1 to 4 bars) adds bars without notes, in which echoes and
    // reverbs ring out.
    const char* sections;
    part_score parts[MAX_PARTS];
    const char* bus[MAX_FX];  // shared chain in front of the output
    lane_score lanes[MAX_LANES];
    int seed;  // melody generator seed
    int gvol;  // song global volume, 256 = unity (set by loudness measurement)
    int ritardando;  // bpm lost over the last section, via tempo effects
    // Shuffle: ticks of the even lines (the odd ones get 12 minus this), set
    // line by line with tempo effects; 0 keeps 6 ticks on every line.
    int swing;
};

extern const track_score album_tracks[];
extern const int album_tracks_num;

// Builds the song of one track into a freshly initialised engine.
// 0 on success; non-zero after printing the reason.
int compose_track(const track_score& t, zarnow_engine* e);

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

// Writes back.jpg, glow.jpg, code0.jpg .. code2.jpg into dir; 0 on success.
int write_pictures(const char* dir);
