// Test song for the player's end-to-end checks: one Generator playing a
// triangle at a chosen note from line 0, its note off two lines before the
// end of a pattern of a chosen length, so each song is a tone of known pitch
// followed by a short silence. At the default tempo (125 BPM, 6 ticks per
// line) a line lasts 6 x 2.5 / 125 = 0.12 s.
#include <cstdio>
#include <cstdlib>

#include "modnet/types.h"
#include "song/zarnow.h"

namespace {

zarnow_engine g_engine;  // big: not on the stack

enum { VOLUME, TYPE };

int build(zarnow_engine* e, int note, int lines) {
    modnet_net* net = e->net;
    net->global_volume = 256;
    int m = modnet_add_synth(generator_handler, nullptr, 0, 384, 512, 0, net);
    if (m < 0) return 1;
    modnet_make_link(0, m, net);
    *net->modules[m].ctls[VOLUME].value = 128;
    *net->modules[m].ctls[TYPE].value = 0;
    int p = zarnow_new_pattern(lines, 4, 0, 0, e);
    if (p < 0) return 1;
    zarnow_pattern* pat = e->patterns[p];
    const uint8_t mod = static_cast<uint8_t>(m + 1);
    pat->data[0] = {static_cast<uint8_t>(note + 1), 129, mod, 0, 0, 0};  // full velocity
    pat->data[(lines - 2) * pat->data_channels] = {ZARNOW_NOTE_OFF, 0, mod, 0, 0, 0};
    zarnow_sort_patterns(e);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: player_tone_song OUT.zarnow NOTE LINES   (NOTE 0..119, LINES 4..256)\n");
        return 1;
    }
    int note = std::atoi(argv[2]), lines = std::atoi(argv[3]);
    if (note < 0 || note > 119 || lines < 4 || lines > 256) {
        std::fprintf(stderr, "player_tone_song: NOTE must be 0..119 and LINES 4..256\n");
        return 1;
    }
    zarnow_engine_init(0, &g_engine);
    int failed = build(&g_engine, note, lines);
    if (!failed) zarnow_save_song(argv[1], &g_engine);
    zarnow_engine_close(&g_engine);
    std::FILE* f = failed ? nullptr : std::fopen(argv[1], "rb");
    if (!f) {
        std::fprintf(stderr, "player_tone_song: %s was not written\n", argv[1]);
        return 1;
    }
    std::fclose(f);
    return 0;
}
