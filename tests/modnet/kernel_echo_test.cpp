// SPDX-License-Identifier: MIT
// Echo kernel against its plain loop: four frames at a time between wraps
// against one frame and one noise draw at a time, over stereo on and off,
// delays from none to a second (and shrinking while the echo plays), dry and
// wet levels, four rates, random block sizes and a missing second buffer;
// every output bit, both delay lines and the noise state must agree.
#include <gtest/gtest.h>

#include <vector>

#include "modnet/echo_data.h"
#include "modnet/kernel_helper.h"
#include "modnet/module_helper.h"
#include "modnet/types.h"

namespace {

using namespace echo;

enum missing { kNoneMissing, kSecondInputMissing };

void expect_same_as_plain(int rate, int32_t stereo, int32_t dry, std::vector<int32_t> delays, missing gap,
                          uint32_t seed) {
    SCOPED_TRACE(testing::Message() << "rate " << rate << " stereo " << stereo << " dry " << dry << " delay "
                                    << delays[0] << " gap " << gap);
    module_bench fast(echo_handler, rate), plain(echo_handler, rate);
    const int32_t ctl[CTLS_NUM] = {dry, 100, 200, delays[0], stereo};
    for (module_bench* b : {&fast, &plain})
        for (int k = 0; k < CTLS_NUM; k++) b->set(k, ctl[k]);
    const int total = rate + rate / 3;  // past one second, so that the lines wrap
    const std::vector<float> source[2] = {kernel_signal(total, seed), kernel_signal(total, seed + 1, 0.5f)};
    effect_buffers io(gap != kSecondInputMissing);
    set_shared_noise_state(seed);
    int start = 0, block = 0;
    for (int n : kernel_blocks(total, seed, MODNET_MAX_FRAMES)) {
        // The delay changes between blocks, also below the current position.
        const int32_t delay = delays[block++ % delays.size()];
        fast.set(CTL_DELAY, delay);
        plain.set(CTL_DELAY, delay);
        io.load(source, start, n);
        const fast_and_plain r = render_fast_and_plain(fast, plain, io.inputs, io.outputs, io.plain_outputs, n);
        ASSERT_EQ(r.fast, 1);
        ASSERT_EQ(r.plain, 1);
        for (int c = 0; c < (gap == kNoneMissing ? 2 : 1); c++)
            ASSERT_TRUE(same_bits(io.out[c].data(), io.plain_out[c].data(), n)) << "ch " << c << " at " << start;
        ASSERT_EQ(r.fast_noise, r.plain_noise) << "after frame " << start + n;
        start += n;
    }
    const echo_data* f = fast.data<echo_data>();
    const echo_data* p = plain.data<echo_data>();
    EXPECT_EQ(f->buf_ptr, p->buf_ptr);
    for (int c = 0; c < 2; c++) EXPECT_TRUE(same_bits(f->buf[c], p->buf[c], f->buf_size)) << "line " << c;
}

TEST(EchoKernel, SameAsThePlainLoop) {
    // Delay 256 is a whole second; 1 gives a line of rate / 256 frames; 0 a
    // line of no frames (one-frame feedback); the sequences shrink the line
    // below the position reached and grow it again.
    const std::vector<int32_t> delay_sets[] = {{256}, {128}, {1}, {0}, {256, 9, 200}, {40, 3, 0, 77}};
    uint32_t seed = 61;
    for (int rate : {22050, 44100, 48000, 96000})
        for (int32_t stereo = 0; stereo < 2; stereo++)
            for (const auto& delays : delay_sets)
                for (missing gap : {kNoneMissing, kSecondInputMissing}) {
                    const int32_t dry = seed % 3 ? 256 : 70;
                    expect_same_as_plain(rate, stereo, dry, delays, gap, seed++);
                }
}

}  // namespace
