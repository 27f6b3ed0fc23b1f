// SPDX-License-Identifier: MIT
// Echo test song: a noise burst of one tick (882 frames at speed 1) into an
// Echo with Delay 64 (a quarter second), Feedback 128, Wet 128 and Stereo on,
// followed by 63 silent lines for the echoes.
#include "fx_song.h"

namespace {
enum { DRY, WET, FEEDBACK, DELAY, STEREO };
}

int fx_song_build(zarnow_engine* e, const char*) {
    modnet_net* net = e->net;
    e->speed = 1;
    zarnow_pattern* p = song_pattern(e, 64, 1);
    int g = fx_song_generator(net, FX_WAVE_NOISE);
    int fx = fx_song_effect(net, echo_handler, g);
    song_set(net, fx, DELAY, 64);
    song_note(p, g, 0, 0, 60, 1);
    return 0;
}
