// Test song with one Generator: a triangle at note 60 (frequency value
// 16726 = 535232 >> 5, 16726 / 16 = 1045.375 Hz) at full volume and global
// volume 256, held from line 0 to its note off on line 16 of a 32-line
// pattern. Without an envelope the voice stops at once on the note off.
#include <cstdio>

#include "modnet/types.h"
#include "song/zarnow.h"

namespace {

zarnow_engine g_engine;  // big: not on the stack

enum { VOLUME, TYPE, PANNING, ATTACK, RELEASE };

void build(zarnow_engine* e) {
    modnet_net* net = e->net;
    net->global_volume = 256;
    int m = modnet_add_synth(generator_handler, nullptr, 0, 384, 512, 0, net);
    modnet_make_link(0, m, net);
    *net->modules[m].ctls[VOLUME].value = 256;
    *net->modules[m].ctls[TYPE].value = 0;
    int p = zarnow_new_pattern(32, 4, 0, 0, e);
    zarnow_pattern* pat = e->patterns[p];
    const uint8_t mod = static_cast<uint8_t>(m + 1);
    pat->data[0] = {61, 129, mod, 0, 0, 0};                      // note 60, full velocity
    pat->data[16 * pat->data_channels] = {128, 0, mod, 0, 0, 0};  // note off
    zarnow_sort_patterns(e);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: generator_song OUT.zarnow\n");
        return 1;
    }
    zarnow_engine_init(0, &g_engine);
    build(&g_engine);
    zarnow_save_song(argv[1], &g_engine);
    zarnow_engine_close(&g_engine);
    std::FILE* f = std::fopen(argv[1], "rb");
    if (!f) {
        std::fprintf(stderr, "generator_song: %s was not written\n", argv[1]);
        return 1;
    }
    std::fclose(f);
    return 0;
}
