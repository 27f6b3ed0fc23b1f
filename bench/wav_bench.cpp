// SPDX-License-Identifier: MIT
// Import time of a 10-minute stereo 44.1 kHz WAV file (16-bit: 105.8 MB,
// 24-bit: 158.8 MB) through the WAV sample reader, from a file and from
// memory, beside two peers on the same file: only reading its bytes into
// memory (the least an import can cost) and sox decoding it to nothing.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/dprint.h"
#include "base/mem.h"
#include "song/wav_file.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kFrames = 600 * kRate;

// The file's bytes: a tone on the left, another on the right, with bits
// that change from value to value.
std::vector<uint8_t> make_file(int32_t bits) {
    const int32_t bytes = bits / 8;
    const uint32_t data_size = static_cast<uint32_t>(kFrames) * 2 * bytes;
    std::vector<uint8_t> file(WAV_HEADER_BYTES + data_size);
    wav_put_header(file.data(), WAV_TAG_PCM, 2, kRate, bits, data_size);
    uint32_t state = 1;
    for (size_t i = WAV_HEADER_BYTES; i < file.size(); i++) {
        state = state * 1664525u + 1013904223u;
        file[i] = static_cast<uint8_t>(state >> 24);
    }
    return file;
}

std::string write_file(int32_t bits) {
    std::string path = "/tmp/wav_bench_" + std::to_string(getpid()) + "_" + std::to_string(bits) + ".wav";
    std::vector<uint8_t> file = make_file(bits);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return "";
    const bool whole = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    return std::fclose(f) == 0 && whole ? path : "";
}

// The file of each sample size, written at its first use.
std::string g_paths[33];

const std::string& file_of(int32_t bits) {
    if (g_paths[bits].empty()) g_paths[bits] = write_file(bits);
    return g_paths[bits];
}

void counters(benchmark::State& state, int32_t bits) {
    const double file_bytes = WAV_HEADER_BYTES + static_cast<double>(kFrames) * 2 * (bits / 8);
    state.counters["MB/s"] = benchmark::Counter(file_bytes / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void import_file(benchmark::State& state, int32_t bits) {
    const std::string& path = file_of(bits);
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
    const std::vector<uint8_t> file = make_file(bits);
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
    const std::string& path = file_of(bits);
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
    const std::string& path = file_of(bits);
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
    for (const std::string& path : g_paths) {
        if (!path.empty()) std::remove(path.c_str());
    }
    return 0;
}
