// SPDX-License-Identifier: MIT
// Test support for checks that go over every module type: one module of a
// type placed in a network so that notes make it sound. A sound source gets
// what it needs to play (the Sampler a looped sine sample, the ZuzevavIvuve
// its wavetable); an effect is fed by a Generator playing a saw with a
// release tail. Both end up linked into the output module.
#pragma once
#include <cmath>
#include <cstring>

#include "modnet/modnet.h"
#include "modnet/sampler.h"
#include "modnet/types.h"

struct playable_type {
    int module;  // the module of the type under test
    int played;  // the module notes go to: the module itself, or an effect's Generator
};

// A 16-bit looped sine of 64 frames as sample 0 of a Sampler, every note
// mapped to it (the instrument's map is all zeros).
inline void playable_sampler_sine(int m, modnet_net* net) {
    constexpr int frames = 64;
    modnet_new_chunk(m, 1, SAMPLER_HEADER_SIZE, 0, net);
    void* h = modnet_get_chunk(m, 1, net);
    sampler_chunk_put(h, SAMPLER_HEADER_SIZE, SAMPLER_SMP(length), 4, frames);
    sampler_chunk_put(h, SAMPLER_HEADER_SIZE, SAMPLER_SMP(loop_length), 4, frames);
    sampler_chunk_put(h, SAMPLER_HEADER_SIZE, SAMPLER_SMP(volume), 1, 64);
    sampler_chunk_put(h, SAMPLER_HEADER_SIZE, SAMPLER_SMP(type), 1, SAMPLER_FORMAT_16BIT | SAMPLER_LOOP_FORWARD);
    sampler_chunk_put(h, SAMPLER_HEADER_SIZE, SAMPLER_SMP(panning), 1, 128);
    modnet_new_chunk(m, 2, frames * 2, 0, net);
    void* data = modnet_get_chunk(m, 2, net);
    for (int i = 0; i < frames; i++) {
        int v = static_cast<int>(std::lround(20000 * std::sin(2 * M_PI * i / frames)));
        sampler_chunk_put(data, frames * 2, 2 * i, 2, static_cast<uint32_t>(v));
    }
    sampler_chunk_put(modnet_get_chunk(m, 0, net), SAMPLER_INSTRUMENT_SIZE, SAMPLER_INS(samples_num), 2, 1);
}

inline void playable_set(modnet_net* net, int m, int ctl, int32_t value) { *net->modules[m].ctls[ctl].value = value; }

// Adds a module of `type` (and for an effect its Generator) as described
// above and sends the set-up-finished command as the loaders do.
inline playable_type add_playable(modnet_net* net, modnet_handler type) {
    const intptr_t flags = type(nullptr, 0, nullptr, nullptr, 0, MODNET_CMD_GET_FLAGS, nullptr);
    const int m = modnet_add_synth(type, nullptr, 0, 512, 512, 0, net);
    modnet_make_link(0, m, net);
    playable_type p{m, m};
    if (type == sampler_handler) playable_sampler_sine(m, net);
    if (type == kicker_handler) playable_set(net, m, 7, 4);  // Polyphony 4, as the other sources have several
    if (type == loop_handler) playable_set(net, m, 3, 2);    // Repeats 2: record, then repeat twice
    if (!(flags & MODNET_FLAG_GENERATOR)) {
        const int g = modnet_add_synth(generator_handler, nullptr, 0, 128, 512, 0, net);
        playable_set(net, g, 1, 1);   // Type: saw
        playable_set(net, g, 4, 64);  // Release: a tail after each note
        modnet_make_link(m, g, net);
        modnet_setup_finished(g, net);
        p.played = g;
    }
    modnet_setup_finished(m, net);
    return p;
}
