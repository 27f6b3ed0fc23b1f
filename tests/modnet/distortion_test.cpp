// SPDX-License-Identifier: MIT
// Distortion: type facts, exact shaping (limit, fold), bit reduction levels,
// sample-and-hold timing, and a clean silent tail.
#include <gtest/gtest.h>

#include <set>

#include "modnet/distortion_data.h"
#include "modnet/fx_helper.h"
#include "modnet/types.h"

namespace {

enum { kVolume, kType, kPower, kBitrate, kFreq };

float shape_one(fx_bench& b, float x) {
    fx_signal in(1);
    in.ch[0][0] = in.ch[1][0] = x;
    return b.render(in).ch[0][0];
}

fx_signal ramp(int frames, float from, float to) {
    fx_signal s(frames);
    for (int i = 0; i < frames; i++) s.ch[0][i] = s.ch[1][i] = from + (to - from) * i / (frames - 1);
    return s;
}

TEST(Distortion, TypeFacts) {
    expect_effect_type(distortion_handler, "Distortion", "Distortion and Amplifier",
                       {{"Volume", "", 0, 256, 128, 0},
                        {"Type", "lim/sat", 0, 1, 0, 1},
                        {"Power", "", 0, 256, 0, 0},
                        {"Bitrate", "bits", 1, 16, 16, 1},
                        {"Freq", "Hz", 0, 44100, 44100, 0}});
    EXPECT_EQ(distortion_handler(nullptr, 0, nullptr, nullptr, 0, MODNET_CMD_GET_DATA_SIZE, nullptr), 32);
    fx_bench b(distortion_handler);
    EXPECT_EQ(b.command(MODNET_CMD_CLEAN), 0);
    float* none[2] = {nullptr, nullptr};
    EXPECT_EQ(distortion_handler(b.mod().data, b.module, none, b.mod().out, 16, MODNET_CMD_RENDER_REPLACE, b.net), 0);
}

TEST(Distortion, DefaultsWithUnityVolumePassTheInputExactly) {
    fx_bench b(distortion_handler);
    b.set(kVolume, 128);
    fx_signal in = ramp(1000, -3.0f, 3.0f);
    fx_signal out = b.render(in);
    EXPECT_EQ(out.ch[0], in.ch[0]);
    EXPECT_EQ(out.ch[1], in.ch[1]);
    // Power 0 does not limit: 3.0 at Volume 256 gives 6.0.
    b.set(kVolume, 256);
    EXPECT_EQ(shape_one(b, 3.0f), 6.0f);
}

TEST(Distortion, LimitAndFoldAtPower128) {
    // Power 128: L = (256 - 128) / 256 = 0.5, K = 255.9921875 / 0.5; with
    // Volume 128 the output is K * y / 256.
    const float k = 255.9921875f / 0.5f;
    struct {
        int type;
        float in, shaped;
    } cases[] = {
        {0, 0.25f, 0.25f}, {0, 0.75f, 0.5f},  {0, -2.0f, -0.5f},
        {1, 0.75f, 0.25f},    // 2 * 0.5 - 0.75
        {1, 1.25f, -0.25f},   // 1 - 1.25
        {1, 2.0f, 0.0f},      // 1 - 2 = -1, then -1 + 1 = 0
        {1, 3.0f, 0.5f},      // 1 - 3 = -2, -1 + 2 = 1, clipped to 0.5
        {1, -0.75f, -0.25f},  // -1 + 0.75
    };
    fx_bench b(distortion_handler);
    b.set(kPower, 128);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        b.set(kType, c.type);
        EXPECT_FLOAT_EQ(shape_one(b, c.in), k * c.shaped / 256.0f);
    }
}

TEST(Distortion, Power256ActsAs255) {
    fx_bench b(distortion_handler);
    b.set(kPower, 256);
    // L = 1/256, K = 255.9921875 * 256: a clipped input gives K * L / 256.
    EXPECT_FLOAT_EQ(shape_one(b, 0.9f), 255.9921875f / 256.0f);
    EXPECT_FLOAT_EQ(shape_one(b, -0.9f), -255.9921875f / 256.0f);
}

