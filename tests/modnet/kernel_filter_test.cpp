// SPDX-License-Identifier: MIT
// Filter kernel against its plain loop: every mode, type, Mix and Volume,
// four rates, random block sizes, and a missing second input or output; every
// output bit, the filter memories and the shared noise state after every
// call must agree.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "modnet/filter_data.h"
#include "modnet/kernel_helper.h"
#include "modnet/module_helper.h"
#include "modnet/types.h"

namespace {

using namespace filter;

struct filter_settings {
    int32_t volume, freq, resonance, type, response, mode, impulse, mix;
};

enum missing { kNoneMissing, kSecondInputMissing, kSecondOutputMissing };

void expect_same_as_plain(int rate, const filter_settings& s, missing gap, uint32_t seed) {
    SCOPED_TRACE(testing::Message() << "rate " << rate << " mode " << s.mode << " type " << s.type << " mix "
                                    << s.mix << " volume " << s.volume << " gap " << gap);
    module_bench fast(filter_handler, rate), plain(filter_handler, rate);
    const int32_t values[] = {s.volume, s.freq, s.resonance, s.type, s.response, s.mode, s.impulse, s.mix};
    static_assert(sizeof values / sizeof values[0] == CTLS_NUM);
    for (module_bench* b : {&fast, &plain})
        for (int k = 0; k < CTLS_NUM; k++) b->set(k, values[k]);
    set_shared_noise_state(seed);
    const int total = 10000;  // several blocks and smoothing steps
    const std::vector<float> source[2] = {kernel_signal(total, seed), kernel_signal(total, seed + 1, 0.25f)};
    effect_buffers io(gap != kSecondInputMissing);
    if (gap == kSecondOutputMissing) io.outputs[1] = io.plain_outputs[1] = nullptr;
    int start = 0;
    for (int n : kernel_blocks(total, seed, MODNET_MAX_FRAMES)) {
        io.load(source, start, n);
        const fast_and_plain r = render_fast_and_plain(fast, plain, io.inputs, io.outputs, io.plain_outputs, n);
        ASSERT_EQ(r.fast, 1);
        ASSERT_EQ(r.plain, 1);
        for (int c = 0; c < (io.outputs[1] ? 2 : 1); c++)
            ASSERT_TRUE(same_bits(io.out[c].data(), io.plain_out[c].data(), n)) << "ch " << c;
        ASSERT_EQ(r.fast_noise, r.plain_noise) << "after frame " << start + n;
        const filter_data* f = fast.data<filter_data>();
        const filter_data* p = plain.data<filter_data>();
        ASSERT_TRUE(same_bits(&f->ch[0].band, &p->ch[0].band, 6)) << "memories after frame " << start + n;
        ASSERT_EQ(std::memcmp(&f->step_counter, &p->step_counter, 4 * sizeof(int32_t)), 0);
        ASSERT_EQ(f->ctl.raw[CTL_IMPULSE], 0);
        start += n;
    }
}

TEST(FilterKernel, SameAsThePlainLoop) {
    uint32_t seed = 1;
    for (int rate : {22050, 44100, 48000, 96000})
        for (int mode = 0; mode < 4; mode++)
            for (int type = 0; type < 4; type++)
                for (int mix : {0, 1, 128, 255, 256})
                    for (int volume : {256, 77}) {
                        // Impulse 6000 above frequency 3000 and resonance 700 above its start of 0
                        // make the values glide both ways during the run.
                        const filter_settings s = {volume, 3000, 700, type, 9, mode, 6000, mix};
                        for (missing gap : {kNoneMissing, kSecondInputMissing, kSecondOutputMissing})
                            expect_same_as_plain(rate, s, gap, seed++);
                    }
}

// Response 256 covers the full range in one step (256 * 1530 = 1530 * 256), so the resonance is at
// its target after the first smoothing period.
TEST(FilterKernel, HighResonanceAndTopFrequency) {
    // Resonance 1530 (q = 6/1024) at the frequency cap rings for long: the
    // states grow large and the rounding of every step shows.
    for (int mode = 0; mode < 4; mode++)
        for (int type = 0; type < 4; type++)
            expect_same_as_plain(44100, {256, 14000, 1530, type, 256, mode, 0, 256}, kNoneMissing, 99 + mode * 4 + type);
}

}  // namespace
