// Test song with one FM voice: note 60 held for 24 lines of a 32-line
// pattern, a gentle modulation at four times the carrier frequency so that
// the spectrum shows the carrier and its sidebands. With a second path it
// instead loads the first song and saves it again (the reload check).
#include <cstdio>

#include "modnet/types.h"
#include "song/zarnow.h"

namespace {

zarnow_engine g_engine;

enum { C_VOLUME, M_VOLUME, PANNING, C_FREQ_MUL, M_FREQ_MUL, M_FEEDBACK, C_ATTACK, C_DECAY, C_SUSTAIN, C_RELEASE,
       M_ATTACK, M_DECAY, M_SUSTAIN, M_RELEASE };

void build(zarnow_engine* e) {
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

    int p = zarnow_new_pattern(32, 4, 0, 0, e);
    zarnow_pattern* pat = e->patterns[p];
    pat->data[0] = {61, 129, static_cast<uint8_t>(m + 1), 0, 0, 0};                 // note 60, velocity 256
    pat->data[24 * pat->data_channels] = {128, 0, static_cast<uint8_t>(m + 1), 0, 0, 0};  // note off
    zarnow_sort_patterns(e);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: fm_song OUT.zarnow | fm_song SONG RESAVED.zarnow\n");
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
        std::fprintf(stderr, "fm_song: %s was not written\n", out);
        return 1;
    }
    std::fclose(f);
    return 0;
}
