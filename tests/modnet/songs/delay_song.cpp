// SPDX-License-Identifier: MIT
// Delay test song: a noise burst of one tick (882 frames at speed 1) into a
// Delay with its default times (344 and 430 frames) and the dry part off.
#include "fx_song.h"

namespace {
enum { DRY, WET };
}

int fx_song_build(zarnow_engine* e, const char*) {
    modnet_net* net = e->net;
    e->speed = 1;
    zarnow_pattern* p = song_pattern(e, 8, 1);
    int g = fx_song_generator(net, FX_WAVE_NOISE);
    int fx = fx_song_effect(net, delay_handler, g);
    song_set(net, fx, DRY, 0);
    song_note(p, g, 0, 0, 60, 1);
    return 0;
}
