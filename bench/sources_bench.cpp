// SPDX-License-Identifier: MIT
// Render cost of the sound sources as times faster than real time: FM and
// ZuzevavIvuve at full polyphony (16 held voices), the Sampler (16 held voices
// on a looped sample, by sample format and loop kind) and the Kicker (4 voices,
// retriggered before they end); and the time ZuzevavIvuve takes to build its
// wavetable from sixteen harmonics at each sample size.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "base/mem.h"
#include "modnet/modnet.h"
#include "modnet/sampler.h"
#include "modnet/types.h"

namespace {

constexpr int BLOCK = 1024;

// A network at the given rate (125 bpm) with one source linked to the
// output, its polyphony set to the number of voices that notes() starts.
struct source_net {
    modnet_net* net;
    int m;
    modnet_handler handler;
    int voices;
    int rate;
    source_net(modnet_handler h, int polyphony_ctl, int n, int sampling_rate = 44100)
        : handler(h), voices(n), rate(sampling_rate) {
        net = static_cast<modnet_net*>(mem_new(0, sizeof(modnet_net), "sources_bench"));
        modnet_init(0, rate, net);
        net->tick_size = 882 * 256;
        m = modnet_add_synth(handler, nullptr, 0, 0, 0, 0, net);
        modnet_make_link(0, m, net);
        set(polyphony_ctl, n);
    }
    ~source_net() { modnet_close(net); }
    void set(int ctl, int32_t value) { *net->modules[m].ctls[ctl].value = value; }
    void notes() {
        for (int n = 0; n < voices; n++) {
            net->event = {};
            net->event.note = 40 + n * 3;
            net->event.pitch = (120 - net->event.note) * 256;
            net->event.velocity = 256;
            net->event.id = n;
            handler(net->modules[m].data, m, nullptr, nullptr, 0, MODNET_CMD_NOTE_ON, net);
        }
    }
    void render() {
        modnet_render_begin(BLOCK, net);
        modnet_render_module(0, BLOCK, net);
    }
};

// Starts the notes and renders blocks, restarting the notes every
// `retrigger` blocks (0: never); reports seconds of sound per second of CPU.
void run(benchmark::State& state, source_net& s, int retrigger) {
    s.notes();
    int64_t blocks = 0;
    for (auto _ : state) {
        if (retrigger && ++blocks % retrigger == 0) s.notes();
        s.render();
        benchmark::DoNotOptimize(s.net->modules[0].in[0][0]);
    }
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * BLOCK / s.rate, benchmark::Counter::kIsRate);
}

// FM: controller 15 Polyphony, 16 Mode (0 HQ, 2 LQ).
void BM_FmVoices16(benchmark::State& state) {
    int rate = static_cast<int>(state.range(0));
    source_net s(fm_handler, 15, 16, rate);
    s.set(16, static_cast<int>(state.range(1)));
    modnet_setup_finished(s.m, s.net);
    run(state, s, 0);
}
BENCHMARK(BM_FmVoices16)->ArgNames({"rate", "mode"})->Args({44100, 0})->Args({44100, 2})->Args({48000, 0});

// ZuzevavIvuve: controller 4 Polyphony, 5 Mode (0 HQ, 2 LQ, 4 Cubic).
void BM_ZuzevavVoices16(benchmark::State& state) {
    source_net s(zuzevav_handler, 4, 16);
    s.set(5, static_cast<int>(state.range(0)));
    modnet_setup_finished(s.m, s.net);
    run(state, s, 0);
}
BENCHMARK(BM_ZuzevavVoices16)->ArgNames({"mode"})->Arg(0)->Arg(2)->Arg(4);

