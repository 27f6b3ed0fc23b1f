// SPDX-License-Identifier: MIT
// Test song with one FM voice: note 60 held for 24 lines of a 32-line
// pattern, a gentle modulation at four times the carrier frequency so that
// the spectrum shows the carrier and its sidebands. With a second path it
// instead loads the first song and saves it again (the reload check).
#include "modnet/types.h"
#include "song/zarnow.h"
#include "song_maker.h"

namespace {

enum { C_VOLUME, M_VOLUME, PANNING, C_FREQ_MUL, M_FREQ_MUL, M_FEEDBACK, C_ATTACK, C_DECAY, C_SUSTAIN, C_RELEASE,
       M_ATTACK, M_DECAY, M_SUSTAIN, M_RELEASE };

int build(zarnow_engine* e) {
    modnet_net* net = e->net;
    int m = modnet_add_synth(fm_handler, nullptr, 0, 384, 512, 0, net);
    modnet_make_link(0, m, net);
    net->global_volume = 128;
    const struct {
        int ctl;
        int32_t value;
    } settings[] = {
        {C_VOLUME, 200}, {M_VOLUME, 8}, {C_FREQ_MUL, 1}, {M_FREQ_MUL, 4}, {C_ATTACK, 2}, {C_DECAY, 2},
        {C_SUSTAIN, 256}, {C_RELEASE, 16}, {M_ATTACK, 2}, {M_DECAY, 2}, {M_SUSTAIN, 256}, {M_RELEASE, 16},
    };
    for (const auto& s : settings) *net->modules[m].ctls[s.ctl].value = s.value;

    song_note(song_pattern(e, 32, 4), m, 0, 0, 60, 24);
    zarnow_sort_patterns(e);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return song_maker_main({"fm_song", build, true}, argc, argv); }
