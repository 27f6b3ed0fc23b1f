// SPDX-License-Identifier: MIT
// LFO test song: a steady 440 Hz triangle for 3 s into an LFO at 4 Hz, full
// depth, sine shape; tremolo by default, auto-pan with the variant "pan".
#include "fx_song.h"

namespace {
enum { VOLUME, TYPE };
}

int fx_song_build(zarnow_engine* e, const char* variant) {
    const bool pan = std::strcmp(variant, "pan") == 0;
    if (!pan && *variant) return 1;
    modnet_net* net = e->net;
    zarnow_pattern* p = song_pattern(e, 25, 1);
    int g = fx_song_generator(net, FX_WAVE_TRIANGLE);
    int fx = fx_song_effect(net, lfo_handler, g);
    song_set(net, fx, TYPE, pan ? 1 : 0);
    song_note(p, g, 0, 0, 69, -1);
    return 0;
}
