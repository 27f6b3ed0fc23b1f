// SPDX-License-Identifier: MIT
// LFO: type facts, the sine table, the phase step, exact gains of the sine
// and square shapes, auto-pan offset, Set phase, CLEAN, Volume 0.
#include <gtest/gtest.h>

#include "modnet/lfo_data.h"
#include "modnet/fx_helper.h"
#include "modnet/types.h"

namespace {

enum { kVolume, kType, kPower, kFrequency, kShape, kSetPhase };

fx_signal ones(int frames) {
    fx_signal s(frames);
    for (int c = 0; c < 2; c++) std::fill(s.ch[c].begin(), s.ch[c].end(), 1.0f);
    return s;
}

TEST(Lfo, TypeFacts) {
    expect_effect_type(lfo_handler, "LFO", "LFO.\n(Low Frequency Oscillation)",
                       {{"Volume", "", 0, 512, 256, 0},
                        {"Type", "amp/pan", 0, 1, 0, 1},
                        {"Power", "", 0, 256, 256, 0},
                        {"Frequency", "", 1, 2048, 256, 0},
                        {"Shape", "sin/square", 0, 1, 0, 1},
                        {"Set phase", "", 0, 256, 0, 0}});
}

TEST(Lfo, SineTableAndPhaseStep) {
    fx_bench b(lfo_handler);
    const uint8_t* t = b.data<lfo::lfo_data>()->sine;
    EXPECT_EQ(t[0], 254);
    EXPECT_EQ(t[128], 127);
    EXPECT_EQ(t[384], 127);
    EXPECT_EQ(t[256], 0);
    // k = 256 * 2^20 / 44100 = 268435456 / 44100 = 6086.
    b.render(ones(1000), 300);
    EXPECT_EQ(b.data<lfo::lfo_data>()->lfo_phase, 1000u * 6086u);
    // The top frequency: 2048 * 2^20 = 2^31 stays unsigned; k = 48695.
    fx_bench top(lfo_handler);
    top.set(kFrequency, 2048);
    top.render(ones(10));
    EXPECT_EQ(top.data<lfo::lfo_data>()->lfo_phase, 10u * (2147483648u / 44100u));
}

TEST(Lfo, SineGainRunsFromTwoToFullAndTremoloIsInPhase) {
    fx_bench b(lfo_handler);
    fx_signal out = b.render(ones(11100), 1024);
    // Phase 0: table 254, gain (256 - 254) * 256 / 256 = 2.
    EXPECT_EQ(out.ch[0][0], 2.0f / 256.0f);
    // Half a cycle (2^25) is first reached at frame 5514 (5514 * 6086 >> 17 = 256):
    // table 0, gain 256.
    EXPECT_EQ(out.ch[0][5514], 1.0f);
    // A quarter cycle: 2757 * 6086 >> 17 = 128, table 127, gain 129.
    EXPECT_EQ(out.ch[0][2757], 129.0f / 256.0f);
    EXPECT_EQ(out.ch[0], out.ch[1]);
}

TEST(Lfo, SquareIsSilentForTheFirstHalf) {
    fx_bench b(lfo_handler);
    b.set(kShape, 1);
    fx_signal out = b.render(ones(11100));
    // Phase byte (p >> 18) above 128 from 129 << 18 = 33816576, first reached
    // at frame 5557 (5556 * 6086 = 33813816 is below).
    EXPECT_EQ(out.ch[0][0], 0.0f);
    EXPECT_EQ(out.ch[0][5556], 0.0f);
    EXPECT_EQ(out.ch[0][5557], 1.0f);
    // Power 128: the low half plays at (256 - 128) * 256 / 256 = 128.
    b.set(kPower, 128);
    b.command(MODNET_CMD_CLEAN);
    EXPECT_EQ(b.render(ones(1)).ch[0][0], 0.5f);
}

TEST(Lfo, PowerZeroIsPlainVolume) {
    fx_bench b(lfo_handler);
    b.set(kPower, 0);
    b.set(kVolume, 512);
    fx_signal in = fx_sine(2000, 500.0);
    for (int shape : {0, 1}) {
        b.set(kShape, shape);
        fx_signal out = b.render(in);
        for (int i = 0; i < 2000; i++) ASSERT_EQ(out.ch[0][i], 2.0f * in.ch[0][i]) << i;
    }
}

TEST(Lfo, PanShiftsTheRightChannel) {
    fx_bench b(lfo_handler);
    b.set(kType, 1);
    fx_signal out = b.render(ones(2));
    EXPECT_EQ(out.ch[0][0], 2.0f / 256.0f);
    // Right: table[128] = 127, gain 256 - 127 = 129.
    EXPECT_EQ(out.ch[1][0], 129.0f / 256.0f);
    // Square: the right channel is half a cycle ahead; its phase byte passes
    // 128 at p = 1 << 18, first reached at frame 44 (43 * 6086 = 261698).
    b.set(kShape, 1);
    b.command(MODNET_CMD_CLEAN);
    out = b.render(ones(100));
    EXPECT_EQ(out.ch[1][43], 0.0f);
    EXPECT_EQ(out.ch[1][44], 1.0f);
    EXPECT_EQ(out.ch[0][44], 0.0f);
}

TEST(Lfo, SetPhaseCleanAndVolumeZero) {
    fx_bench b(lfo_handler);
    b.render(ones(777));
    b.controller_event(kSetPhase, 0x4000);  // (0x4000 >> 6) << 17 = 2^25
    EXPECT_EQ(b.data<lfo::lfo_data>()->lfo_phase, 1u << 25);
    EXPECT_EQ(b.get(kSetPhase), 128);  // the core stored the value as well
    EXPECT_EQ(b.render(ones(1)).ch[0][0], 1.0f);
    EXPECT_EQ(b.command(MODNET_CMD_CLEAN), 1);
    EXPECT_EQ(b.data<lfo::lfo_data>()->lfo_phase, 0u);
    b.set(kVolume, 0);
    EXPECT_EQ(b.answers(ones(10)), std::vector<intptr_t>{0});
    EXPECT_EQ(b.data<lfo::lfo_data>()->lfo_phase, 0u);
}

// The LFO keeps no float state between blocks (its phase is an integer).
TEST(Lfo, SilentTailIsClean) { expect_clean_silent_tail(lfo_handler); }

TEST(Lfo, WildControllersStayInsideTheBuffers) { expect_wild_controllers_safe(lfo_handler); }

}  // namespace