TEST(Distortion, BitReductionKeepsTwoToTheBitsLevels) {
    fx_bench b(distortion_handler);
    b.set(kVolume, 128);
    for (int bits : {1, 2, 4, 8, 12}) {
        b.set(kBitrate, bits);
        fx_signal out = b.render(ramp(70000, -1.0f, 1.0f));
        std::set<float> levels(out.ch[0].begin(), out.ch[0].end());
        EXPECT_EQ(levels.size(), size_t{1} << bits) << bits << " bits";
    }
    // 4 bits, k = 12: 0.3 -> 9830 >> 12 = 2 -> 8192 / 32768; -0.3 -> -9830 >> 12 = -3.
    b.set(kBitrate, 4);
    EXPECT_EQ(shape_one(b, 0.3f), 0.25f);
    EXPECT_EQ(shape_one(b, -0.3f), -0.375f);
    // 1 bit keeps the sign only.
    b.set(kBitrate, 1);
    EXPECT_EQ(shape_one(b, 0.7f), 0.0f);
    EXPECT_EQ(shape_one(b, -0.001f), -1.0f);
}

TEST(Distortion, SampleAndHoldAtHalfRate) {
    // H = 44100 * 256 / 22050 = 512: the phase reaches 768 on the third frame,
    // and from then on every second frame takes a new value.
    fx_bench b(distortion_handler);
    b.set(kVolume, 128);
    b.set(kFreq, 22050);
    fx_signal in(12);
    for (int i = 0; i < 12; i++) in.ch[0][i] = in.ch[1][i] = (i + 1) / 16.0f;
    fx_signal out = b.render(in, 5);  // blocks of 5: the phase carries over
    const float expect[12] = {0, 0, 3, 3, 5, 5, 7, 7, 9, 9, 11, 11};
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(out.ch[0][i], expect[i] / 16.0f) << i;
        EXPECT_EQ(out.ch[1][i], expect[i] / 16.0f) << i;
    }
    // The held value and the phase survive CLEAN: after frame 10 took its
    // value (phase 256), the next frame (phase 512) still holds it.
    fx_bench c(distortion_handler);
    c.set(kVolume, 128);
    c.set(kFreq, 22050);
    in.ch[0].resize(11);
    in.ch[1].resize(11);
    c.render(in);
    c.command(MODNET_CMD_CLEAN);
    EXPECT_EQ(c.render(fx_signal(1)).ch[0][0], 11 / 16.0f);
}

TEST(Distortion, FreqZeroHoldsForOneSecond) {
    // H = s * 256: the first new value after s + 1 frames, then every s frames.
    const int s = 8000;
    fx_bench b(distortion_handler, s);
    b.set(kVolume, 128);
    b.set(kFreq, 0);
    fx_signal in(3 * s);
    for (int i = 0; i < 3 * s; i++) in.ch[0][i] = in.ch[1][i] = static_cast<float>(i + 1) / 65536.0f;
    fx_signal out = b.render(in);
    EXPECT_EQ(out.ch[0][s - 1], 0.0f);
    EXPECT_EQ(out.ch[0][s], in.ch[0][s]);
    EXPECT_EQ(out.ch[0][2 * s - 1], in.ch[0][s]);
    EXPECT_EQ(out.ch[0][2 * s], in.ch[0][2 * s]);
}

TEST(Distortion, FullFreqAboveStandardRateStaysOff) {
    fx_bench b(distortion_handler, 96000);
    b.set(kVolume, 128);
    fx_signal in = ramp(300, -1.0f, 1.0f);
    EXPECT_EQ(b.render(in).ch[0], in.ch[0]);
    // A hold rate above the sampling rate takes every frame and keeps its
    // phase bounded.
    fx_bench fast(distortion_handler, 8000);
    fast.set(kVolume, 128);
    fast.set(kFreq, 40000);
    EXPECT_EQ(fast.render(in).ch[0], in.ch[0]);
    EXPECT_LE(fast.data<distortion::distortion_data>()->hold_phase, 256);
}

TEST(Distortion, SilentTailIsClean) {
    // The only state kept between blocks: the sample held per channel.
    expect_clean_silent_tail(
        distortion_handler,
        [](fx_bench& b) {
            b.set(kPower, 200);
            b.set(kType, 1);
            b.set(kBitrate, 6);
            b.set(kFreq, 10000);
        },
        [](const fx_bench& b) {
            return std::vector<fx_state_span>{{b.data<distortion::distortion_data>()->held, 2, "held sample"}};
        });
}

TEST(Distortion, WildControllersStayInsideTheBuffers) { expect_wild_controllers_safe(distortion_handler); }

}  // namespace
