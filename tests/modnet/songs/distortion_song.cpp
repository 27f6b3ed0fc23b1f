// SPDX-License-Identifier: MIT
// Distortion test song: a full-scale 110 Hz saw for 16 lines into a
// Distortion at unity volume, no clipping, reduced to the number of bits
// given as the variant (3 by default).
#include <cstdlib>

#include "fx_song.h"

namespace {
enum { VOLUME, TYPE, POWER, BITRATE };
}

int fx_song_build(zarnow_engine* e, const char* variant) {
    const int bits = *variant ? std::atoi(variant) : 3;
    if (bits < 1 || bits > 16) return 1;
    modnet_net* net = e->net;
    zarnow_pattern* p = song_pattern(e, 16, 1);
    int g = fx_song_generator(net, FX_WAVE_SAW);
    int fx = fx_song_effect(net, distortion_handler, g);
    song_set(net, fx, VOLUME, 128);
    song_set(net, fx, BITRATE, bits);
    song_note(p, g, 0, 0, 45, -1);
    return 0;
}
