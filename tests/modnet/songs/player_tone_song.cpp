// SPDX-License-Identifier: MIT
// Test song for the player's end-to-end checks: one Generator playing a
// triangle at a chosen note from line 0, its note off two lines before the
// end of a pattern of a chosen length, so each song is a tone of known pitch
// followed by a short silence. At the default tempo (125 BPM, 6 ticks per
// line) a line lasts 6 x 2.5 / 125 = 0.12 s.
// With "scale" after the length, a note sounds on every line instead, a
// semitone higher every 8 lines (line k: NOTE + k / 8), so that the pitch
// heard tells the line, also right after a seek (which starts no note that
// began before it).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "modnet/types.h"
#include "song/zarnow.h"
#include "song_maker.h"

namespace {

zarnow_engine g_engine;  // big: not on the stack

enum { VOLUME, TYPE };

int build(zarnow_engine* e, int note, int lines, bool scale) {
    modnet_net* net = e->net;
    net->global_volume = 256;
    int m = modnet_add_synth(generator_handler, nullptr, 0, 384, 512, 0, net);
    if (m < 0) return 1;
    modnet_make_link(0, m, net);
    song_set(net, m, VOLUME, 128);
    song_set(net, m, TYPE, 0);
    zarnow_pattern* pat = song_pattern(e, lines, 4);
    if (!pat) return 1;
    if (scale) {
        for (int line = 0; line < lines; line++) song_note(pat, m, 0, line, note + line / 8, -1);
    } else {
        song_note(pat, m, 0, 0, note, lines - 2);
    }
    zarnow_sort_patterns(e);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool scale = argc == 5 && std::strcmp(argv[4], "scale") == 0;
    if (argc != 4 && !scale) {
        std::fprintf(stderr, "usage: player_tone_song OUT.zarnow NOTE LINES [scale]   (NOTE 0..119, LINES 4..512)\n");
        return 1;
    }
    int note = std::atoi(argv[2]), lines = std::atoi(argv[3]);
    int top = scale ? note + (lines - 1) / 8 : note;
    if (note < 0 || top > 119 || lines < 4 || lines > 512) {
        std::fprintf(stderr, "player_tone_song: the notes must be within 0..119 and LINES 4..512\n");
        return 1;
    }
    zarnow_engine_init(0, &g_engine);
    return song_maker_finish(&g_engine, build(&g_engine, note, lines, scale) != 0, "player_tone_song", argv[1]);
}
