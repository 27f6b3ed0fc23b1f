// SPDX-License-Identifier: MIT
// Album render to memory with per-type timing (see album_render.h).
#include "bench/album_render.h"

#include <x86intrin.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "base/dprint.h"
#include "song/zarnow.h"
#include "sound/sound_stream.h"

namespace {

// Plays a song through the engine into a memory buffer and measures what each module type costs.
// After loading, the handlers of known types are swapped for a timing function, which finds the
// original by slot number in g_timing and calls it. The originals go back before the engine is
// closed. Engine and timing tables are shared by the whole file, so only one render may run at a
// time. Two separate probes measure the counter's rate and the latency of a few instructions.
zarnow_engine g_engine;  // large: never on the stack

constexpr int32_t kCallFrames = 4096;  // the audio thread's buffer

// The wrapped modules of the song being rendered: the original handler and
// type of every slot, and where the timed calls add up.
struct timing_state {
    // Indexed by module slot; null marks a slot that was not wrapped.
    std::vector<modnet_handler> handlers;
    std::vector<int> types;
    song_render* result = nullptr;
};
timing_state g_timing;

// Has the signature of a module handler so that it can stand in for one. Only the two render
// commands are timed; everything else passes straight through, and the original's answer is
// returned unchanged.
intptr_t timed_handler(void* data, int32_t module, float** inputs, float** outputs, int32_t frames, int32_t command,
                       modnet_net* net) {
    const modnet_handler handler = g_timing.handlers[module];
    if (command != MODNET_CMD_RENDER_REPLACE && command != MODNET_CMD_RENDER_BATCH)
        return handler(data, module, inputs, outputs, frames, command, net);
    const uint64_t start = __rdtsc();
    const intptr_t answer = handler(data, module, inputs, outputs, frames, command, net);
    const int type = g_timing.types[module];
    g_timing.result->type_cycles[type] += __rdtsc() - start;
    // A batch renders its modules' frames in one call (all of one type).
    g_timing.result->type_frames[type] += command == MODNET_CMD_RENDER_BATCH ? int64_t{frames} * net->batch->count : frames;
    return answer;
}

// Returns -1 for a handler outside the type table. Such a module stays unwrapped, and its time
// ends up in the caller's remainder.
int type_index(modnet_handler h) {
    for (int t = 0; t < MODNET_TYPES_NUM; t++)
        if (modnet_types[t] == h) return t;
    return -1;
}

// Needs a loaded network, since the tables are sized by its current module count. The original
// must be stored before the slot is overwritten, or the timed handler would have nothing to call.
void wrap_handlers(modnet_net* net, song_render* result) {
    g_timing.handlers.assign(net->modules_num, nullptr);
    g_timing.types.assign(net->modules_num, -1);
    g_timing.result = result;
    for (int m = 0; m < net->modules_num; m++) {
        modnet_module& mod = net->modules[m];
        const int type = type_index(mod.handler);
        if (!(mod.flags & MODNET_FLAG_EXISTS) || type < 0) continue;
        g_timing.handlers[m] = mod.handler;
        g_timing.types[m] = type;
        result->type_modules[type]++;
        mod.handler = timed_handler;
    }
}

// Checks both the present module count and the table size, so a count that changed since wrapping
// cannot index past either.
void unwrap_handlers(modnet_net* net) {
    for (int m = 0; m < net->modules_num && m < static_cast<int>(g_timing.handlers.size()); m++)
        if (g_timing.handlers[m]) net->modules[m].handler = g_timing.handlers[m];
}

// CPU time of the calling thread only: time spent waiting, or used by other threads, is not
// included.
double thread_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// FNV-1a over 64-bit words (the output is whole frames of two floats).
uint64_t fnv1a_words(uint64_t h, const float* frames, size_t n) {
    for (size_t i = 0; i < n; i++) {
        uint64_t word;
        // Takes the two floats of a frame as one 8-byte word; memcpy avoids the alignment and
        // aliasing rules a pointer cast would break.
        std::memcpy(&word, frames + 2 * i, sizeof word);
        h = (h ^ word) * 0x100000001b3ull;
    }
    return h;
}

}  // namespace

