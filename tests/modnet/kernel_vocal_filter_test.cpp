// SPDX-License-Identifier: MIT
// Vocal filter kernel against its plain loop: the kernel runs the formants
// side by side in lanes, the plain loop one after another, each over the
// whole block with the noise drawn one value at a time (each frame adding
// the value drawn one frame earlier, the call's first frame nothing). Over
// every count of formants, characters, vowels, mono and stereo, four rates,
// random block sizes and a missing second buffer, every output bit, the
// noise state and every filter's memory must agree.
#include <gtest/gtest.h>

#include <vector>

#include "modnet/kernel_helper.h"
#include "modnet/module_helper.h"
#include "modnet/types.h"
#include "modnet/vocal_filter_data.h"

namespace {

using namespace vocal_filter;

struct vocal_case {
    int32_t formants, vowel, character, mono, amp_add;
};

enum missing { kNoneMissing, kSecondInputMissing };

void expect_same_as_plain(int rate, const vocal_case& c, missing gap, uint32_t seed) {
    SCOPED_TRACE(testing::Message() << "rate " << rate << " formants " << c.formants << " vowel " << c.vowel
                                    << " character " << c.character << " mono " << c.mono << " gap " << gap);
    module_bench fast(vocal_filter_handler, rate), plain(vocal_filter_handler, rate);
    const int32_t values[][2] = {{CTL_FORMANTS, c.formants}, {CTL_VOWEL, c.vowel}, {CTL_CHARACTER, c.character},
                                 {CTL_MONO, c.mono},         {CTL_AMP_ADD, c.amp_add}, {CTL_VOLUME, 300}};
    for (module_bench* b : {&fast, &plain})
        for (const auto& v : values) b->set(v[0], v[1]);
    const int total = 9000;
    const std::vector<float> source[2] = {kernel_signal(total, seed), kernel_signal(total, seed + 1, 0.3f)};
    effect_buffers io(gap != kSecondInputMissing);
    set_shared_noise_state(seed);
    int start = 0;
    for (int n : kernel_blocks(total, seed, MODNET_MAX_FRAMES)) {
        io.load(source, start, n);
        const fast_and_plain r = render_fast_and_plain(fast, plain, io.inputs, io.outputs, io.plain_outputs, n);
        ASSERT_EQ(r.fast, r.plain);
        const int written = c.mono || gap == kSecondInputMissing ? 1 : 2;
        if (r.fast) {
            for (int ch = 0; ch < written; ch++)
                ASSERT_TRUE(same_bits(io.out[ch].data(), io.plain_out[ch].data(), n)) << "ch " << ch << " at " << start;
        }
        ASSERT_EQ(r.fast_noise, r.plain_noise) << "after frame " << start + n;
        for (int k = 0; k < 2 * kFormants; k++) {
            const formant_filter& f = fast.data<vocal_filter_data>()->filters[k];
            const formant_filter& p = plain.data<vocal_filter_data>()->filters[k];
            ASSERT_TRUE(same_bits(&f.x1, &p.x1, 4)) << "filter " << k;
        }
        start += n;
    }
}

TEST(VocalFilterKernel, SameAsThePlainLoop) {
    uint32_t seed = 51;
    for (int rate : {22050, 44100, 48000, 96000})
        for (int formants = 1; formants <= 5; formants++)
            for (int mono = 0; mono < 2; mono++)
                for (missing gap : {kNoneMissing, kSecondInputMissing}) {
                    // Amp. add 0 leaves silent formants (level 0) to skip.
                    const vocal_case c = {formants, static_cast<int32_t>(seed * 37 % 257), static_cast<int32_t>(seed % 4),
                                          mono, formants % 2 ? 0 : 128};
                    expect_same_as_plain(rate, c, gap, seed++);
                }
}

}  // namespace
