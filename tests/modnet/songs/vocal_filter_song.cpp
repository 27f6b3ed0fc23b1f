// SPDX-License-Identifier: MIT
// Vocal filter test song: 3 s of noise into a Vocal filter of character 0
// with the vowel a (formants at 800 and 1150 Hz first), or i with the
// variant "i" (270 and 2140 Hz first).
#include "fx_song.h"

namespace {
enum { VOLUME, BANDWIDTH, AMP_ADD, FORMANTS, VOWEL };
}

int fx_song_build(zarnow_engine* e, const char* variant) {
    const bool vowel_i = std::strcmp(variant, "i") == 0;
    if (!vowel_i && *variant) return 1;
    modnet_net* net = e->net;
    zarnow_pattern* p = song_pattern(e, 25, 1);
    int g = fx_song_generator(net, FX_WAVE_NOISE);
    int fx = fx_song_effect(net, vocal_filter_handler, g);
    song_set(net, fx, VOWEL, vowel_i ? 128 : 0);
    song_note(p, g, 0, 0, 60, -1);
    return 0;
}