bool render_song_to_memory(const std::string& path, int32_t rate, song_render* result) {
    *result = song_render{};
    dprint_set_file(nullptr);
    g_sound_stream.sample_rate = rate;
    zarnow_engine_init(0, &g_engine);
    const zarnow_load_result loaded = zarnow_load_song(path.c_str(), &g_engine);
    if (loaded.status != ZARNOW_LOAD_COMPLETE || !g_engine.net || !g_engine.net->modules) {
        zarnow_engine_close(&g_engine);
        return false;
    }
    zarnow_sort_patterns(&g_engine);
    const int32_t length = zarnow_get_song_length(&g_engine);
    wrap_handlers(g_engine.net, result);
    std::vector<float> buffer(2 * kCallFrames);
    uint64_t digest = 0xcbf29ce484222325ull;
    zarnow_play_from_beginning(&g_engine);
    // Only the render calls are timed, not the digest of their output.
    for (int32_t done = 0; done < length;) {
        // The last call is cut to fit: a length of 10000 is rendered as 4096, 4096 and 1808
        // frames.
        const int32_t n = length - done < kCallFrames ? length - done : kCallFrames;
        const double cpu_start = thread_seconds();
        // The counter is read inside the CPU clock readings, so the cost of the clock calls stays
        // out of the cycle count.
        const uint64_t tsc_start = __rdtsc();
        zarnow_render(1, buffer.data(), n, 2, rate, 0, &g_engine);
        result->cycles += __rdtsc() - tsc_start;
        result->cpu_seconds += thread_seconds() - cpu_start;
        // The hash carries over from call to call, giving the same digest as one pass over the
        // entire output.
        digest = fnv1a_words(digest, buffer.data(), n);
        done += n;
    }
    result->frames = length;
    result->digest = digest;
    zarnow_stop(&g_engine);
    unwrap_handlers(g_engine.net);
    zarnow_engine_close(&g_engine);
    return true;
}

double tsc_per_second() {
    timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    const uint64_t start = __rdtsc();
    timespec pause = {0, 200 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    const uint64_t end = __rdtsc();
    clock_gettime(CLOCK_MONOTONIC, &b);
    // The nanosecond part may be negative: from 1.9 s to 2.1 s it is 1 - 0.8 = 0.2 s. Dividing by
    // measured time means a sleep that runs long does no harm.
    const double seconds = static_cast<double>(b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) * 1e-9;
    return static_cast<double>(end - start) / seconds;
}

// Each instruction needs the result of the one before, so the processor cannot overlap them and
// the elapsed time is pure latency. The volatile asm keeps the compiler from dropping the loops.
latency_probe probe_latencies() {
    constexpr long kRounds = 20000000;
    latency_probe p;
    uint64_t x = 3;
    uint64_t start = __rdtsc();
    for (long i = 0; i < kRounds; i++) asm volatile("imul %0, %0\n imul %0, %0\n imul %0, %0\n imul %0, %0" : "+r"(x));
    // Four multiplies of 3 core cycles make 12 per round. If the 240 million core cycles take 200
    // million counter cycles, the result is 1.2.
    p.core_per_tsc = 12.0 * kRounds / static_cast<double>(__rdtsc() - start);
    float a = 1.0f, b = 1.0f;
    start = __rdtsc();
    // The sum stops growing at 16777216, where adding 1 rounds back to the same float, so the
    // operands stay ordinary numbers throughout.
    for (long i = 0; i < kRounds; i++) asm volatile("addss %1, %0\n addss %1, %0\n addss %1, %0\n addss %1, %0" : "+x"(a) : "x"(b));
    p.add_tsc = static_cast<double>(__rdtsc() - start) / (4.0 * kRounds);
    start = __rdtsc();
    for (long i = 0; i < kRounds; i++) asm volatile("mulss %1, %0\n mulss %1, %0\n mulss %1, %0\n mulss %1, %0" : "+x"(a) : "x"(b));
    p.mul_tsc = static_cast<double>(__rdtsc() - start) / (4.0 * kRounds);
    return p;
}
