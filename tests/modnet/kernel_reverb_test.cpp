// SPDX-License-Identifier: MIT
// Reverb kernels against their plain loops: after a first block has set the
// coefficients and filled the buffers, two twins render the same random
// blocks, one at the processor's kernel level and one in the plain loops
// (each DC blocker, each comb and each all-pass over the whole block, the
// noise drawn one value at a time), over every mode, freeze, width, rate
// (250 Hz for loops shorter than eight frames) and a missing second buffer,
// at each kernel level the processor runs; they must agree in every output
// bit, in the noise state and in every filter buffer.
#include <gtest/gtest.h>

#include <vector>

#include "modnet/kernel_helper.h"
#include "modnet/module_helper.h"
#include "modnet/reverb_data.h"
#include "modnet/types.h"

namespace {

using namespace reverb;

// Feedback and damping are missing because the test keeps them fixed. The plain model never reads
// freeze: it gets its effect through the coefficients copied from the module.
struct reverb_settings {
    int32_t dry, wet, width, freeze, mode;
};

enum missing { kNoneMissing, kSecondInputMissing, kSecondOutputMissing };

// Both twins' filters agree: buffers, positions and memories.
void expect_same_filters(const reverb_data* f, const reverb_data* p) {
    for (int k = 0; k < kCombs; k++) {
        ASSERT_TRUE(same_bits(f->combs[k].buffer, p->combs[k].buffer, kCombCapacity)) << "comb " << k;
        EXPECT_EQ(f->combs[k].pos, p->combs[k].pos) << "comb " << k;
        EXPECT_TRUE(same_bits(&f->combs[k].filter_store, &p->combs[k].filter_store, 1)) << "comb " << k;
    }
    for (int k = 0; k < kAllpasses; k++) {
        ASSERT_TRUE(same_bits(f->allpasses[k].buffer, p->allpasses[k].buffer, kAllpassCapacity)) << "all-pass " << k;
        EXPECT_EQ(f->allpasses[k].pos, p->allpasses[k].pos) << "all-pass " << k;
    }
    EXPECT_TRUE(same_bits(f->dc_y, p->dc_y, 2));
    EXPECT_TRUE(same_bits(f->dc_x, p->dc_x, 2));
}

void expect_same_as_plain(int rate, const reverb_settings& set, missing gap, uint32_t seed) {
    SCOPED_TRACE(testing::Message() << "rate " << rate << " mode " << set.mode << " freeze " << set.freeze
                                    << " width " << set.width << " dry " << set.dry << " gap " << gap);
    module_bench fast(reverb_handler, rate), plain(reverb_handler, rate);
    const int32_t values[] = {set.dry, set.wet, 200, 90, set.width, set.freeze, set.mode};
    static_assert(sizeof values / sizeof values[0] == CTLS_NUM);
    for (module_bench* b : {&fast, &plain})
        for (int k = 0; k < CTLS_NUM; k++) b->set(k, values[k]);
    effect_buffers io(gap != kSecondInputMissing);
    set_shared_noise_state(seed);
    // The first block sets the coefficients and fills the buffers.
    const std::vector<float> first[2] = {kernel_signal(MODNET_MAX_FRAMES, seed), kernel_signal(MODNET_MAX_FRAMES, seed + 1)};
    io.load(first, 0, MODNET_MAX_FRAMES);
    if (gap == kSecondOutputMissing) io.outputs[1] = io.plain_outputs[1] = nullptr;
    const int total = MODNET_MAX_FRAMES + 12000;
    const std::vector<float> source[2] = {kernel_signal(total, seed + 2), kernel_signal(total, seed + 3, 0.5f)};
    std::vector<int> blocks = kernel_blocks(total - MODNET_MAX_FRAMES, seed, MODNET_MAX_FRAMES);
    blocks.insert(blocks.begin(), MODNET_MAX_FRAMES);
    int start = 0;
    for (int n : blocks) {
        if (start > 0) io.load(source, start, n);
        const fast_and_plain r = render_fast_and_plain(fast, plain, io.inputs, io.outputs, io.plain_outputs, n);
        ASSERT_EQ(r.fast, 1);
        ASSERT_EQ(r.plain, 1);
        const int written = (set.mode == 0 || set.mode == 2) && gap == kNoneMissing ? 2 : 1;
        for (int c = 0; c < written; c++) ASSERT_TRUE(same_bits(io.out[c].data(), io.plain_out[c].data(), n)) << "ch " << c;
        ASSERT_EQ(r.fast_noise, r.plain_noise) << "after frame " << start + n;
        start += n;
    }
    expect_same_filters(fast.data<reverb_data>(), plain.data<reverb_data>());
}

TEST(ReverbKernel, SameAsThePlainLoop) {
    const kernel_level_keeper keeper;
    for (const kernel_level level : kernel_levels_to_test()) {
        SCOPED_TRACE(level.avx2 ? "AVX2" : "SSE2");
        g_kernel_level = level;
        uint32_t seed = 11;
        for (int rate : {250, 8000, 22050, 44100, 48000, 96000})
            for (int mode = 0; mode < 4; mode++)
                for (int freeze = 0; freeze < 2; freeze++)
                    for (int width : {256, 100, 0})
                        for (missing gap : {kNoneMissing, kSecondInputMissing, kSecondOutputMissing})
                            expect_same_as_plain(rate,
                                                 {width == 100 ? 100 : 256, width == 0 ? 256 : 64, width, freeze, mode},
                                                 gap, seed++);
    }
}

TEST(ReverbKernel, SilenceFlushesTheDcMemoryAlike) {
    // A decaying DC memory crosses the flush level during long silence; both
    // sides must flush it on the same frame.
    module_bench fast(reverb_handler, 44100), plain(reverb_handler, 44100);
    effect_buffers io;
    io.in[0][0] = io.in[1][0] = 1.0f;
    // At 44100 Hz the memory shrinks by 1 - 31.4 / 44100 a frame: from 1 to
    // below 1e-30 takes about 97000 frames.
    for (int block = 0; block < 31; block++) {
        const fast_and_plain r = render_fast_and_plain(fast, plain, io.inputs, io.outputs, io.plain_outputs,
                                                       MODNET_MAX_FRAMES);
        ASSERT_EQ(r.fast_noise, r.plain_noise);
        for (int c = 0; c < 2; c++)
            ASSERT_TRUE(same_bits(io.out[c].data(), io.plain_out[c].data(), MODNET_MAX_FRAMES)) << "block " << block;
        io.in[0][0] = io.in[1][0] = 0.0f;
    }
    EXPECT_EQ(fast.data<reverb_data>()->dc_y[0], 0.0f);
    expect_same_filters(fast.data<reverb_data>(), plain.data<reverb_data>());
}

}  // namespace
