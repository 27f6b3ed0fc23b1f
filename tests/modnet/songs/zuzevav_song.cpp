// SPDX-License-Identifier: MIT
// Test song with one ZuzevavIvuve voice whose wavetable holds three narrow
// harmonics (1000, 3000 and 5000 Hz, falling volumes), played at note 77 for
// 24 lines of a 32-line pattern. With a second path it instead loads the
// first song and saves it again (the reload check).
#include <cstring>

#include "modnet/types.h"
#include "song/zarnow.h"
#include "song_maker.h"

namespace {

enum { VOLUME, PANNING, ATTACK, RELEASE, POLYPHONY, MODE, SUSTAIN, SAMPLE_SIZE };

int build(zarnow_engine* e) {
    modnet_net* net = e->net;
    int m = modnet_add_synth(zuzevav_handler, nullptr, 0, 384, 512, 0, net);
    modnet_make_link(0, m, net);
    net->global_volume = 128;
    song_set(net, m, VOLUME, 200);
    song_set(net, m, ATTACK, 2);
    song_set(net, m, RELEASE, 16);
    song_set(net, m, SAMPLE_SIZE, 1);

    const struct {
        uint16_t freq;
        uint8_t volume, width, type;
    } harmonics[] = {{1000, 255, 3, 0}, {3000, 180, 3, 0}, {5000, 120, 3, 1}};
    int h = 0;
    for (const auto& x : harmonics) {
        std::memcpy(static_cast<uint8_t*>(modnet_get_chunk(m, 0, net)) + 2 * h, &x.freq, 2);
        static_cast<uint8_t*>(modnet_get_chunk(m, 1, net))[h] = x.volume;
        static_cast<uint8_t*>(modnet_get_chunk(m, 2, net))[h] = x.width;
        static_cast<uint8_t*>(modnet_get_chunk(m, 3, net))[h] = x.type;
        h++;
    }

    song_note(song_pattern(e, 32, 4), m, 0, 0, 77, 24);
    zarnow_sort_patterns(e);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return song_maker_main({"zuzevav_song", build, true}, argc, argv); }
