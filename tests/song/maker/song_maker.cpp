// SPDX-License-Identifier: MIT
// Builds test songs through the engine's API and saves them:
//   song_maker tone OUT.zarnow NOTE [LINES]
//                                     one triangle Generator holding cell note
//                                     NOTE for LINES lines (16)
//   song_maker full OUT.zarnow        clones, empty slots, effects, links, chunks
//   song_maker empty OUT.zarnow       no patterns
//   song_maker blank OUT.zarnow [LINES [TRACKS]]
//                                     one triangle Generator at full volume
//                                     linked to the output and one empty
//                                     pattern of LINES (64) x TRACKS (4)
//   song_maker filled OUT.zarnow [LINES [TRACKS]]
//                                     the same with every field of every
//                                     cell given (a grid with the most to draw)
//   song_maker sampler OUT.zarnow     an empty Sampler named "Sampler" at
//                                     (200, 100) linked to the output, a
//                                     Generator beside it, and a pattern
//                                     playing C-4 on the Sampler
//   song_maker filtered OUT.zarnow [NOTE [LINES]]
//                                     a saw Generator at full volume into a
//                                     Filter (wide open, as it starts) into
//                                     the output, boxes left to right, and
//                                     one note NOTE (49) held for LINES (32)
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/dprint.h"
#include "base/mem.h"
#include "modnet/types.h"
#include "song/zarnow.h"

namespace {

// Static, so it is all zero before zarnow_engine_init fills it.
zarnow_engine g_engine;

zarnow_cell* cell(zarnow_engine* e, int slot, int line, int track) {
    zarnow_pattern* p = e->patterns[slot];
    return &p->data[line * p->data_channels + track];
}

// Writes straight to the controller's storage without clamping, so the caller has to stay within
// its range.
void set_ctl(zarnow_engine* e, int m, int c, int32_t value) { *e->net->modules[m].ctls[c].value = value; }

void make_tone(zarnow_engine* e, int note, int lines) {
    e->net->global_volume = 256;
    int g = modnet_add_synth(generator_handler, nullptr, 0, 128, 512, 0, e->net);
    set_ctl(e, g, 0, 256);  // full volume
    modnet_make_link(0, g, e->net);
    int p = zarnow_new_pattern(lines, 1, 0, 0, e);
    *cell(e, p, 0, 0) = zarnow_cell{static_cast<uint8_t>(note), 0, static_cast<uint8_t>(g + 1), 0, 0, 0};
}

void make_blank(zarnow_engine* e, int lines, int tracks) {
    e->net->global_volume = 256;
    int g = modnet_add_synth(generator_handler, nullptr, 0, 128, 512, 0, e->net);
    set_ctl(e, g, 0, 256);
    modnet_make_link(0, g, e->net);
    zarnow_new_pattern(lines, tracks, 0, 0, e);
}

void make_filled(zarnow_engine* e, int lines, int tracks) {
    make_blank(e, lines, tracks);
    for (int l = 0; l < lines; l++)
        for (int t = 0; t < tracks; t++)
            *cell(e, 0, l, t) = zarnow_cell{static_cast<uint8_t>(25 + (l + t) % 48), static_cast<uint8_t>(1 + l % 129), 2, 0,
                                            static_cast<uint16_t>(0x0100 + t), static_cast<uint16_t>(l * 16 + t)};
}

// The Filter's cut-off is what the controller tests change.
void make_filtered(zarnow_engine* e, int note, int lines) {
    e->net->global_volume = 256;
    int g = modnet_add_synth(generator_handler, nullptr, 0, 128, 512, 0, e->net);
    set_ctl(e, g, 0, 256);  // full volume
    set_ctl(e, g, 1, 1);    // saw: every harmonic, for the filter to take away
    int f = modnet_add_synth(filter_handler, nullptr, 0, 512, 512, 0, e->net);
    e->net->modules[0].x = 896;
    e->net->modules[0].y = 512;
    modnet_make_link(f, g, e->net);
    modnet_make_link(0, f, e->net);
    int p = zarnow_new_pattern(lines, 1, 0, 0, e);
    *cell(e, p, 0, 0) = zarnow_cell{static_cast<uint8_t>(note), 0, static_cast<uint8_t>(g + 1), 0, 0, 0};
}

void make_full(zarnow_engine* e) {
    e->name = mem_strdup("Full test song");
    e->bpm = 140;
    e->speed = 4;
    e->net->global_volume = 200;
    int g1 = modnet_add_synth(generator_handler, nullptr, 0, 100, 100, 0, e->net);
    // Created before Lead so that later modules already hold higher slots when it is removed; the
    // saved file then has a gap between used slots.
    int spare = modnet_add_synth(generator_handler, "Spare", 0, 150, 150, 0, e->net);
    int g2 = modnet_add_synth(generator_handler, "Lead", 0, 200, 300, 0, e->net);
    int k = modnet_add_synth(kicker_handler, nullptr, 0, 300, 400, 0, e->net);
    int echo = modnet_add_synth(echo_handler, nullptr, 0, 500, 500, 0, e->net);
    modnet_remove_synth(spare, e->net);  // a free slot in the middle
    e->net->modules[g2].finetune = 12;
    e->net->modules[g2].relative_note = -5;
    set_ctl(e, g1, 1, 2);
    set_ctl(e, g2, 4, 300);
    // Both Generators feed the Echo. The Echo and the Kicker feed module 0, the output.
    modnet_make_link(echo, g1, e->net);
    modnet_make_link(echo, g2, e->net);
    modnet_make_link(0, echo, e->net);
    modnet_make_link(0, k, e->net);
    modnet_new_chunk(k, 2, 24, 5, e->net);
    auto* bytes = static_cast<uint8_t*>(modnet_get_chunk(k, 2, e->net));
    // The highest value is 23 x 7 = 161, so no byte wraps and a reader can check each one as i x
    // 7.
    for (int i = 0; i < 24; i++) bytes[i] = static_cast<uint8_t>(i * 7);

    int a = zarnow_new_pattern(16, 4, 0, 0, e);
    zarnow_new_pattern(8, 2, 100, 0, e);  // removed below: an empty slot
    int b = zarnow_new_pattern(32, 3, 16, 40, e);
    // The second pattern made is in slot 1. It goes after b is created, because b could otherwise
    // take the freed slot.
    zarnow_remove_pattern(1, e);
    *cell(e, a, 0, 0) = {61, 100, static_cast<uint8_t>(g1 + 1), 0, 0, 0};
    *cell(e, a, 4, 0) = {0, 0, 0, 0, ZARNOW_EFFECT_SLIDE_UP, 8};
    *cell(e, a, 8, 1) = {73, 0, static_cast<uint8_t>(g2 + 1), 0, ZARNOW_EFFECT_ARPEGGIO, 0x0407};
    *cell(e, a, 12, 0) = {ZARNOW_NOTE_OFF, 0, 0, 0, 0, 0};
    *cell(e, b, 0, 2) = {37, 0, static_cast<uint8_t>(k + 1), 0x11, 0x0100, 16384};
    *cell(e, b, 10, 0) = {0, 0, 0, 0, ZARNOW_EFFECT_TEMPO, 150};
    *cell(e, b, 20, 1) = {0, 64, 0, 0, ZARNOW_EFFECT_VOLUME_SLIDE, 0x0004};
    zarnow_clone_pattern(a, 48, 80, e);
    zarnow_clone_pattern(b, 64, 120, e);
}

// ---- a Sampler to take samples ----

void make_sampler(zarnow_engine* e) {
    int s = modnet_add_synth(sampler_handler, "Sampler", 0, 200, 100, 0, e->net);
    modnet_make_link(0, s, e->net);
    modnet_add_synth(generator_handler, nullptr, 0, 400, 100, 0, e->net);
    int p = zarnow_new_pattern(16, 1, 0, 0, e);
    *cell(e, p, 0, 0) = zarnow_cell{48, 0, static_cast<uint8_t>(s + 1), 0, 0, 0};
}

}  // namespace

