// Test song for the player's seek checks: one Generator playing a note on
// every line, a semitone higher every 8 lines (line k: note BASE + k / 8), so
// that the pitch heard tells the line the song is at, also right after a
// seek (which starts no note that began before it). At the default tempo a
// line lasts 0.12 s, a step 0.96 s.
#include <cstdio>
#include <cstdlib>

#include "modnet/types.h"
#include "song/zarnow.h"
#include "song_maker.h"

namespace {

zarnow_engine g_engine;  // big: not on the stack

enum { VOLUME, TYPE };

int build(zarnow_engine* e, int base, int lines) {
    modnet_net* net = e->net;
    net->global_volume = 256;
    int m = modnet_add_synth(generator_handler, nullptr, 0, 384, 512, 0, net);
    if (m < 0) return 1;
    modnet_make_link(0, m, net);
    song_set(net, m, VOLUME, 128);
    song_set(net, m, TYPE, 0);
    zarnow_pattern* pat = song_pattern(e, lines, 4);
    if (!pat) return 1;
    for (int line = 0; line < lines; line++) song_note(pat, m, 0, line, base + line / 8, -1);
    zarnow_sort_patterns(e);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: player_scale_song OUT.zarnow BASE LINES   (BASE + LINES / 8 within 0..119)\n");
        return 1;
    }
    int base = std::atoi(argv[2]), lines = std::atoi(argv[3]);
    if (lines < 8 || lines > 512 || base < 0 || base + lines / 8 > 119) {
        std::fprintf(stderr, "player_scale_song: BASE + LINES / 8 must stay within 0..119, LINES 8..512\n");
        return 1;
    }
    zarnow_engine_init(0, &g_engine);
    return song_maker_finish(&g_engine, build(&g_engine, base, lines) != 0, "player_scale_song", argv[1]);
}
