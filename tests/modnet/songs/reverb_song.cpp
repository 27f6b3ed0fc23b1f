// SPDX-License-Identifier: MIT
// Reverb test song: a noise burst of 0.2 s (10 ticks at speed 1) into a
// Reverb with the dry part off and full wet level, then 5 s of silence for
// the tail. Variant "freeze" turns Freeze on.
#include "fx_song.h"

namespace {
enum { DRY, WET, FEEDBACK, DAMP, WIDTH, FREEZE };
}

int fx_song_build(zarnow_engine* e, const char* variant) {
    const bool freeze = std::strcmp(variant, "freeze") == 0;
    if (!freeze && *variant) return 1;
    modnet_net* net = e->net;
    e->speed = 1;
    zarnow_pattern* p = song_pattern(e, 260, 1);
    int g = fx_song_generator(net, FX_WAVE_NOISE);
    int fx = fx_song_effect(net, reverb_handler, g);
    song_set(net, fx, DRY, 0);
    song_set(net, fx, WET, 256);
    song_set(net, fx, FREEZE, freeze ? 1 : 0);
    song_note(p, g, 0, 0, 60, 10);
    return 0;
}
