// SPDX-License-Identifier: MIT
// Vocal filter: type facts, formant levels and the vowel morph, coefficients
// and the first samples of the impulse response, skipped formants, mono,
// formants beyond half the rate, and a clean silent tail.
#include <gtest/gtest.h>

#include <cmath>

#include "modnet/fx_helper.h"
#include "modnet/types.h"
#include "modnet/vocal_filter_data.h"

namespace {

enum { kVolume, kBandwidth, kAmpAdd, kFormants, kVowel, kCharacter, kMono };

using vocal_filter::formant_filter;
using vocal_filter::vocal_filter_data;

// Coefficients of the band-pass for centre F and bandwidth W at rate s.
struct coefs {
    float c0, c1, c2, c3;
};
coefs band_pass(int F, int W, int s) {
    const float omega = (static_cast<float>(F) / static_cast<float>(s)) * 6.283184f;
    const float alpha = std::sin(omega) / (2.0f * F / W);
    const float a0 = 1.0f + alpha;
    return {alpha / a0, -alpha / a0, -2.0f * std::cos(omega) / a0, (1.0f - alpha) / a0};
}

TEST(VocalFilter, TypeFacts) {
    expect_effect_type(vocal_filter_handler, "Vocal filter", "Vocal filter.\n(Five formants)",
                       {{"Volume", "", 0, 512, 256, 0},
                        {"Bandwidth", "Hz", 0, 256, 128, 0},
                        {"Amp. add", "", 0, 256, 128, 0},
                        {"Formants", "", 1, 5, 5, 1},
                        {"Vowel (a,e,i,o,u)", "", 0, 256, 0, 0},
                        {"Character", "", 0, 3, 0, 1},
                        {"Mono", "off/on", 0, 1, 0, 1}});
}

TEST(VocalFilter, FormantLevels) {
    // Character 0, vowel a: levels 256, 128, 6, 25, 0 plus Amp. add 128, capped
    // at 256: 256, 256, 134, 153, 128; then x Volume / 256.
    struct {
        int volume, amp_add, vowel, character;
        int32_t levels[5];
    } cases[] = {
        {256, 128, 0, 0, {256, 256, 134, 153, 128}},
        {128, 128, 0, 0, {128, 128, 67, 76, 64}},
        {256, 0, 64, 0, {256, 25, 45, 2, 0}},    // vowel e
        {512, 0, 64, 2, {512, 102, 128, 102, 50}},  // character 2, e, Volume 512
        // Vowel 32: half way from a to e, (A[e] x 128 + A[a] x 128) >> 8.
        {256, 0, 32, 0, {256, 76, 25, 13, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vowel << " " << c.character);
        fx_bench b(vocal_filter_handler);
        b.set(kVolume, c.volume);
        b.set(kAmpAdd, c.amp_add);
        b.set(kVowel, c.vowel);
        b.set(kCharacter, c.character);
        b.render(fx_signal(8));
        for (int k = 0; k < 5; k++) EXPECT_EQ(b.data<vocal_filter_data>()->filters[2 * k].amp, c.levels[k]) << k;
    }
}

TEST(VocalFilter, CoefficientsOfTheMorph) {
    // Vowel 255: r = 1020 / 256 = 3 (o), t = 1020 & 255 = 252, u = 4. Formant 1:
    // F = (325 x 252 + 450 x 4) >> 8 = 326, B = (50 x 252 + 70 x 4) >> 8 = 50.
    // Formant 2 with Bandwidth 64: F = (700 x 252 + 800 x 4) >> 8 = 701,
    // B = (60 x 252 + 80 x 4) >> 8 = 60, W = 60 x 64 / 128 = 30.
    fx_bench b(vocal_filter_handler);
    b.set(kVowel, 255);
    b.render(fx_signal(8));
    const formant_filter& f0 = b.data<vocal_filter_data>()->filters[0];
    coefs e = band_pass(326, 50, 44100);
    EXPECT_FLOAT_EQ(f0.c0, e.c0);
    EXPECT_FLOAT_EQ(f0.c1, e.c1);
    EXPECT_FLOAT_EQ(f0.c2, e.c2);
    EXPECT_FLOAT_EQ(f0.c3, e.c3);
    b.set(kBandwidth, 64);
    b.render(fx_signal(8));
    const formant_filter& f1 = b.data<vocal_filter_data>()->filters[2];
    e = band_pass(701, 30, 44100);
    EXPECT_FLOAT_EQ(f1.c0, e.c0);
    EXPECT_FLOAT_EQ(f1.c3, e.c3);
}

TEST(VocalFilter, FirstSamplesOfTheImpulseResponse) {
    // One formant (vowel a: 800 Hz, 80 Hz, level 256): y0 = c0, y1 = -c2 y0,
    // y2 = c1 - c2 y1 - c3 y0 (the band-pass has no term in the previous input).
    fx_bench b(vocal_filter_handler);
    b.set(kFormants, 1);
    fx_signal out = b.render(fx_impulse(4));
    const coefs e = band_pass(800, 80, 44100);
    const float y0 = e.c0, y1 = -e.c2 * y0, y2 = e.c1 - e.c2 * y1 - e.c3 * y0;
    for (int c = 0; c < 2; c++) {
        EXPECT_FLOAT_EQ(out.ch[c][0], y0);
        EXPECT_FLOAT_EQ(out.ch[c][1], y1);
        EXPECT_FLOAT_EQ(out.ch[c][2], y2);
    }
    // Only the first formant's filters ran.
    for (int k = 1; k < 5; k++) EXPECT_EQ(b.data<vocal_filter_data>()->filters[2 * k].y1, 0.0f);
}

TEST(VocalFilter, SilentFormantsAreSkipped) {
    fx_bench b(vocal_filter_handler);
    b.set(kAmpAdd, 0);  // vowel a: formant 5 has level 0
    b.render(fx_sine(1000, 4950.0));
    const vocal_filter_data* d = b.data<vocal_filter_data>();
    EXPECT_EQ(d->filters[8].x1, 0.0f);
    EXPECT_EQ(d->filters[9].y1, 0.0f);
    EXPECT_NE(d->filters[6].y1, 0.0f);
    // No formant sounds at Volume 0: the answer is 0.
    b.set(kVolume, 0);
    EXPECT_EQ(b.answers(fx_signal(10)), std::vector<intptr_t>{0});
}

TEST(VocalFilter, MonoUsesInputZero) {
    fx_bench b(vocal_filter_handler);
    b.set(kMono, 1);
    fx_signal in(500);
    in.ch[1][0] = 1.0f;
    fx_signal out = b.render(in);
    EXPECT_EQ(b.outputs(), 1);
    EXPECT_LT(fx_rms(out.ch[0]), 1e-12);
}

TEST(VocalFilter, FormantsBeyondHalfTheRateStayStable) {
    // At 8000 Hz the 4950 Hz formant cannot be represented; the output stays finite.
    fx_bench b(vocal_filter_handler, 8000);
    b.set(kAmpAdd, 256);
    fx_signal out = b.render(fx_sine(80000, 440.0, 0.9, 8000));
    for (float v : out.ch[0]) ASSERT_TRUE(std::isfinite(v));
    EXPECT_LT(fx_rms(out.ch[0], 40000), 10.0);
    EXPECT_EQ(b.data<vocal_filter_data>()->filters[8].y1, 0.0f);
}

TEST(VocalFilter, CleanClearsTheHistory) {
    fx_bench b(vocal_filter_handler);
    b.render(fx_sine(100, 800.0));
    EXPECT_EQ(b.command(MODNET_CMD_CLEAN), 1);
    for (const formant_filter& f : b.data<vocal_filter_data>()->filters) {
        EXPECT_EQ(f.x1, 0.0f);
        EXPECT_EQ(f.y2, 0.0f);
    }
}

TEST(VocalFilter, SilentTailIsClean) {
    // The state: each formant's last two inputs and outputs.
    expect_clean_silent_tail(
        vocal_filter_handler, [](fx_bench& b) { b.set(kBandwidth, 256); },
        [](const fx_bench& b) {
            std::vector<fx_state_span> spans;
            for (const formant_filter& f : b.data<vocal_filter_data>()->filters) spans.push_back({&f.x1, 4, "x1 x2 y1 y2"});
            return spans;
        });
}

TEST(VocalFilter, WildControllersStayInsideTheBuffers) { expect_wild_controllers_safe(vocal_filter_handler); }

}  // namespace
