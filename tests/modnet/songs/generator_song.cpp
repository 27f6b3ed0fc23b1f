// SPDX-License-Identifier: MIT
// Test song with one Generator: a triangle at note 60 (frequency value
// 16726 = 535232 >> 5, 16726 / 16 = 1045.375 Hz) at full volume and global
// volume 256, held from line 0 to its note off on line 16 of a 32-line
// pattern. Without an envelope the voice stops at once on the note off.
#include "modnet/types.h"
#include "song/zarnow.h"
#include "song_maker.h"

namespace {

enum { VOLUME, TYPE, PANNING, ATTACK, RELEASE };

int build(zarnow_engine* e) {
    modnet_net* net = e->net;
    net->global_volume = 256;
    int m = modnet_add_synth(generator_handler, nullptr, 0, 384, 512, 0, net);
    modnet_make_link(0, m, net);
    song_set(net, m, VOLUME, 256);
    song_set(net, m, TYPE, 0);
    song_note(song_pattern(e, 32, 4), m, 0, 0, 60, 16);
    zarnow_sort_patterns(e);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return song_maker_main({"generator_song", build}, argc, argv); }
