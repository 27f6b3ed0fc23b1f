// Render cost of the FM and ZuzevavIvuve sources at full polyphony (16 held
// voices), as times faster than real time, and the time ZuzevavIvuve takes to
// build its wavetable from sixteen harmonics at each sample size.
#include <benchmark/benchmark.h>

#include <cstring>

#include "base/mem.h"
#include "modnet/modnet.h"
#include "modnet/types.h"

namespace {

constexpr int BLOCK = 1024;

// A network with one source linked to the output and 16 held notes.
struct source_net {
    modnet_net* net;
    int m;
    source_net(modnet_handler handler, int rate, int polyphony_ctl, int mode_ctl, int mode) {
        net = static_cast<modnet_net*>(mem_new(0, sizeof(modnet_net), "sources_fz_bench"));
        modnet_init(0, rate, net);
        m = modnet_add_synth(handler, nullptr, 0, 0, 0, 0, net);
        modnet_make_link(0, m, net);
        *net->modules[m].ctls[polyphony_ctl].value = 16;
        *net->modules[m].ctls[mode_ctl].value = mode;
        modnet_setup_finished(m, net);
        for (int n = 0; n < 16; n++) {
            net->event = {};
            net->event.note = 40 + n * 3;
            net->event.pitch = (120 - net->event.note) * 256;
            net->event.velocity = 256;
            net->event.id = n;
            handler(net->modules[m].data, m, nullptr, nullptr, 0, MODNET_CMD_NOTE_ON, net);
        }
    }
    ~source_net() { modnet_close(net); }
    void render() {
        modnet_render_begin(BLOCK, net);
        modnet_render_module(0, BLOCK, net);
    }
};

void run(benchmark::State& state, source_net& s, int rate) {
    for (auto _ : state) {
        s.render();
        benchmark::DoNotOptimize(s.net->modules[0].in[0][0]);
    }
    // Seconds of sound per second of CPU: how many times faster than real time.
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * BLOCK / rate, benchmark::Counter::kIsRate);
}

// FM: controller 15 Polyphony, 16 Mode (0 HQ, 2 LQ).
void BM_FmVoices16(benchmark::State& state) {
    int rate = static_cast<int>(state.range(0));
    source_net s(fm_handler, rate, 15, 16, static_cast<int>(state.range(1)));
    run(state, s, rate);
}
BENCHMARK(BM_FmVoices16)->ArgNames({"rate", "mode"})->Args({44100, 0})->Args({44100, 2})->Args({48000, 0});

// ZuzevavIvuve: controller 4 Polyphony, 5 Mode (0 HQ, 2 LQ, 4 Cubic).
void BM_ZuzevavVoices16(benchmark::State& state) {
    source_net s(zuzevav_handler, 44100, 4, 5, static_cast<int>(state.range(0)));
    run(state, s, 44100);
}
BENCHMARK(BM_ZuzevavVoices16)->ArgNames({"mode"})->Arg(0)->Arg(2)->Arg(4);

// Table build with all sixteen harmonics in use, eight of them with eight
// partials (the org band types).
void BM_ZuzevavTableBuild(benchmark::State& state) {
    modnet_net* net = static_cast<modnet_net*>(mem_new(0, sizeof(modnet_net), "sources_fz_bench"));
    modnet_init(0, 44100, net);
    int m = modnet_add_synth(zuzevav_handler, nullptr, 0, 0, 0, 0, net);
    *net->modules[m].ctls[7].value = static_cast<int32_t>(state.range(0));  // Sample size
    for (int h = 0; h < 16; h++) {
        uint16_t freq = static_cast<uint16_t>(200 + h * 700);
        std::memcpy(static_cast<uint8_t*>(modnet_get_chunk(m, 0, net)) + 2 * h, &freq, 2);
        static_cast<uint8_t*>(modnet_get_chunk(m, 1, net))[h] = 200;
        static_cast<uint8_t*>(modnet_get_chunk(m, 2, net))[h] = static_cast<uint8_t>(h * 16);
        static_cast<uint8_t*>(modnet_get_chunk(m, 3, net))[h] = static_cast<uint8_t>(h % 7);
    }
    for (auto _ : state) modnet_setup_finished(m, net);
    state.counters["table"] = 4096 << state.range(0);
    modnet_close(net);
}
BENCHMARK(BM_ZuzevavTableBuild)->ArgName("size")->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
