// SPDX-License-Identifier: MIT
// Flanger: type facts, the frozen initial delay and its read positions, the
// glide step, vibrato steps and targets, Set vib. phase, circulation at full
// feedback, a missing buffer, and a clean silent tail.
#include <gtest/gtest.h>

#include "base/mem.h"
#include "modnet/flanger_data.h"
#include "modnet/fx_helper.h"
#include "modnet/types.h"

namespace {

enum { kDry, kWet, kFeedback, kDelay, kResponse, kVibSpeed, kVibPower, kVibType, kSetVibPhase };

TEST(Flanger, TypeFacts) {
    expect_effect_type(flanger_handler, "Flanger",
                       "Flanger.\nMax delay is 1/64 second\n\nUse low \"response\" values\nfor smooth delay changing",
                       {{"Dry", "", 0, 256, 256, 0},
                        {"Wet", "", 0, 256, 128, 0},
                        {"Feedback", "", 0, 256, 128, 0},
                        {"Delay", "", 8, 1000, 200, 0},
                        {"Response", "", 0, 256, 10, 0},
                        {"Vibrato speed", "", 0, 512, 8, 0},
                        {"Vibrato power", "", 0, 256, 32, 0},
                        {"Vibrato type", "hsin/sin", 0, 1, 0, 1},
                        {"Set vib. phase", "", 0, 256, 0, 0}});
    fx_bench b(flanger_handler);
    EXPECT_EQ(b.data<flanger::flanger_data>()->buf_size, 689);  // 44100 / 64
    EXPECT_EQ(b.data<flanger::flanger_data>()->delay_cur, 1000 << 19);
}

TEST(Flanger, FrozenDelayImpulseResponse) {
    // Response 0 keeps the delay at 1000 units: i1 = t - 689 * 1000 / 1024 = t - 672,
    // i2 = t - 689 * 1001 / 1024 = t - 673, w = 0; y = 1023 / 1024 x buf[i1].
    fx_bench b(flanger_handler);
    b.set(kDry, 0);
    b.set(kWet, 256);
    b.set(kResponse, 0);
    fx_signal out = b.render(fx_impulse(1400), 500);
    const float y1 = 1023.0f / 1024.0f;
    for (int c = 0; c < 2; c++) {
        EXPECT_FLOAT_EQ(out.ch[c][672], y1);
        // The echo fed back at Feedback 128: y1 x 1/2, read again 672 frames on.
        EXPECT_FLOAT_EQ(out.ch[c][2 * 672], y1 * (y1 / 2.0f));
        EXPECT_LT(std::abs(out.ch[c][671]), 1e-15f);
        EXPECT_LT(std::abs(out.ch[c][673]), 1e-15f);
    }
    EXPECT_EQ(b.data<flanger::flanger_data>()->delay_cur, 1000 << 19);
}

TEST(Flanger, GlideStepAndVibrato) {
    // Response 256: g = (2^27 / 44100) x 1024 = 3043 x 1024 = 3116032 per frame,
    // towards T = 200 + (H[0] x 2 - 256) x 32 / 256 = 200 - 32 = 168.
    fx_bench b(flanger_handler);
    b.set(kResponse, 256);
    b.render(fx_signal(10));
    EXPECT_EQ(b.data<flanger::flanger_data>()->delay_cur, (1000 << 19) - 10 * 3116032);
    EXPECT_EQ(b.data<flanger::flanger_data>()->buf_ptr, 10);
    b.render(fx_signal(210), 70);  // 220 frames: the first vibrato step
    EXPECT_EQ(b.data<flanger::flanger_data>()->vib_phase, 8);
    EXPECT_EQ(b.data<flanger::flanger_data>()->step_counter, 0);
    EXPECT_EQ(b.data<flanger::flanger_data>()->delay_cur, 168 << 19);  // reached and snapped
}

TEST(Flanger, VibratoTargets) {
    // Vibrato power 256 with Delay 8: h = 256 + 8 = 264. Half sine at phase 0:
    // e = -256, T = 8. Sine at phase 1024: e = H[128] = 255, T = 519.
    struct {
        int type, phase_event, target;
    } cases[] = {{0, 0, 8}, {1, 0x2000, 519}, {1, 0x6000, 264 - 255}, {0, 0x4000, 264 + 254}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        fx_bench b(flanger_handler);
        b.set(kDelay, 8);
        b.set(kVibPower, 256);
        b.set(kVibType, c.type);
        b.set(kVibSpeed, 0);
        b.set(kResponse, 256);
        b.controller_event(kSetVibPhase, c.phase_event);
        EXPECT_EQ(b.data<flanger::flanger_data>()->vib_phase, (c.phase_event / 8) & 4095);
        b.render(fx_signal(20000));
        // Gliding down from 1000, the delay stops once its unit equals T.
        EXPECT_EQ(b.data<flanger::flanger_data>()->delay_cur >> 19, c.target);
    }
}

TEST(Flanger, WetZeroDryUnityPassesBitExact) { expect_wet_zero_passes(flanger_handler, kWet); }

TEST(Flanger, FullFeedbackKeepsCirculating) {
    fx_bench b(flanger_handler);
    b.set(kDry, 0);
    b.set(kWet, 256);
    b.set(kFeedback, 256);
    b.set(kResponse, 0);
    b.render(fx_sine(2000, 1000.0));
    // About 130 round trips of 672 frames, each losing 1/1024 in the
    // interpolation: the level stays close to the input's.
    fx_signal out = b.render(fx_signal(88200));
    EXPECT_GT(fx_rms(out.ch[0], 80000), 0.1);
}

TEST(Flanger, SmallRatesAndMissingBuffers) {
    // At 100 Hz the buffer has one frame; every read position is that frame.
    fx_bench tiny(flanger_handler, 100);
    tiny.set(kResponse, 256);
    fx_signal out = tiny.render(fx_sine(500, 3.0, 0.5, 100), 3);
    EXPECT_GT(fx_rms(out.ch[0]), 0.0);
    fx_bench b(flanger_handler);
    flanger::flanger_data* d = b.data<flanger::flanger_data>();
    mem_free(d->buf[0]);
    d->buf[0] = nullptr;
    EXPECT_EQ(b.answers(fx_impulse(100)), std::vector<intptr_t>{0});
}

TEST(Flanger, SilentTailIsClean) {
    expect_clean_silent_tail(
        flanger_handler,
        [](fx_bench& b) {
            b.set(kFeedback, 250);
            b.set(kDelay, 8);
            b.set(kResponse, 256);
            b.set(kVibSpeed, 100);
        },
        [](const fx_bench& b) {
            const flanger::flanger_data* d = b.data<flanger::flanger_data>();
            return fx_lines_state(d->buf, d->buf_size);
        });
}

TEST(Flanger, WildControllersStayInsideTheBuffers) { expect_wild_controllers_safe(flanger_handler); }

}  // namespace
