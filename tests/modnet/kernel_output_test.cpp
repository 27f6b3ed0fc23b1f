// SPDX-License-Identifier: MIT
// The song engine's output stage, eight or four frames at a time, against its rule:
// 16-bit output is the sample times 32768, 32767 and up give 32767, -32768
// and down give -32768, a NaN gives 0, everything else is cut toward zero;
// float output is the samples interleaved unchanged. A source feeds the
// edge values (odd lengths, so that the frames left over meet the one-frame
// loop too) through the output module at unity volume, which adds them to
// its cleared buffer (so -0 arrives as +0).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "base/mem.h"
#include "modnet/kernel_helper.h"
#include "song/zarnow.h"

namespace {

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
// 32767.5 / 32768 and -32768.5 / 32768 are whole floats times 2^-16.
const std::vector<float> kEdges = {0.0f,        -0.0f,          1.0f,     -1.0f,   0.99998474f, 32767.5f / 32768,
                                   -32768.5f / 32768, 1.5f,     -1.5f,    kInf,    -kInf,       kNaN,
                                   1e-40f,      -1e-40f,        0.5f / 32768, -1.5f / 32768, 0.25f, -0.7f, 123.0f};

// A source whose left channel plays kEdges over and over and whose right
// channel plays them backwards.
intptr_t edge_source(void* data, int32_t, float**, float** outputs, int32_t frames, int32_t command, modnet_net*) {
    auto* position = static_cast<int32_t*>(data);
    const int n = static_cast<int>(kEdges.size());
    switch (command) {
    case MODNET_CMD_GET_DATA_SIZE: return sizeof(int32_t);
    case MODNET_CMD_GET_NAME: return reinterpret_cast<intptr_t>("Edges");
    case MODNET_CMD_GET_FLAGS: return MODNET_FLAG_GENERATOR;
    case MODNET_CMD_GET_OUTPUTS_NUM: return 2;
    case MODNET_CMD_INIT: *position = 0; return 1;
    case MODNET_CMD_RENDER_REPLACE:
        for (int i = 0; i < frames; i++, (*position)++) {
            outputs[0][i] = kEdges[*position % n];
            outputs[1][i] = kEdges[n - 1 - *position % n];
        }
        return 1;
    default: return 0;
    }
}

int16_t by_the_rule(float x) {
    if (x != x) return 0;
    const float v = x * 32768.0f;
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return static_cast<int16_t>(std::trunc(v));
}

struct edge_song {
    zarnow_engine* e;
    edge_song() {
        e = static_cast<zarnow_engine*>(mem_new(0, sizeof(zarnow_engine), "kernel_output_test"));
        zarnow_engine_init(0, e);
        e->net->global_volume = 256;
        const int m = modnet_add_synth(edge_source, nullptr, 0, 0, 0, 0, e->net);
        modnet_make_link(0, m, e->net);
    }
    ~edge_song() {
        zarnow_engine_close(e);
        mem_free(e);
    }
};

// Calls of 1 to 4096 frames (blocks also end on ticks inside the calls), so
// that groups of eight and of four and the frames left over all meet every
// edge value; at the processor's kernel level, at SSE2 and in the plain loops.
constexpr int kCalls[] = {1, 3, 4, 5, 8, 9, 12, 15, 17, 4096, 1001, 7};

// Renders the edge song in every call of kCalls at the processor's kernel
// level, at SSE2 and in the plain loops; check(out, frame, left, right) judges each
// frame against the edge values its channels were given.
template <typename Sample, typename Check>
void render_every_call(Sample fill, Check check) {
    const kernel_level_keeper level;
    const kernel_level levels[] = {level.machine, {level.machine.sse2, false}, {}};
    for (const kernel_level& at : levels) {
        SCOPED_TRACE(at.avx2 ? "AVX2" : at.sse2 ? "SSE2" : "plain");
        g_kernel_level = at;
        edge_song song;
        const int n = static_cast<int>(kEdges.size());
        int frame = 0;
        for (int call : kCalls) {
            std::vector<Sample> out(2 * call, fill);
            zarnow_render(std::is_same_v<Sample, float> ? 1 : 0, out.data(), call, 2, 44100, 0, song.e);
            for (int i = 0; i < call; i++, frame++)
                ASSERT_NO_FATAL_FAILURE(check(&out[2 * i], frame, kEdges[frame % n], kEdges[n - 1 - frame % n]));
        }
    }
}

TEST(OutputKernel, SixteenBitFollowsTheRule) {
    render_every_call(int16_t{1234}, [](const int16_t* out, int frame, float left, float right) {
        ASSERT_EQ(out[0], by_the_rule(left)) << "frame " << frame;
        ASSERT_EQ(out[1], by_the_rule(right)) << "frame " << frame;
    });
}

TEST(OutputKernel, FloatInterleavesUnchanged) {
    render_every_call(7.0f, [](const float* out, int frame, float left, float right) {
        const float sum[2] = {0.0f + left, 0.0f + right};
        ASSERT_TRUE(same_bits(out, sum, 2)) << "frame " << frame;
    });
}

}  // namespace
