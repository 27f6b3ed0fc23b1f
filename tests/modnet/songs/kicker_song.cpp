// SPDX-License-Identifier: MIT
// Test song with one Kicker: a triangle kick at note 36 (full-level pitch
// 535232 >> 7 = 4181, 261 Hz) on line 0 and again on line 16, Release 128
// so that each kick lasts about half a second, Vol. Add 512 so that its end
// stays loud enough to measure the falling pitch. With a second path it
// instead loads the first song and saves it again (the reload check);
// --wild writes it with out-of-range controller values (a loader fuzz seed).
#include "modnet/types.h"
#include "song/zarnow.h"
#include "song_maker.h"

namespace {

enum { VOLUME, TYPE, PANNING, ATTACK, RELEASE, VOL_ADD, ENV_ACCEL, POLYPHONY, ANTICLICK };

int build(zarnow_engine* e) {
    modnet_net* net = e->net;
    net->global_volume = 256;
    int m = modnet_add_synth(kicker_handler, nullptr, 0, 384, 512, 0, net);
    modnet_make_link(0, m, net);
    const struct {
        int ctl;
        int32_t value;
    } settings[] = {
        {VOLUME, 200}, {RELEASE, 128}, {VOL_ADD, 512}, {ANTICLICK, 1}, {POLYPHONY, 2},
    };
    for (const auto& s : settings) *net->modules[m].ctls[s.ctl].value = s.value;

    zarnow_pattern* pat = song_pattern(e, 32, 4);
    song_note(pat, m, 0, 0, 36, -1);
    song_note(pat, m, 0, 16, 36, -1);  // the second kick
    zarnow_sort_patterns(e);
    return 0;
}

// Controller values no range allows, as a damaged file could carry them (the
// loader stores them unchecked): a loader fuzz seed.
void make_wild(zarnow_engine* e) {
    const int32_t wild[9] = {100000, 7, -300, -1, 70000, 5000, -5000, 99, 3};
    for (int c = 0; c < 9; c++) *e->net->modules[1].ctls[c].value = wild[c];
}

}  // namespace

int main(int argc, char** argv) {
    return song_maker_main({"kicker_song", build, true, "--wild", make_wild}, argc, argv);
}
