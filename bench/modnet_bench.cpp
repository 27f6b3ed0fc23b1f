// SPDX-License-Identifier: MIT
// Module network render speed: Generators with every voice sounding, rendered
// through the network in blocks of 4096 frames. The "realtime" counter says
// how many times faster than real time the network renders.
#include <benchmark/benchmark.h>

#include "base/mem.h"
#include "modnet/modnet.h"
#include "modnet/types.h"

namespace {

// Builds a network of Generators linked to module 0, starts 16 notes on each, and times rendering
// one block at a time. Setup happens before the timed loop, and the notes are never released. The
// benchmarks differ only in the number of Generators, the wave type, and whether envelopes and
// modulation are on.
constexpr int kRate = 44100;
constexpr int kBlock = MODNET_MAX_FRAMES;

// Positions in a Generator's controller list; they must match the order in which the module
// registers its controllers.
enum { TYPE = 1, ATTACK = 3, RELEASE = 4, POLYPHONY = 5, PMOD = 8 };

struct BenchNet {
    modnet_net* net;
    BenchNet(int generators, int type, bool envelope, bool modulated) {
        net = static_cast<modnet_net*>(mem_new(0, sizeof(modnet_net), "bench net"));
        modnet_init(0, kRate, net);
        net->global_volume = 64;
        int previous = -1;
        for (int g = 0; g < generators; g++) {
            int m = modnet_add_synth(generator_handler, nullptr, 0, 0, 0, 0, net);
            modnet_module& mod = net->modules[m];
            *mod.ctls[TYPE].value = type;
            *mod.ctls[POLYPHONY].value = 16;
            if (envelope) {
                *mod.ctls[ATTACK].value = 512;
                *mod.ctls[RELEASE].value = 512;
            }
            // Modulated: each Generator's phase follows the one before it.
            if (modulated && previous > 0) {
                *mod.ctls[PMOD].value = 64;
                modnet_make_link(m, previous, net);
            }
            modnet_make_link(0, m, net);
            // As many notes as the polyphony set above, each with its own id and pitch: 84 * 256
            // for the first, down in steps of 3 * 256 to 39 * 256 for the last.
            for (int v = 0; v < 16; v++) {
                net->event = {};
                net->event.pitch = (120 - 36 - v * 3) * 256;
                net->event.velocity = 256;
                net->event.id = v;
                generator_handler(mod.data, m, nullptr, nullptr, 0, MODNET_CMD_NOTE_ON, net);
            }
            previous = m;
        }
    }
    ~BenchNet() { modnet_close(net); }
    // The begin call has to come before each block's render, which is requested from module 0,
    // where the Generators are linked.
    void render() {
        modnet_render_begin(kBlock, net);
        modnet_render_module(0, kBlock, net);
    }
};

void run(benchmark::State& state, int generators, int type, bool envelope, bool modulated) {
    BenchNet b(generators, type, envelope, modulated);
    for (auto _ : state) {
        b.render();
        benchmark::DoNotOptimize(b.net->modules[0].in[0][kBlock - 1]);
    }
    // One iteration is 4096 / 44100 = 0.0929 s of sound, so an iteration of 1 ms reports about 93.
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(kBlock) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Generator16Voices(benchmark::State& state) { run(state, 1, static_cast<int>(state.range(0)), false, false); }
void BM_Generator16VoicesEnvelope(benchmark::State& state) { run(state, 1, 1, true, false); }
void BM_EightGenerators16Voices(benchmark::State& state) { run(state, 8, 1, true, false); }
void BM_EightGeneratorsModulated(benchmark::State& state) { run(state, 8, 0, true, true); }

}  // namespace

BENCHMARK(BM_Generator16Voices)->DenseRange(0, 4)->ArgName("wave");
BENCHMARK(BM_Generator16VoicesEnvelope);
BENCHMARK(BM_EightGenerators16Voices);
BENCHMARK(BM_EightGeneratorsModulated);
BENCHMARK_MAIN();
