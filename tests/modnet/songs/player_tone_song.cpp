// Test song for the player's end-to-end checks: one Generator playing a
// triangle at a chosen note from line 0, its note off two lines before the
// end of a pattern of a chosen length, so each song is a tone of known pitch
// followed by a short silence. At the default tempo (125 BPM, 6 ticks per
// line) a line lasts 6 x 2.5 / 125 = 0.12 s.
#include <cstdio>
#include <cstdlib>

#include "modnet/types.h"
#include "song/zarnow.h"
#include "song_maker.h"

namespace {

zarnow_engine g_engine;  // big: not on the stack

enum { VOLUME, TYPE };

int build(zarnow_engine* e, int note, int lines) {
    modnet_net* net = e->net;
    net->global_volume = 256;
    int m = modnet_add_synth(generator_handler, nullptr, 0, 384, 512, 0, net);
    if (m < 0) return 1;
    modnet_make_link(0, m, net);
    song_set(net, m, VOLUME, 128);
    song_set(net, m, TYPE, 0);
    zarnow_pattern* pat = song_pattern(e, lines, 4);
    if (!pat) return 1;
    song_note(pat, m, 0, 0, note, lines - 2);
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
    return song_maker_finish(&g_engine, build(&g_engine, note, lines) != 0, "player_tone_song", argv[1]);
}
