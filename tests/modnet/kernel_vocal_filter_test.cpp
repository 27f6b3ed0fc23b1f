// Vocal filter kernel against the plain loop: the module runs its formants
// side by side in lanes; a plain model runs them one after another, each
// over the whole block with the noise drawn one value at a time (each frame
// adding the value drawn one frame earlier, the call's first frame nothing),
// with the coefficients the module computed for the call. Over every count
// of formants, characters, vowels, mono and stereo, four rates, random block
// sizes and a missing second buffer, every output bit, the noise state and
// every filter's memory must agree.
#include <gtest/gtest.h>

#include <vector>

#include "modnet/kernel_helper.h"
#include "modnet/module_helper.h"
#include "modnet/types.h"
#include "modnet/vocal_filter_data.h"

namespace {

using namespace vocal_filter;

enum { kVolume, kBandwidth, kAmpAdd, kFormantsCtl, kVowel, kCharacter, kMono };

struct vocal_case {
    int32_t formants, vowel, character, mono, amp_add;
};

// One render call by the rules, on the plain model's own filter memories.
// (All table frequencies lie below 5000 Hz, under half of every rate tested,
// so only silent formants are skipped.)
void plain_render(const vocal_filter_data& module, formant_filter* mine, const vocal_case& c, float* const* in,
                  float* const* out, int n, plain_noise* noise) {
    const int channels = c.mono ? 1 : 2;
    float pending = 0.0f;
    for (int ch = 0; ch < channels; ch++) {
        if (!in[ch] || !out[ch]) continue;
        bool first = true;
        for (int k = 0; k < c.formants; k++) {
            const formant_filter& coef = module.filters[2 * k + ch];
            formant_filter& f = mine[2 * k + ch];
            if (coef.amp == 0) continue;
            const float amp = static_cast<float>(coef.amp) / 256.0f;
            for (int i = 0; i < n; i++) {
                const float x = in[ch][i] + pending;
                pending = noise->draw();
                const float y = coef.c0 * x + coef.c1 * f.x2 - coef.c2 * f.y1 - coef.c3 * f.y2;
                f.x2 = f.x1;
                f.x1 = x;
                f.y2 = f.y1;
                f.y1 = y;
                out[ch][i] = first ? amp * y : out[ch][i] + amp * y;
            }
            first = false;
        }
    }
}

enum missing { kNoneMissing, kSecondInputMissing };

void expect_same_as_plain(int rate, const vocal_case& c, missing gap, uint32_t seed) {
    SCOPED_TRACE(testing::Message() << "rate " << rate << " formants " << c.formants << " vowel " << c.vowel
                                    << " character " << c.character << " mono " << c.mono << " gap " << gap);
    module_bench b(vocal_filter_handler, rate);
    const int32_t values[][2] = {{kFormantsCtl, c.formants}, {kVowel, c.vowel}, {kCharacter, c.character},
                                 {kMono, c.mono},            {kAmpAdd, c.amp_add}, {kVolume, 300}};
    for (const auto& v : values) b.set(v[0], v[1]);
    const int total = 9000;
    const std::vector<float> source[2] = {kernel_signal(total, seed), kernel_signal(total, seed + 1, 0.3f)};
    effect_buffers io(gap != kSecondInputMissing);
    formant_filter mine[2 * kFormants] = {};
    set_shared_noise_state(seed);
    plain_noise noise{seed};
    int start = 0;
    for (int n : kernel_blocks(total, seed, MODNET_MAX_FRAMES)) {
        io.load(source, start, n);
        const intptr_t answer =
            b.handler(b.mod().data, b.module, io.inputs, io.outputs, n, MODNET_CMD_RENDER_REPLACE, b.net);
        const vocal_filter_data& d = *b.data<vocal_filter_data>();
        plain_render(d, mine, c, io.inputs, io.plain_outputs, n, &noise);
        const int written = c.mono || gap == kSecondInputMissing ? 1 : 2;
        if (answer) {
            for (int ch = 0; ch < written; ch++)
                ASSERT_TRUE(same_bits(io.out[ch].data(), io.plain_out[ch].data(), n)) << "ch " << ch << " at " << start;
        }
        ASSERT_EQ(shared_noise_state(), noise.state) << "after frame " << start + n;
        for (int k = 0; k < 2 * kFormants; k++) {
            const float got[4] = {d.filters[k].x1, d.filters[k].x2, d.filters[k].y1, d.filters[k].y2};
            const float want[4] = {mine[k].x1, mine[k].x2, mine[k].y1, mine[k].y2};
            ASSERT_TRUE(same_bits(got, want, 4)) << "filter " << k;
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
