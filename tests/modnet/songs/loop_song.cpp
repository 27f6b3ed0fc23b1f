// SPDX-License-Identifier: MIT
// Loop test song: a triangle Generator plays a different note on every line
// (24 lines) into a Loop of one line (Delay 128) repeated twice, so that the
// output is line 0 three times, line 3 three times, and so on.
#include "fx_song.h"

namespace {
enum { VOLUME, DELAY, STEREO, REPEATS };
}

int fx_song_build(zarnow_engine* e, const char*) {
    modnet_net* net = e->net;
    zarnow_pattern* p = song_pattern(e, 24, 1);
    int g = fx_song_generator(net, FX_WAVE_TRIANGLE);
    int fx = fx_song_effect(net, loop_handler, g);
    song_set(net, fx, DELAY, 128);
    song_set(net, fx, REPEATS, 2);
    for (int line = 0; line < 24; line++) song_note(p, g, 0, line, 50 + line, -1);
    return 0;
}
