// SPDX-License-Identifier: MIT
// Shared part of the effect test-song makers: a Generator feeding one effect
// that feeds the output (notes go into one pattern), and the program
// entry (`<type>_song OUT.zarnow [VARIANT]`) that builds the song and saves
// it. Each maker supplies fx_song_build. The variant "wild" builds the plain
// song and then stores far out-of-range values in every effect controller
// (a seed for the loader fuzzer: such values reach the render unchecked).
#pragma once
#include <cstdio>
#include <cstring>

#include "modnet/types.h"
#include "song/zarnow.h"
#include "song_maker.h"

// Builds the song into e; variant is the optional second argument ("" when
// none). Returns 0, or 1 for an unknown variant.
int fx_song_build(zarnow_engine* e, const char* variant);

enum { FX_GEN_VOLUME, FX_GEN_TYPE, FX_GEN_PANNING, FX_GEN_ATTACK, FX_GEN_RELEASE };
enum { FX_WAVE_TRIANGLE = 0, FX_WAVE_SAW = 1, FX_WAVE_RECT = 2, FX_WAVE_NOISE = 3 };

// A Generator of the given wave at full volume, with instant attack and
// release, at the given panning (0 left only, 128 centre, 256 right only).
inline int fx_song_generator(modnet_net* net, int wave, int panning = 128) {
    int g = modnet_add_synth(generator_handler, nullptr, 0, 128, 512, 0, net);
    song_set(net, g, FX_GEN_VOLUME, 256);
    song_set(net, g, FX_GEN_TYPE, wave);
    song_set(net, g, FX_GEN_PANNING, panning);
    song_set(net, g, FX_GEN_ATTACK, 0);
    song_set(net, g, FX_GEN_RELEASE, 0);
    return g;
}

// Adds an effect of the given type, linked from source and into the output.
inline int fx_song_effect(modnet_net* net, modnet_handler type, int source) {
    int fx = modnet_add_synth(type, nullptr, 0, 512, 512, 0, net);
    modnet_make_link(fx, source, net);
    modnet_make_link(0, fx, net);
    return fx;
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
    return song_maker_finish(&engine, false, argv[0], argv[1]);
}
