// Test song with one ZuzevavIvuve voice whose wavetable holds three narrow
// harmonics (1000, 3000 and 5000 Hz, falling volumes), played at note 77 for
// 24 lines of a 32-line pattern. With a second path it instead loads the
// first song and saves it again (the reload check).
#include <cstdio>
#include <cstring>

#include "modnet/types.h"
#include "song/zarnow.h"

namespace {

zarnow_engine g_engine;

enum { VOLUME, PANNING, ATTACK, RELEASE, POLYPHONY, MODE, SUSTAIN, SAMPLE_SIZE };

void build(zarnow_engine* e) {
    modnet_net* net = e->net;
    int m = modnet_add_synth(zuzevav_handler, nullptr, 0, 384, 512, 0, net);
    modnet_make_link(0, m, net);
    net->global_volume = 128;
    *net->modules[m].ctls[VOLUME].value = 200;
    *net->modules[m].ctls[ATTACK].value = 2;
    *net->modules[m].ctls[RELEASE].value = 16;
    *net->modules[m].ctls[SAMPLE_SIZE].value = 1;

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

    int p = zarnow_new_pattern(32, 4, 0, 0, e);
    zarnow_pattern* pat = e->patterns[p];
    pat->data[0] = {78, 129, static_cast<uint8_t>(m + 1), 0, 0, 0};                 // note 77, velocity 256
    pat->data[24 * pat->data_channels] = {128, 0, static_cast<uint8_t>(m + 1), 0, 0, 0};  // note off
    zarnow_sort_patterns(e);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: zuzevav_song OUT.zarnow | zuzevav_song SONG RESAVED.zarnow\n");
        return 1;
    }
    zarnow_engine_init(0, &g_engine);
    if (argc == 3) zarnow_load_song(argv[1], &g_engine);
    else build(&g_engine);
    const char* out = argv[argc - 1];
    zarnow_save_song(out, &g_engine);
    zarnow_engine_close(&g_engine);
    std::FILE* f = std::fopen(out, "rb");
    if (!f) {
        std::fprintf(stderr, "zuzevav_song: %s was not written\n", out);
        return 1;
    }
    std::fclose(f);
    return 0;
}
