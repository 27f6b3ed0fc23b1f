// SPDX-License-Identifier: MIT
// Distortion kernels against their plain loops: both types, Power from none
// to beyond its cap, every Bitrate, the sample-and-hold off and on, several
// volumes and rates, random block lengths and controller values, and inputs
// beyond full scale, NaN, infinities, signed zeros and denormal numbers.
// Every output bit, the held values and the hold phase must agree.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "modnet/distortion_data.h"
#include "modnet/kernel_helper.h"
#include "modnet/module_helper.h"
#include "modnet/types.h"

namespace {

using namespace distortion;

// The kernel signal scaled up to three times full scale, with special values
// sprinkled in.
std::vector<float> wild_signal(int frames, uint32_t seed) {
    std::vector<float> x = kernel_signal(frames, seed, 3.0f);
    const float special[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), -0.0f, 0.0f, 1e-40f, -1e-41f, 1e30f,
                             -32768.5f / 32768.0f, 32767.5f / 32768.0f};
    for (int i = 0; i < frames; i += 1 + static_cast<int>(next_random(&seed) % 97))
        x[i] = special[next_random(&seed) % std::size(special)];
    return x;
}

void expect_same_as_plain(int rate, const int32_t (&values)[CTLS_NUM], uint32_t seed) {
    SCOPED_TRACE(testing::Message() << "rate " << rate << " volume " << values[CTL_VOLUME] << " type "
                                    << values[CTL_TYPE] << " power " << values[CTL_POWER] << " bitrate "
                                    << values[CTL_BITRATE] << " freq " << values[CTL_FREQ] << " seed " << seed);
    module_bench fast(distortion_handler, rate), plain(distortion_handler, rate);
    for (module_bench* b : {&fast, &plain})
        for (int k = 0; k < CTLS_NUM; k++) b->set(k, values[k]);
    const int total = 7000;
    const std::vector<float> source[2] = {wild_signal(total, seed), wild_signal(total, seed + 1)};
    effect_buffers io;
    int start = 0;
    for (int n : kernel_blocks(total, seed, MODNET_MAX_FRAMES)) {
        io.load(source, start, n);
        const fast_and_plain r = render_fast_and_plain(fast, plain, io.inputs, io.outputs, io.plain_outputs, n);
        ASSERT_EQ(r.fast, 1);
        ASSERT_EQ(r.plain, 1);
        for (int c = 0; c < 2; c++)
            ASSERT_TRUE(same_bits(io.out[c].data(), io.plain_out[c].data(), n)) << "ch " << c << " at " << start;
        const distortion_data* f = fast.data<distortion_data>();
        const distortion_data* p = plain.data<distortion_data>();
        ASSERT_EQ(f->hold_phase, p->hold_phase);
        ASSERT_TRUE(same_bits(f->held, p->held, 2));
        start += n;
    }
}

TEST(DistortionKernel, SameAsThePlainLoop) {
    uint32_t seed = 1;
    for (int rate : {44100, 22050, 96000})
        for (int type : {0, 1})
            for (int power : {0, 1, 110, 255, 256})
                for (int bitrate : {16, 15, 10, 1})
                    for (int freq : {44100, 22050, 0})
                        for (int volume : {128, 37, 256}) {
                            const int32_t values[CTLS_NUM] = {volume, type, power, bitrate, freq};
                            expect_same_as_plain(rate, values, seed++);
                        }
}

TEST(DistortionKernel, RandomControllers) {
    uint32_t seed = 77;
    for (int k = 0; k < 60; k++) {
        int32_t values[CTLS_NUM];
        for (int c = 0; c < CTLS_NUM; c++)
            values[c] = CTLS[c].min + static_cast<int32_t>(next_random(&seed) % (CTLS[c].max - CTLS[c].min + 1));
        if (k % 2) values[CTL_FREQ] = CTLS[CTL_FREQ].max;  // the kernels' stretch
        expect_same_as_plain(k % 3 ? 44100 : 48000, values, seed);
    }
}

}  // namespace
