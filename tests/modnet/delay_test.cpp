// SPDX-License-Identifier: MIT
// Delay: type facts, buffer size and delay times from the sampling rate,
// impulse responses per channel, mono, inversion, Wet 0 keeping the buffer
// filled, and a clean silent tail.
#include <gtest/gtest.h>

#include "modnet/delay_data.h"
#include "modnet/fx_helper.h"
#include "modnet/types.h"

namespace {

enum { kDry, kWet, kDelayL, kDelayR, kVolumeL, kVolumeR, kMono, kInverse };

// Frame index of the only non-zero sample, -1 when there is none or several.
int only_peak(const std::vector<float>& x, float* value = nullptr) {
    int at = -1;
    for (size_t i = 0; i < x.size(); i++) {
        if (x[i] == 0.0f) continue;
        if (at >= 0) return -1;
        at = static_cast<int>(i);
        if (value) *value = x[i];
    }
    return at;
}

TEST(Delay, TypeFacts) {
    expect_effect_type(delay_handler, "Delay", "Delay.\nMax delay is 1/64 second",
                       {{"Dry", "", 0, 512, 256, 0},
                        {"Wet", "", 0, 512, 256, 0},
                        {"Delay L", "", 0, 256, 128, 0},
                        {"Delay R", "", 0, 256, 160, 0},
                        {"Volume L", "", 0, 256, 256, 0},
                        {"Volume R", "", 0, 256, 256, 0},
                        {"Mono", "off/on", 0, 1, 0, 1},
                        {"Inverse amplitude", "off/on", 0, 1, 0, 1}});
}

TEST(Delay, DefaultDelaysAtStandardRate) {
    // b = 44100 / 64 = 689; left 689 * 128 >> 8 = 344, right 689 * 160 >> 8 = 430.
    fx_bench b(delay_handler);
    EXPECT_EQ(b.data<delay::delay_data>()->buf_size, 689);
    b.set(kDry, 0);
    fx_signal out = b.render(fx_impulse(2000), 256);
    float v = 0;
    EXPECT_EQ(only_peak(out.ch[0], &v), 344);
    EXPECT_EQ(v, 1.0f);  // wet 256 x volume 256 / 256 = unity
    EXPECT_EQ(only_peak(out.ch[1]), 430);
    // Dry 256 adds the input itself.
    b.command(MODNET_CMD_CLEAN);
    b.set(kDry, 256);
    out = b.render(fx_impulse(2000));
    EXPECT_EQ(out.ch[0][0], 1.0f);
    EXPECT_EQ(out.ch[0][344], 1.0f);
}

TEST(Delay, DelayTimesFollowTheRate) {
    struct {
        int rate, delay_l, frames;
    } cases[] = {
        {44100, 256, 688},  // 689 reaches b and becomes b - 1
        {44100, 0, 0},      // the current input
        {48000, 128, 375},  // b = 750, 750 * 128 >> 8
        {22050, 200, 268},  // b = 344, 344 * 200 >> 8 = 268
        {100, 256, 0},      // b = 1: every delay is 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        fx_bench b(delay_handler, c.rate);
        b.set(kDry, 0);
        b.set(kDelayL, c.delay_l);
        EXPECT_EQ(only_peak(b.render(fx_impulse(1500, 10), 100).ch[0]), 10 + c.frames);
    }
}

TEST(Delay, MonoUsesTheLeftSettings) {
    fx_bench b(delay_handler);
    b.set(kMono, 1);
    b.set(kDry, 0);
    b.set(kVolumeL, 128);
    fx_signal in(1000);
    in.ch[0][0] = 1.0f;  // the right input is ignored
    in.ch[1][5] = 1.0f;
    fx_signal out = b.render(in);
    EXPECT_EQ(b.outputs(), 1);
    float v = 0;
    EXPECT_EQ(only_peak(out.ch[0], &v), 344);
    EXPECT_EQ(v, 0.5f);  // 256 x 128 / 256 = 128
}

TEST(Delay, InverseWithZeroDelayCancelsTheDryPart) {
    fx_bench b(delay_handler);
    b.set(kInverse, 1);
    b.set(kDelayL, 0);
    b.set(kDelayR, 0);
    fx_signal out = b.render(fx_sine(3000, 440.0));
    EXPECT_EQ(fx_rms(out.ch[0]), 0.0);
    EXPECT_EQ(fx_rms(out.ch[1]), 0.0);
}

TEST(Delay, WetZeroKeepsFillingTheBuffer) {
    fx_bench b(delay_handler);
    b.set(kDry, 0);
    b.set(kWet, 0);
    EXPECT_EQ(fx_rms(b.render(fx_impulse(300, 100)).ch[0]), 0.0);
    b.set(kWet, 512);  // double gain
    float v = 0;
    EXPECT_EQ(only_peak(b.render(fx_signal(300)).ch[0], &v), 100 + 344 - 300);
    EXPECT_EQ(v, 2.0f);
}

TEST(Delay, WetZeroDryUnityPassesBitExact) { expect_wet_zero_passes(delay_handler, kWet); }

TEST(Delay, OutOfRangeControllersStayInsideTheBuffer) {
    // Values a loader may write directly: delays are limited to the buffer.
    fx_bench b(delay_handler);
    b.set(kDry, 0);
    b.set(kDelayL, 100000);
    b.set(kDelayR, -100000);
    fx_signal out = b.render(fx_impulse(2000, 3), 333);
    EXPECT_EQ(only_peak(out.ch[0]), 3 + 688);
    EXPECT_EQ(only_peak(out.ch[1]), 3);
}

// The lines hold the input only (no feedback); they are checked all the same.
TEST(Delay, SilentTailIsClean) {
    EXPECT_EQ(delay_handler(nullptr, 0, nullptr, nullptr, 0, MODNET_CMD_GET_DATA_SIZE, nullptr),
              static_cast<intptr_t>(sizeof(delay::delay_data)));
    expect_clean_silent_tail(delay_handler, nullptr, [](const fx_bench& b) {
        const delay::delay_data* d = b.data<delay::delay_data>();
        return fx_lines_state(d->buf, d->buf_size);
    });
}

TEST(Delay, WildControllersStayInsideTheBuffers) { expect_wild_controllers_safe(delay_handler); }

}  // namespace
