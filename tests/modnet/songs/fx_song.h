// Shared part of the effect test-song makers: a Generator feeding one effect
// that feeds the output, notes written into one pattern, and the program
// entry (`<type>_song OUT.zarnow [VARIANT]`) that builds the song and saves
// it. Each maker supplies fx_song_build. The variant "wild" builds the plain
// song and then stores far out-of-range values in every effect controller
// (a seed for the loader fuzzer: such values reach the render unchecked).
#pragma once
#include <cstdio>
#include <cstring>

#include "modnet/types.h"
#include "song/zarnow.h"

// Builds the song into e; variant is the optional second argument ("" when
// none). Returns 0, or 1 for an unknown variant.
int fx_song_build(zarnow_engine* e, const char* variant);

enum { FX_GEN_VOLUME, FX_GEN_TYPE, FX_GEN_PANNING, FX_GEN_ATTACK, FX_GEN_RELEASE };
enum { FX_WAVE_TRIANGLE = 0, FX_WAVE_SAW = 1, FX_WAVE_RECT = 2, FX_WAVE_NOISE = 3 };

// A Generator of the given wave at full volume, with instant attack and
// release, at the given panning (0 left only, 128 centre, 256 right only).
inline int fx_song_generator(modnet_net* net, int wave, int panning = 128) {
    int g = modnet_add_synth(generator_handler, nullptr, 0, 128, 512, 0, net);
    modnet_module& m = net->modules[g];
    *m.ctls[FX_GEN_VOLUME].value = 256;
    *m.ctls[FX_GEN_TYPE].value = wave;
    *m.ctls[FX_GEN_PANNING].value = panning;
    *m.ctls[FX_GEN_ATTACK].value = 0;
    *m.ctls[FX_GEN_RELEASE].value = 0;
    return g;
}

// Adds an effect of the given type, linked from source and into the output.
inline int fx_song_effect(modnet_net* net, modnet_handler type, int source) {
    int fx = modnet_add_synth(type, nullptr, 0, 512, 512, 0, net);
    modnet_make_link(fx, source, net);
    modnet_make_link(0, fx, net);
    return fx;
}

inline void fx_song_set(modnet_net* net, int module, int ctl, int32_t value) {
    *net->modules[module].ctls[ctl].value = value;
}

// A new pattern of the given size at the start of the timeline.
inline zarnow_pattern* fx_song_pattern(zarnow_engine* e, int lines, int channels) {
    const int pattern = zarnow_new_pattern(lines, channels, 0, 0, e);  // may move e->patterns
    return e->patterns[pattern];
}

// A note (0-based note number, full velocity) on `track` at `line`, and its
// note off at `off_line` (none when negative).
inline void fx_song_note(zarnow_pattern* p, int module, int track, int line, int note, int off_line) {
    const uint8_t mod = static_cast<uint8_t>(module + 1);
    p->data[line * p->data_channels + track] = {static_cast<uint8_t>(note + 1), 129, mod, 0, 0, 0};
    if (off_line >= 0) p->data[off_line * p->data_channels + track] = {128, 0, mod, 0, 0, 0};
}

// Out-of-range values for every controller of every effect module.
inline void fx_song_wild_controllers(modnet_net* net) {
    const int32_t wild[] = {-2147483647 - 1, 2147483647, -1, 1 << 30, -12345, 65536};
    for (int m = 1; m < net->modules_num; m++) {
        modnet_module& mod = net->modules[m];
        if (!(mod.flags & MODNET_FLAG_EXISTS) || mod.handler == generator_handler) continue;
        for (int c = 0; c < mod.ctls_num; c++) *mod.ctls[c].value = wild[(m + c) % 6];
    }
}

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s OUT.zarnow [VARIANT]\n", argv[0]);
        return 1;
    }
    static zarnow_engine engine;  // big: not on the stack
    zarnow_engine_init(0, &engine);
    engine.net->global_volume = 256;
    const bool wild = argc == 3 && std::strcmp(argv[2], "wild") == 0;
    if (fx_song_build(&engine, argc == 3 && !wild ? argv[2] : "")) {
        std::fprintf(stderr, "%s: unknown variant %s\n", argv[0], argv[2]);
        zarnow_engine_close(&engine);
        return 1;
    }
    if (wild) fx_song_wild_controllers(engine.net);
    zarnow_sort_patterns(&engine);
    const char* out = argv[1];
    zarnow_save_song(out, &engine);
    zarnow_engine_close(&engine);
    std::FILE* f = std::fopen(out, "rb");
    if (!f) {
        std::fprintf(stderr, "%s: %s was not written\n", argv[0], out);
        return 1;
    }
    std::fclose(f);
    return 0;
}
