// SPDX-License-Identifier: MIT
// Effect render speed: each effect type on a stereo noise input, reported as
// times faster than real time at 44100 Hz; and the cost of a silent tail
// right after a loud input compared with the same tail a minute later, which
// must not grow (denormal numbers would make it grow).
#include <benchmark/benchmark.h>

#include <vector>

#include "base/mem.h"
#include "base/random.h"
#include "modnet/types.h"

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 4096;

struct effect_case {
    const char* name;
    modnet_handler handler;
};

const effect_case kEffects[] = {
    {"Filter", filter_handler},         {"Echo", echo_handler},   {"Delay", delay_handler},
    {"Reverb", reverb_handler},         {"Distortion", distortion_handler},
    {"Flanger", flanger_handler},       {"LFO", lfo_handler},     {"Loop", loop_handler},
    {"VocalFilter", vocal_filter_handler},
};

// One effect in its own network, driven directly through its handler.
struct effect_rig {
    modnet_net* net;
    int module;
    std::vector<float> in[2], out[2];
    float* inputs[MODNET_MAX_CHANNELS] = {};
    float* outputs[MODNET_MAX_CHANNELS] = {};
    explicit effect_rig(modnet_handler h) {
        net = static_cast<modnet_net*>(mem_new(0, sizeof(modnet_net), "effects_bench"));
        modnet_init(0, kRate, net);
        net->tick_size = 882 * 256;
        net->ticks_per_line = 6;
        module = modnet_add_synth(h, nullptr, 0, 0, 0, 0, net);
        for (int c = 0; c < 2; c++) {
            in[c].assign(kBlock, 0.0f);
            out[c].assign(kBlock, 0.0f);
            inputs[c] = in[c].data();
            outputs[c] = out[c].data();
        }
    }
    ~effect_rig() { modnet_close(net); }
    void noise(float level) {
        for (int c = 0; c < 2; c++)
            for (float& v : in[c])
                v = level * static_cast<float>(static_cast<int>(pseudo_random() & 0xFFFF) - 32768) / 32768.0f;
    }
    void silence() {
        for (int c = 0; c < 2; c++) std::fill(in[c].begin(), in[c].end(), 0.0f);
    }
    intptr_t render() {
        modnet_module& m = net->modules[module];
        return m.handler(m.data, module, inputs, outputs, kBlock, MODNET_CMD_RENDER_REPLACE, net);
    }
};

void set_rate_counter(benchmark::State& state) {
    // Frames rendered per second of CPU time, divided by the frames one second
    // of sound needs: how many times faster than real time.
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / kRate,
                                                      benchmark::Counter::kIsRate);
}

void BM_EffectStereo(benchmark::State& state, modnet_handler h) {
    effect_rig rig(h);
    rig.noise(0.5f);
    for (auto _ : state) benchmark::DoNotOptimize(rig.render());
    set_rate_counter(state);
}

// Silent input after one second of loud noise and then `range(0)` seconds of
// silence, so that the tail has decayed into the region where denormal numbers
// would appear.
void BM_SilentTail(benchmark::State& state, modnet_handler h) {
    effect_rig rig(h);
    rig.noise(1.0f);
    for (int i = 0; i < kRate / kBlock; i++) rig.render();
    rig.silence();
    const int64_t blocks = state.range(0) * kRate / kBlock;
    for (int64_t i = 0; i < blocks; i++) rig.render();
    for (auto _ : state) benchmark::DoNotOptimize(rig.render());
    set_rate_counter(state);
}

int register_all() {
    for (const effect_case& e : kEffects) {
        benchmark::RegisterBenchmark((std::string("EffectStereo/") + e.name).c_str(), BM_EffectStereo, e.handler);
        benchmark::RegisterBenchmark((std::string("SilentTail/") + e.name).c_str(), BM_SilentTail, e.handler)
            ->Arg(0)
            ->Arg(60);
    }
    return 0;
}

const int g_registered = register_all();

}  // namespace

BENCHMARK_MAIN();
