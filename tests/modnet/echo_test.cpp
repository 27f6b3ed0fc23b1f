// SPDX-License-Identifier: MIT
// Echo: type facts, delay length from the rate, impulse responses (repeats
// with the feedback's decay, the right channel half a delay ahead in stereo
// mode), a shrinking delay, Delay 0, levels, a missing buffer, clean tails.
#include <gtest/gtest.h>

#include "base/mem.h"
#include "modnet/echo_data.h"
#include "modnet/fx_helper.h"
#include "modnet/types.h"

namespace {

// Drives the echo handler through an fx_bench: each test sets controllers, renders an impulse, a
// sine or silence, and compares single output frames with values worked out by hand. The
// enumerators are the controller indices passed to set, so they follow the order of the table in
// TypeFacts. Tests that need the inner state read buf_ptr, buf_size or buf from echo_data between
// renders, and state carries from one render of a bench to the next.
enum { kDry, kWet, kFeedback, kDelay, kStereo };

TEST(Echo, TypeFacts) {
    expect_effect_type(echo_handler, "Echo", "Echo.\nMax delay is one second",
                       {{"Dry", "", 0, 256, 256, 0},
                        {"Wet", "", 0, 256, 128, 0},
                        {"Feedback", "", 0, 256, 128, 0},
                        {"Delay", "", 0, 256, 256, 0},
                        {"Stereo", "off/on", 0, 1, 1, 1}});
}

TEST(Echo, RepeatsAtTheDelayWithTheFeedbacksDecay) {
    struct {
        int delay, frames;
    } cases[] = {
        {256, 44100},  // min(44100, 44100 * 256 >> 8)
        {128, 22050},  // 44100 * 128 >> 8
        {3, 516},      // 44100 * 3 >> 8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delay);
        fx_bench b(echo_handler);
        b.set(kDry, 0);
        b.set(kWet, 256);
        b.set(kStereo, 0);
        b.set(kDelay, c.delay);
        // Three delays plus 10 frames, so the third repeat and its right-hand neighbour are still
        // inside the signal. With blocks of 1000, the 516-frame delay repeats within a block while
        // the longer ones span many blocks.
        fx_signal out = b.render(fx_impulse(3 * c.frames + 10), 1000);
        for (int ch = 0; ch < 2; ch++) {
            // Exactly zero: Dry is 0 and the first read finds a buffer nothing has been written to
            // yet.
            EXPECT_EQ(out.ch[ch][0], 0.0f);
            // Wet 256 x the stored impulse, then x Feedback / 256 = 1/2 per round.
            EXPECT_FLOAT_EQ(out.ch[ch][c.frames], 1.0f);
            EXPECT_FLOAT_EQ(out.ch[ch][2 * c.frames], 0.5f);
            EXPECT_FLOAT_EQ(out.ch[ch][3 * c.frames], 0.25f);
            // The frames beside an echo carry the denormal noise, which is below 2^-66, so they
            // are bounded and not compared with zero.
            EXPECT_LT(std::abs(out.ch[ch][c.frames - 1]), 1e-15f);
            EXPECT_LT(std::abs(out.ch[ch][c.frames + 1]), 1e-15f);
        }
    }
}

TEST(Echo, StereoRightEchoesHalfADelayEarlier) {
    // d = 44100 * 10 >> 8 = 1722, h = 861; Wet 128 and Feedback 64.
    fx_bench b(echo_handler);
    b.set(kDry, 0);
    b.set(kFeedback, 64);
    b.set(kDelay, 10);
    fx_signal out = b.render(fx_impulse(5000), 700);
    EXPECT_FLOAT_EQ(out.ch[0][1722], 0.5f);
    // Wet 128 halves the first echo to 0.5, and Feedback 64 quarters each further round: 0.5 / 4 =
    // 0.125.
    EXPECT_FLOAT_EQ(out.ch[0][2 * 1722], 0.125f);
    // After the half-delay lead the right channel also repeats every 1722 frames, at 861, 2583 and
    // 4305, so it is quiet where the left one echoes.
    EXPECT_LT(std::abs(out.ch[1][1722]), 1e-15f);
    EXPECT_FLOAT_EQ(out.ch[1][861], 0.5f);
    EXPECT_FLOAT_EQ(out.ch[1][861 + 1722], 0.125f);
    EXPECT_FLOAT_EQ(out.ch[1][861 + 2 * 1722], 0.03125f);
}

TEST(Echo, DelayZeroIsAOneFrameFeedbackDelay) {
    fx_bench b(echo_handler);
    b.set(kDry, 0);
    b.set(kWet, 256);
    b.set(kDelay, 0);
    // The impulse sits at frame 1: it is stored there, read back at frame 2, and returns halved by
    // the default Feedback 128 at frame 3. Stereo is on by default, but half of a zero delay gives
    // the right channel no lead.
    fx_signal out = b.render(fx_impulse(6, 1));
    EXPECT_LT(std::abs(out.ch[0][1]), 1e-15f);  // the noise only
    EXPECT_FLOAT_EQ(out.ch[0][2], 1.0f);
    EXPECT_FLOAT_EQ(out.ch[0][3], 0.5f);
    EXPECT_FLOAT_EQ(out.ch[1][3], 0.5f);
    // The loop is one frame long, so the position returns to 0 after each frame.
    EXPECT_EQ(b.data<echo::echo_data>()->buf_ptr, 0);
}

TEST(Echo, ShrinkingDelayReadsTheOldPositionOnceThenWraps) {
    fx_bench b(echo_handler);
    b.set(kDry, 0);
    b.set(kWet, 256);
    b.set(kStereo, 0);
    b.render(fx_impulse(1000));  // buf[0] = 1, position 1000
    EXPECT_EQ(b.data<echo::echo_data>()->buf_ptr, 1000);
    b.set(kDelay, 1);  // d = 44100 >> 8 = 172
    fx_signal out = b.render(fx_signal(400));
    EXPECT_EQ(out.ch[0][0], 0.0f);  // read at 1000, then back to 0
    // The position wrapped to 0, where the impulse was stored. Its next round comes 172 frames
    // later at half level.
    EXPECT_FLOAT_EQ(out.ch[0][1], 1.0f);
    EXPECT_FLOAT_EQ(out.ch[0][1 + 172], 0.5f);
    // The stereo path with the old position far beyond the loop.
    fx_bench s(echo_handler);
    s.set(kDelay, 256);
    // Leaves the position at 40000, while Delay 2 makes a loop of only 44100 * 2 >> 8 = 344
    // frames.
    s.render(fx_signal(40000));
    s.set(kDelay, 2);
    fx_signal tail = s.render(fx_impulse(2000), 64);
    // Measured from frame 1 to leave out the dry impulse at frame 0.
    EXPECT_GT(fx_rms(tail.ch[1], 1), 0.0);
}

TEST(Echo, LevelsAndPassThrough) {
    fx_signal in = fx_sine(3000, 330.0);
    fx_bench pass(echo_handler);
    pass.set(kWet, 0);
    fx_signal out = pass.render(in);
    EXPECT_EQ(out.ch[0], in.ch[0]);
    EXPECT_EQ(out.ch[1], in.ch[1]);
    fx_bench mute(echo_handler);
    mute.set(kWet, 0);
    mute.set(kDry, 0);
    EXPECT_EQ(fx_rms(mute.render(in).ch[0]), 0.0);
    // Feedback 0: one echo only.
    fx_bench once(echo_handler);
    once.set(kDry, 0);
    once.set(kFeedback, 0);
    once.set(kStereo, 0);
    once.set(kDelay, 1);
    out = once.render(fx_impulse(1000));
    EXPECT_FLOAT_EQ(out.ch[0][172], 0.5f);
    // Without feedback only the noise follows the single echo at 172.
    EXPECT_LT(fx_rms(out.ch[0], 173), 1e-15);
}

TEST(Echo, SizedFromTheRateAndSilentWithoutBuffers) {
    fx_bench b(echo_handler, 8000);
    EXPECT_EQ(b.data<echo::echo_data>()->buf_size, 8000);
    // A buffer that could not be allocated: the module answers 0.
    echo::echo_data* d = b.data<echo::echo_data>();
    mem_free(d->buf[1]);
    // Clearing the pointer is what marks the buffer as absent, and it keeps the freed block from
    // being used again.
    d->buf[1] = nullptr;
    EXPECT_EQ(b.answers(fx_impulse(100)), std::vector<intptr_t>{0});
}

TEST(Echo, SilentTailIsClean) {
    expect_clean_silent_tail(
        echo_handler,
        [](fx_bench& b) {
            // A short loop of 344 frames at 44100 Hz, losing 56/256 of its level per round, so the
            // echoes die away quickly.
            b.set(kDelay, 2);
            b.set(kFeedback, 200);
        },
        [](const fx_bench& b) {
            const echo::echo_data* d = b.data<echo::echo_data>();
            return fx_lines_state(d->buf, d->buf_size);
        });
}

TEST(Echo, WildControllersStayInsideTheBuffers) { expect_wild_controllers_safe(echo_handler); }

}  // namespace
