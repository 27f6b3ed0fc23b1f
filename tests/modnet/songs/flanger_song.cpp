// SPDX-License-Identifier: MIT
// Flanger test song: 4 s of noise into a Flanger whose delay swings widely
// (Delay 500, Vibrato power 256, one vibrato cycle per 1.28 s) with equal dry
// and wet levels, so that the comb notches of the mix move.
#include "fx_song.h"

namespace {
enum { DRY, WET, FEEDBACK, DELAY, RESPONSE, VIB_SPEED, VIB_POWER };
}

int fx_song_build(zarnow_engine* e, const char*) {
    modnet_net* net = e->net;
    zarnow_pattern* p = song_pattern(e, 34, 1);
    int g = fx_song_generator(net, FX_WAVE_NOISE);
    int fx = fx_song_effect(net, flanger_handler, g);
    song_set(net, fx, WET, 256);
    song_set(net, fx, DELAY, 500);
    song_set(net, fx, RESPONSE, 64);
    song_set(net, fx, VIB_SPEED, 16);
    song_set(net, fx, VIB_POWER, 256);
    song_note(p, g, 0, 0, 60, -1);
    return 0;
}
