// SPDX-License-Identifier: MIT
// Filter test song: two triangle Generators, one panned hard left into a
// low-pass Filter, one hard right into a high-pass Filter, both at a 1000 Hz
// cut-off; each plays a 110 Hz tone (lines 0-15), then a 4186 Hz tone
// (lines 16-31).
#include "fx_song.h"

namespace {
enum { VOLUME, FREQ, RESONANCE, TYPE };
}

int fx_song_build(zarnow_engine* e, const char*) {
    modnet_net* net = e->net;
    zarnow_pattern* p = song_pattern(e, 36, 2);
    for (int side = 0; side < 2; side++) {
        int g = fx_song_generator(net, FX_WAVE_TRIANGLE, side == 0 ? 0 : 256);
        int f = fx_song_effect(net, filter_handler, g);
        song_set(net, f, TYPE, side == 0 ? 0 : 1);
        song_set(net, f, FREQ, 1000);
        song_note(p, g, side, 0, 21, -1);
        song_note(p, g, side, 16, 84, 32);
    }
    return 0;
}
