// SPDX-License-Identifier: MIT
// Test song for the player's screen checks: the output module and two
// Generators at fixed, uneven positions (so that centring the network moves
// it), both playing a held square wave for the whole 256-line pattern (about
// 30.7 s at 0.12 s per line): its level stays at the wave's amplitude, so both
// boxes stay lit at full height.
//   OUT (700, 400)   Generator (300, 600) note 48   Generator2 (600, 250) note 55
#include "modnet/types.h"
#include "song/zarnow.h"
#include "song_maker.h"

namespace {

enum { VOLUME, TYPE };
constexpr int kLines = 256;

int add_tone(modnet_net* net, int x, int y) {
    int m = modnet_add_synth(generator_handler, nullptr, 0, x, y, 0, net);
    if (m < 0) return -1;
    modnet_make_link(0, m, net);
    song_set(net, m, VOLUME, 96);
    song_set(net, m, TYPE, 2);  // rect
    return m;
}

int build(zarnow_engine* e) {
    modnet_net* net = e->net;
    net->global_volume = 256;
    net->modules[0].x = 700;
    net->modules[0].y = 400;
    int a = add_tone(net, 300, 600);
    int b = add_tone(net, 600, 250);
    zarnow_pattern* pat = song_pattern(e, kLines, 4);
    if (a < 0 || b < 0 || !pat) return 1;
    song_note(pat, a, 0, 0, 48, -1);
    song_note(pat, b, 1, 0, 55, -1);
    zarnow_sort_patterns(e);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return song_maker_main({"player_screen_song", build}, argc, argv); }