// Table build with all sixteen harmonics in use, eight of them with eight
// partials (the org band types).
void BM_ZuzevavTableBuild(benchmark::State& state) {
    modnet_net* net = static_cast<modnet_net*>(mem_new(0, sizeof(modnet_net), "sources_bench"));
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

// Sampler: one sample of 65536 frames holding a sine, looped over its second
// half; controller 2 Sample interpolation, 4 Polyphony.
void BM_SamplerVoices16(benchmark::State& state) {
    const uint8_t type = static_cast<uint8_t>(state.range(0));
    const int interpolate = static_cast<int>(state.range(1));
    source_net s(sampler_handler, 4, 16);
    s.set(2, interpolate);
    const int32_t frames = 65536;
    const int format = (type >> 4) & 3;
    const int channels = type & SAMPLER_STEREO ? 2 : 1;
    const int32_t bytes = frames * channels * (format == 0 ? 1 : format == 1 ? 2 : 4);
    modnet_new_chunk(s.m, 1, SAMPLER_HEADER_SIZE, 0, s.net);
    void* h = modnet_get_chunk(s.m, 1, s.net);
    sampler_chunk_put(h, SAMPLER_HEADER_SIZE, SAMPLER_SMP(length), 4, frames);
    sampler_chunk_put(h, SAMPLER_HEADER_SIZE, SAMPLER_SMP(loop_start), 4, frames / 2);
    sampler_chunk_put(h, SAMPLER_HEADER_SIZE, SAMPLER_SMP(loop_length), 4, frames / 2);
    sampler_chunk_put(h, SAMPLER_HEADER_SIZE, SAMPLER_SMP(volume), 1, 64);
    sampler_chunk_put(h, SAMPLER_HEADER_SIZE, SAMPLER_SMP(type), 1, type);
    sampler_chunk_put(h, SAMPLER_HEADER_SIZE, SAMPLER_SMP(panning), 1, 128);
    modnet_new_chunk(s.m, 2, bytes, 0, s.net);
    void* d = modnet_get_chunk(s.m, 2, s.net);
    for (int32_t i = 0; i < frames * channels; i++) {
        double v = 0.8 * std::sin(i * 0.05);
        if (format == 0) sampler_chunk_put(d, bytes, i, 1, static_cast<uint32_t>(std::lround(v * 127)));
        if (format == 1) sampler_chunk_put(d, bytes, 2 * i, 2, static_cast<uint32_t>(std::lround(v * 32767)));
        if (format == 2) {
            float f = static_cast<float>(v);
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            sampler_chunk_put(d, bytes, 4 * i, 4, bits);
        }
    }
    void* ins = modnet_get_chunk(s.m, 0, s.net);
    sampler_chunk_put(ins, SAMPLER_INSTRUMENT_SIZE, SAMPLER_INS(samples_num), 2, 1);
    sampler_chunk_put(ins, SAMPLER_INSTRUMENT_SIZE, SAMPLER_INS(vol_type), 1, 3);  // envelope with sustain
    run(state, s, 0);
}
BENCHMARK(BM_SamplerVoices16)
    ->ArgNames({"type", "interp"})
    ->Args({SAMPLER_FORMAT_16BIT | SAMPLER_LOOP_FORWARD, 1})
    ->Args({SAMPLER_FORMAT_16BIT | SAMPLER_LOOP_FORWARD, 0})
    ->Args({SAMPLER_FORMAT_8BIT | SAMPLER_LOOP_PINGPONG, 1})
    ->Args({SAMPLER_FORMAT_FLOAT | SAMPLER_STEREO | SAMPLER_LOOP_PINGPONG, 1});

// Kicker: 4 voices (controller 7 Polyphony), Release 512 (about 1.7 s per
// kick), retriggered every 32 blocks so that all four always sound.
void BM_KickerVoices4(benchmark::State& state) {
    source_net s(kicker_handler, 7, 4);
    s.set(1, static_cast<int32_t>(state.range(0)));  // Type
    s.set(4, 512);  // Release
    run(state, s, 32);
}
BENCHMARK(BM_KickerVoices4)->ArgNames({"rect"})->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
