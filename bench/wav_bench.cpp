// SPDX-License-Identifier: MIT
// Import time of a 10-minute stereo 44.1 kHz WAV file (16-bit: 105.8 MB,
// 24-bit: 158.8 MB) through the WAV sample reader, from a file and from
// memory, beside two peers on the same file: only reading its bytes into
// memory (the least an import can cost) and sox decoding it to nothing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/dprint.h"
#include "base/mem.h"
#include "bench/long_wav.h"
#include "song/wav_file.h"

namespace {

void counters(benchmark::State& state, int32_t bits) {
    state.counters["MB/s"] = benchmark::Counter(long_wav_size(bits) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void import_file(benchmark::State& state, int32_t bits) {
    const std::string& path = long_wav_file(bits);
    if (path.empty()) return state.SkipWithError("cannot write the file");
    for (auto _ : state) {
        wav_sample s{};
        if (wav_read_file(path.c_str(), &s).failed) return state.SkipWithError("refused");
        benchmark::DoNotOptimize(s.data);
        mem_free(s.data);
    }
    counters(state, bits);
}

void import_memory(benchmark::State& state, int32_t bits) {
    const std::vector<uint8_t> file = long_wav_bytes(bits);
    for (auto _ : state) {
        wav_sample s{};
        if (wav_read(file.data(), static_cast<int32_t>(file.size()), &s).failed) return state.SkipWithError("refused");
        benchmark::DoNotOptimize(s.data);
        mem_free(s.data);
    }
    counters(state, bits);
}

// Peer: the file's bytes read into a new block, nothing else.
void read_bytes_only(benchmark::State& state, int32_t bits) {
    const std::string& path = long_wav_file(bits);
    if (path.empty()) return state.SkipWithError("cannot write the file");
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        std::fseek(f, 0, SEEK_END);
        const long size = std::ftell(f);
        std::fseek(f, 0, SEEK_SET);
        auto* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
        const size_t got = std::fread(block, 1, static_cast<size_t>(size), f);
        std::fclose(f);
        benchmark::DoNotOptimize(got);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
    counters(state, bits);
}

// Peer: another program decoding the same file to nothing.
void sox_decode(benchmark::State& state, int32_t bits) {
    const std::string& path = long_wav_file(bits);
    if (path.empty()) return state.SkipWithError("cannot write the file");
    const std::string command = "sox -D " + path + " -t f32 /dev/null 2>/dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) return state.SkipWithError("sox failed");
    }
    counters(state, bits);
}

}  // namespace

BENCHMARK_CAPTURE(import_file, pcm16, 16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(import_memory, pcm16, 16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(read_bytes_only, pcm16, 16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(sox_decode, pcm16, 16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(import_file, pcm24, 24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(import_memory, pcm24, 24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(read_bytes_only, pcm24, 24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(sox_decode, pcm24, 24)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    dprint_set_file(nullptr);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    long_wav_remove_files();
    return 0;
}
