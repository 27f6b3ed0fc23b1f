// SPDX-License-Identifier: MIT
// Reverb: type facts, filter lengths with the stereo spread and their scaling
// by the rate (and the capacity cap), coefficients, the first samples of the
// impulse response, pass-through, freeze, LQ gain, mono, width, a missing
// buffer, and a clean silent tail.
#include <gtest/gtest.h>

#include "base/mem.h"
#include "modnet/fx_helper.h"
#include "modnet/reverb_data.h"
#include "modnet/types.h"

namespace {

using namespace reverb;

enum { kDry, kWet, kFeedback, kDamp, kWidth, kFreeze, kMode };

TEST(Reverb, TypeFacts) {
    expect_effect_type(reverb_handler, "Reverb", "Reverb + DC Blocking Filter.\n(Based on FreeVerb)",
                       {{"Dry", "", 0, 256, 256, 0},
                        {"Wet", "", 0, 256, 64, 0},
                        {"Feedback", "", 0, 256, 256, 0},
                        {"Damp", "", 0, 256, 128, 0},
                        {"Width", "", 0, 256, 256, 0},
                        {"Freeze", "", 0, 1, 0, 1},
                        {"Mode", "HQ/HQmono/LQ/LQmono", 0, 3, 0, 1}});
    EXPECT_EQ(reverb_handler(nullptr, 0, nullptr, nullptr, 0, MODNET_CMD_GET_DATA_SIZE, nullptr),
              static_cast<intptr_t>(sizeof(reverb_data)));
}

TEST(Reverb, FilterLengthsWithTheStereoSpread) {
    const int combs[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    const int allpasses[4] = {556, 441, 341, 225};
    fx_bench b(reverb_handler);
    const reverb_data* d = b.data<reverb_data>();
    EXPECT_EQ(d->combs_num, 8);
    EXPECT_EQ(d->allpasses_num, 4);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(d->combs[i].size, combs[i]);
        EXPECT_EQ(d->combs[i + 8].size, combs[i] + 23);
    }
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(d->allpasses[i].size, allpasses[i]);
        EXPECT_EQ(d->allpasses[i + 4].size, allpasses[i] + 23);
        EXPECT_EQ(d->allpasses[i].feedback, 0.5f);
    }
}

TEST(Reverb, LengthsScaleWithTheRateWithinTheCapacity) {
    // 48000: k = 48000 * 2048 / 44100 = 2229; 1116 * 2229 >> 11 = 1214,
    // 1139 * 2229 >> 11 = 1239, 225 * 2229 >> 11 = 244.
    fx_bench b(reverb_handler, 48000);
    const reverb_data* d = b.data<reverb_data>();
    EXPECT_EQ(d->combs[0].size, 1214);
    EXPECT_EQ(d->combs[8].size, 1239);
    EXPECT_EQ(d->allpasses[3].size, 244);
    // 500000: k = 23219; 1617 * 23219 >> 11 = 18332 is cut to the 17000 floats
    // the buffer holds; 556 * 23219 >> 11 = 6303 to 6000.
    fx_bench big(reverb_handler, 500000);
    const reverb_data* e = big.data<reverb_data>();
    EXPECT_EQ(e->combs[0].size, 12652);  // 1116 * 23219 >> 11
    EXPECT_EQ(e->combs[7].size, 17000);
    EXPECT_EQ(e->allpasses[0].size, 6000);
    fx_signal out = big.render(fx_sine(60000, 1000.0, 0.5, 500000));
    EXPECT_GT(fx_rms(out.ch[0]), 0.0);
}

TEST(Reverb, Coefficients) {
    fx_bench b(reverb_handler);
    b.render(fx_signal(1));
    const reverb_data* d = b.data<reverb_data>();
    EXPECT_EQ(d->recalc, 0);
    // Feedback 256: 256 * 71 / 256 + 179 = 250. Damp 128: fc = 128 * 128 + 128
    // = 16512 Hz, a = 256 x (1/44100) / (1/44100 + 1/(2 pi 16512)) = 179.6 -> 179.
    for (const reverb_comb& c : d->combs) {
        EXPECT_EQ(c.feedback, 250.0f / 256.0f);
        EXPECT_EQ(c.damp1, 179.0f / 256.0f);
        EXPECT_EQ(c.damp2, 1.0f - 179.0f / 256.0f);
    }
    EXPECT_FLOAT_EQ(d->dc_coef, 1.0f - 31.415928f / 44100.0f);
    // A controller event marks the coefficients for the next render; freeze
    // gives full feedback without damping.
    b.controller_event(kFreeze, 1);
    EXPECT_EQ(d->recalc, 1);
    EXPECT_EQ(b.get(kFreeze), 1);
    b.render(fx_signal(1));
    EXPECT_EQ(d->combs[3].feedback, 1.0f);
    EXPECT_EQ(d->combs[3].damp1, 1.0f);
    EXPECT_EQ(d->combs[3].damp2, 0.0f);
    // Feedback 0: b = 179.
    b.controller_event(kFreeze, 0);
    b.controller_event(kFeedback, 0);
    b.render(fx_signal(1));
    EXPECT_EQ(d->combs[0].feedback, 179.0f / 256.0f);
}

