// SPDX-License-Identifier: MIT
// Importing a 10-minute stereo 44.1 kHz WAV file (16-bit: 105.8 MB, 24-bit:
// 158.8 MB, which the Sampler keeps as float: 211.7 MB) into a Sampler of
// the studio's document, as the Sample window does: the file read, the
// sample put into the song and its playing copy, and the change kept for
// undo; then undone, so that every round starts from an empty sample slot.
// Beside it on the same file, the WAV reader alone (the least an import can
// cost).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/dprint.h"
#include "base/mem.h"
#include "bench/long_wav.h"
#include "modnet/types.h"
#include "song/wav_file.h"
#include "studio/commands.h"
#include "studio/document.h"
#include "studio/sample_commands.h"

namespace {

document g_doc;  // large: never on the stack
int g_sampler = -1;
std::string g_song;

// A document holding a song with one Sampler (saved and opened, so that the
// Sampler has its instrument).
bool open_sampler_song() {
    if (g_sampler >= 0) return true;
    document_init(&g_doc);
    g_sampler = modnet_add_synth(sampler_handler, nullptr, 0, 0, 0, 0, g_doc.song->net);
    modnet_make_link(0, g_sampler, g_doc.song->net);
    g_song = "/tmp/studio_sample_bench_" + std::to_string(getpid()) + ".zarnow";
    char why[DOCUMENT_MESSAGE_BYTES];
    return document_save_as(&g_doc, g_song.c_str(), why) == 0 && document_open(&g_doc, g_song.c_str(), why) == 0;
}

void counters(benchmark::State& state, int32_t bits) {
    state.counters["MB/s"] = benchmark::Counter(long_wav_size(bits) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void studio_import(benchmark::State& state, int32_t bits) {
    const std::string& path = long_wav_file(bits);
    if (path.empty() || !open_sampler_song()) return state.SkipWithError("no file or no song");
    char why[DOCUMENT_MESSAGE_BYTES];
    for (auto _ : state) {
        if (import_sample_file(&g_doc, g_sampler, 0, path.c_str(), why)) return state.SkipWithError(why);
        state.PauseTiming();
        document_undo(&g_doc);
        state.ResumeTiming();
    }
    counters(state, bits);
}

// Peer: the WAV reader alone.
void reader_only(benchmark::State& state, int32_t bits) {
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

}  // namespace

BENCHMARK_CAPTURE(studio_import, pcm16, 16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(reader_only, pcm16, 16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(studio_import, pcm24, 24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(reader_only, pcm24, 24)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    dprint_set_file(nullptr);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_sampler >= 0) document_close(&g_doc);
    long_wav_remove_files();
    if (!g_song.empty()) std::remove(g_song.c_str());
    return 0;
}
