// SPDX-License-Identifier: MIT
// Reading the parts' style texts: the text a section kind plays, the bar a
// step falls in (a variant or a fill), the velocity of a drum character and
// where the kick hits, for the bass to make room for it.
#pragma once
#include "tools/album/music.h"

// A piece of a style: n characters from s.
struct style_text {
    const char* s;
    int n;
};

// The text of `style` for a section kind: the "KINDS=TEXT" token that names
// the kind, else the first token.
style_text style_for(const char* style, char kind);

// Which fill a bar gets: none, or the first, second or last one written.
enum fill_kind { FILL_NONE = -1, FILL_SHORT = 0, FILL_SECTION = 1, FILL_LONG = 2 };

// The fill for bar `bar` of section s (next: the kind of the section after
// it, 0 at the end): the last bar of every 8 inside a section gets a short
// one, the section's last bar the section's one, and the last bar before a
// build-up, a drop or the climax (and the build-up's own last bar) the long
// one.
fill_kind fill_at(const section& s, int bar, char next);

// The text of one bar: a fill (16 steps) or a variant (16, 32 or 64 steps)
// whose characters run over the block.
struct bar_text {
    const char* s;
    int n;
    bool fill;
    int offset;  // step of this bar in the variant's text
    char at(int step) const { return n ? s[(offset + step) % n] : '.'; }
    bool has(char k) const;
};

// The text bar `bar` of section s plays: the fill `fill` asks for (the
// last one written where fewer are), else the variant whose turn the bar's
// block has; the turns start one further on in every section, so that a
// section repeated later does not repeat its blocks.
bar_text style_bar(style_text st, const section& s, int bar, fill_kind fill);

// Velocities of the drum characters: accent, hit, soft hit, ghost.
constexpr int DRUM_ACCENT = 256, DRUM_HIT = 208, DRUM_SOFT = 144, DRUM_GHOST = 88;
// The velocity of drum character k (0 for a rest).
int drum_velocity(char k);
