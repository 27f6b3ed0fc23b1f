// Test song with one Kicker: a triangle kick at note 36 (full-level pitch
// 535232 >> 7 = 4181, 261 Hz) on line 0 and again on line 16, Release 128
// so that each kick lasts about half a second, Vol. Add 512 so that its end
// stays loud enough to measure the falling pitch. With a second path it
// instead loads the first song and saves it again (the reload check);
// --wild writes it with out-of-range controller values (a loader fuzz seed).
#include <cstdio>
#include <cstring>

#include "modnet/types.h"
#include "song/zarnow.h"

namespace {

zarnow_engine g_engine;

enum { VOLUME, TYPE, PANNING, ATTACK, RELEASE, VOL_ADD, ENV_ACCEL, POLYPHONY, ANTICLICK };

void build(zarnow_engine* e) {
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

    int p = zarnow_new_pattern(32, 4, 0, 0, e);
    zarnow_pattern* pat = e->patterns[p];
    const uint8_t mod = static_cast<uint8_t>(m + 1);
    pat->data[0] = {37, 129, mod, 0, 0, 0};                        // note 36, velocity 256
    pat->data[16 * pat->data_channels] = {37, 129, mod, 0, 0, 0};  // the second kick
    zarnow_sort_patterns(e);
}

// Controller values no range allows, as a damaged file could carry them (the
// loader stores them unchecked): a loader fuzz seed.
void make_wild(zarnow_engine* e) {
    const int32_t wild[9] = {100000, 7, -300, -1, 70000, 5000, -5000, 99, 3};
    for (int c = 0; c < 9; c++) *e->net->modules[1].ctls[c].value = wild[c];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr,
                     "usage: kicker_song OUT.zarnow | kicker_song SONG RESAVED.zarnow | kicker_song --wild OUT.zarnow\n");
        return 1;
    }
    zarnow_engine_init(0, &g_engine);
    const bool wild = argc == 3 && std::strcmp(argv[1], "--wild") == 0;
    if (argc == 3 && !wild) {
        zarnow_load_song(argv[1], &g_engine);
    } else {
        build(&g_engine);
        if (wild) make_wild(&g_engine);
    }
    const char* out = argv[argc - 1];
    zarnow_save_song(out, &g_engine);
    zarnow_engine_close(&g_engine);
    std::FILE* f = std::fopen(out, "rb");
    if (!f) {
        std::fprintf(stderr, "kicker_song: %s was not written\n", out);
        return 1;
    }
    std::fclose(f);
    return 0;
}