int main(int argc, char** argv) {
    dprint_set_file(nullptr);
    if (argc < 3) {
        std::fprintf(stderr, "usage: song_maker tone|full|empty OUT.zarnow [NOTE [LINES]]\n");
        return 1;
    }
    zarnow_engine* e = &g_engine;
    zarnow_engine_init(0, e);
    if (std::strcmp(argv[1], "tone") == 0) make_tone(e, argc > 3 ? std::atoi(argv[3]) : 61, argc > 4 ? std::atoi(argv[4]) : 16);
    else if (std::strcmp(argv[1], "full") == 0) make_full(e);
    else if (std::strcmp(argv[1], "filled") == 0) make_filled(e, argc > 3 ? std::atoi(argv[3]) : 64, argc > 4 ? std::atoi(argv[4]) : 4);
    else if (std::strcmp(argv[1], "blank") == 0) make_blank(e, argc > 3 ? std::atoi(argv[3]) : 64, argc > 4 ? std::atoi(argv[4]) : 4);
    else if (std::strcmp(argv[1], "sampler") == 0) make_sampler(e);
    else if (std::strcmp(argv[1], "filtered") == 0) make_filtered(e, argc > 3 ? std::atoi(argv[3]) : 49, argc > 4 ? std::atoi(argv[4]) : 32);
    else if (std::strcmp(argv[1], "empty") != 0) return 1;
    zarnow_save_song(argv[2], e);
    zarnow_engine_close(e);
    mem_free_all();
    return 0;
}
