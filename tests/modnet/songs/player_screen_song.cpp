// Test song for the player's screen checks: the output module and two
// Generators at fixed, uneven positions (so that centring the network moves
// it), both playing a held square wave for the whole 256-line pattern (about
// 30.7 s at 0.12 s per line): its level stays at the wave's amplitude, so both
// boxes stay lit at full height.
//   OUT (700, 400)   Generator (300, 600) note 48   Generator2 (600, 250) note 55
#include <cstdio>

#include "modnet/types.h"
#include "song/zarnow.h"

namespace {

zarnow_engine g_engine;  // big: not on the stack

enum { VOLUME, TYPE };
constexpr int kLines = 256;

int add_tone(modnet_net* net, int x, int y) {
    int m = modnet_add_synth(generator_handler, nullptr, 0, x, y, 0, net);
    if (m < 0) return -1;
    modnet_make_link(0, m, net);
    *net->modules[m].ctls[VOLUME].value = 96;
    *net->modules[m].ctls[TYPE].value = 2;  // rect
    return m;
}

int build(zarnow_engine* e) {
    modnet_net* net = e->net;
    net->global_volume = 256;
    net->modules[0].x = 700;
    net->modules[0].y = 400;
    int a = add_tone(net, 300, 600);
    int b = add_tone(net, 600, 250);
    int p = zarnow_new_pattern(kLines, 4, 0, 0, e);
    if (a < 0 || b < 0 || p < 0) return 1;
    zarnow_pattern* pat = e->patterns[p];
    pat->data[0] = {49, 129, static_cast<uint8_t>(a + 1), 0, 0, 0};  // note 48
    pat->data[1] = {56, 129, static_cast<uint8_t>(b + 1), 0, 0, 0};  // note 55
    zarnow_sort_patterns(e);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: player_screen_song OUT.zarnow\n");
        return 1;
    }
    zarnow_engine_init(0, &g_engine);
    int failed = build(&g_engine);
    if (!failed) zarnow_save_song(argv[1], &g_engine);
    zarnow_engine_close(&g_engine);
    std::FILE* f = failed ? nullptr : std::fopen(argv[1], "rb");
    if (!f) {
        std::fprintf(stderr, "player_screen_song: %s was not written\n", argv[1]);
        return 1;
    }
    std::fclose(f);
    return 0;
}
