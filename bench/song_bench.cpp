// SPDX-License-Identifier: MIT
// Song engine render speed, reported as "x_realtime": seconds of stereo
// sound rendered per second of CPU (44100 Hz, float output, 4096-frame
// calls as the audio thread makes them).
#include <benchmark/benchmark.h>

#include <vector>

#include "base/dprint.h"
#include "modnet/types.h"
#include "song/zarnow.h"

namespace {

zarnow_engine g_engine;  // large: never on the stack

constexpr int kFrames = 4096;

// `generators` Generators linked into the output; `patterns` patterns of 8
// tracks at line 0 whose cells hold one note per track, track t of pattern p
// on Generator (8p + t) mod generators.
void build(int generators, int patterns) {
    zarnow_engine* e = &g_engine;
    zarnow_engine_init(0, e);
    int first = -1;
    for (int g = 0; g < generators; g++) {
        int m = modnet_add_synth(generator_handler, nullptr, 0, 0, 0, 0, e->net);
        if (first < 0) first = m;
        *e->net->modules[m].ctls[5].value = 16;  // polyphony
        modnet_make_link(0, m, e->net);
    }
    for (int p = 0; p < patterns; p++) {
        int s = zarnow_new_pattern(64, 8, 0, 0, e);
        for (int t = 0; t < 8; t++) {
            int m = first + (8 * p + t) % generators;
            e->patterns[s]->data[t] = {static_cast<uint8_t>(40 + 8 * p + t * 3), 100, static_cast<uint8_t>(m + 1), 0, 0, 0};
        }
    }
    zarnow_play_from_beginning(e);
}

void render_song(benchmark::State& state, int generators, int patterns) {
    dprint_set_file(nullptr);
    build(generators, patterns);
    std::vector<float> out(kFrames * 2);
    for (auto _ : state) {
        zarnow_render(1, out.data(), kFrames, 2, 44100, 0, &g_engine);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFrames / 44100.0, benchmark::Counter::kIsRate);
    zarnow_stop(&g_engine);
    zarnow_engine_close(&g_engine);
}

void BM_EightGenerators(benchmark::State& state) { render_song(state, 8, 1); }
void BM_OneGeneratorSixteenVoices(benchmark::State& state) { render_song(state, 1, 2); }
void BM_IdleEngine(benchmark::State& state) { render_song(state, 8, 0); }

}  // namespace

BENCHMARK(BM_EightGenerators);
BENCHMARK(BM_OneGeneratorSixteenVoices);
BENCHMARK(BM_IdleEngine);
BENCHMARK_MAIN();
