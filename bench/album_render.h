// SPDX-License-Identifier: MIT
// One song rendered to memory as the audio thread renders it (float stereo,
// 4096-frame calls from the start of the song to its length), timed as a
// whole and per module type. Every module's handler is wrapped for the run,
// so that each render call's time stamp counter cycles land on its type.
#pragma once
#include <cstdint>
#include <string>

#include "modnet/types.h"

struct song_render {
    int32_t frames = 0;
    double cpu_seconds = 0;  // thread CPU time of the render calls
    uint64_t cycles = 0;     // time stamp counter cycles of the render calls
    uint64_t digest = 0;     // FNV-1a of the float output, 64-bit words
    uint64_t type_cycles[MODNET_TYPES_NUM] = {};
    int64_t type_frames[MODNET_TYPES_NUM] = {};  // frames of the type's render calls
    int type_modules[MODNET_TYPES_NUM] = {};     // modules of the type in the song
};

// Loads and renders the song file at the given rate. False when the song
// does not load (no module network).
bool render_song_to_memory(const std::string& path, int32_t rate, song_render* result);

// Time stamp counter cycles per second, measured against the monotonic
// clock over a short sleep.
double tsc_per_second();

// Latencies on this machine in time stamp counter cycles, from dependent
// chains: a 64-bit multiply (3 core cycles on current x86-64 cores, which
// gives the core clock against the counter), a float add and a float multiply.
struct latency_probe {
    double core_per_tsc, add_tsc, mul_tsc;
};
latency_probe probe_latencies();