TEST(Reverb, FirstSamplesOfTheImpulseResponse) {
    // An impulse on both inputs leaves the DC filter as 1, then coef - 1.
    // Comb 0 (1116 frames) is the first to answer; its value runs through the
    // four all-passes with four sign changes (z = v - z with v = 0), so the
    // left output is 1 x 0.0625 x Wet / 256 at frame 1116 and
    // (coef - 1) x 0.0625 at 1117. The right bank starts at 1139.
    for (int mode : {0, 2}) {
        SCOPED_TRACE(mode);
        fx_bench b(reverb_handler);
        b.set(kDry, 0);
        b.set(kWet, 256);
        b.set(kMode, mode);
        fx_signal out = b.render(fx_impulse(1200), 512);
        const float gain = mode == 2 ? 2.0f : 1.0f;  // LQ doubles the wet gain
        const float coef = 1.0f - 31.415928f / 44100.0f;
        EXPECT_LT(std::abs(out.ch[0][1115]), 1e-12f);
        EXPECT_NEAR(out.ch[0][1116], 0.0625f * gain, 1e-7);
        EXPECT_NEAR(out.ch[0][1117], (coef - 1.0f) * 0.0625f * gain, 1e-9);
        EXPECT_LT(std::abs(out.ch[1][1138]), 1e-12f);
        EXPECT_NEAR(out.ch[1][1139], 0.0625f * gain, 1e-7);
    }
}

TEST(Reverb, WetZeroPassesTheInput) {
    fx_bench b(reverb_handler);
    b.set(kWet, 0);
    fx_signal in = fx_sine(5000, 700.0);
    in.ch[1][17] = 0.9f;
    fx_signal out = b.render(in, 1000);
    EXPECT_EQ(out.ch[0], in.ch[0]);
    EXPECT_EQ(out.ch[1], in.ch[1]);
}

TEST(Reverb, TailDecaysAndFreezeHoldsIt) {
    for (int freeze : {0, 1}) {
        SCOPED_TRACE(freeze);
        fx_bench b(reverb_handler);
        b.set(kDry, 0);
        b.set(kFeedback, 128);
        b.render(fx_sine(22050, 440.0));
        b.controller_event(kFreeze, freeze);
        fx_signal tail = b.render(fx_signal(3 * 44100));
        const double first = fx_rms(std::vector<float>(tail.ch[0].begin(), tail.ch[0].begin() + 44100));
        const double last = fx_rms(tail.ch[0], 2 * 44100);
        EXPECT_GT(first, 1e-3);
        if (freeze) {
            EXPECT_GT(last / first, 0.9);
        } else {
            EXPECT_LT(last / first, 0.01);
        }
    }
}

TEST(Reverb, MonoModeAndWidth) {
    fx_bench mono(reverb_handler);
    mono.set(kMode, 1);
    mono.set(kDry, 0);
    fx_signal in(3000);
    in.ch[1][0] = 1.0f;  // input 1 is ignored
    fx_signal out = mono.render(in);
    EXPECT_EQ(mono.outputs(), 1);
    EXPECT_LT(fx_rms(out.ch[0]), 1e-12);
    // Width 0: both outputs are the mean of the stereo result.
    fx_bench wide(reverb_handler);
    wide.set(kWidth, 0);
    fx_signal stereo = fx_sine(3000, 300.0);
    for (float& v : stereo.ch[1]) v *= -0.5f;
    out = wide.render(stereo);
    for (int i = 0; i < 3000; i++) ASSERT_EQ(out.ch[0][i], out.ch[1][i]) << i;
}

TEST(Reverb, MissingBufferGivesSilence) {
    fx_bench b(reverb_handler);
    reverb_data* d = b.data<reverb_data>();
    mem_free(d->allpasses[6].buffer);
    d->allpasses[6].buffer = nullptr;
    EXPECT_EQ(b.answers(fx_impulse(100)), std::vector<intptr_t>{0});
}

TEST(Reverb, SilentTailIsClean) {
    // The state: every comb and all-pass line, the combs' low-pass memory
    // and the DC blocker's last input and output.
    expect_clean_silent_tail(
        reverb_handler,
        [](fx_bench& b) {
            b.set(kFeedback, 0);
            b.set(kDamp, 256);
        },
        [](const fx_bench& b) {
            const reverb_data* d = b.data<reverb_data>();
            std::vector<fx_state_span> spans;
            for (const reverb_comb& c : d->combs) {
                spans.push_back({c.buffer, kCombCapacity, "comb line"});
                spans.push_back({&c.filter_store, 1, "comb filter_store"});
            }
            for (const reverb_allpass& a : d->allpasses) spans.push_back({a.buffer, kAllpassCapacity, "all-pass line"});
            spans.push_back({d->dc_x, 2, "DC blocker input"});
            spans.push_back({d->dc_y, 2, "DC blocker output"});
            return spans;
        });
}

TEST(Reverb, WildControllersStayInsideTheBuffers) { expect_wild_controllers_safe(reverb_handler); }

}  // namespace
