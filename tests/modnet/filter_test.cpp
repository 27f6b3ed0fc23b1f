// SPDX-License-Identifier: MIT
// Filter: type facts, frequency coefficients and their cap, impulse
// responses of the one- and two-pass filters, smoothing steps, Impulse,
// Mix 0 pass-through, mono modes, tone attenuation, clean silent tails.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "modnet/filter_data.h"
#include "modnet/fx_helper.h"
#include "modnet/types.h"

namespace {

// Checks the filter handler against a small double-precision model of the same recurrence and
// against smoothing values worked out by hand. The enumerators are the controller indices passed
// to set, in the order of the TypeFacts table. A controller only sets a target: the filter runs on
// smoothed copies in filter_data, scaled by 256, which move once per 5 ms period. Tests that need
// a settled frequency therefore render silence first, and some then send CLEAN to empty the filter
// before the impulse.
enum { kVolume, kFreq, kResonance, kType, kResponse, kMode, kImpulse, kMix };

// The filter rules in double precision with coefficient F / 1024 and damping
// 1.5 (resonance 0), for an impulse at frame 0: the expected response.
std::vector<double> reference_response(int type, bool hq, int F, int frames) {
    const double f = F / 1024.0, q = 1536 / 1024.0;
    double low = 0, band = 0, last = 0;
    std::vector<double> y(frames);
    for (int i = 0; i < frames; i++) {
        const double x = i == 0 ? 1.0 : 0.0;
        // Kept from before the first pass: these are the second-pass results of the previous
        // frame, which the HQ output averages with this frame's first pass.
        const double low0 = low, band0 = band;
        // The order matters: low takes the old band, high takes the new low, and band takes the
        // new high. Another order gives a different response.
        low += f * band;
        double high = x - low - q * band;
        band += f * high;
        if (!hq) {
            y[i] = type == 0 ? low : type == 1 ? high : type == 2 ? band : low + high;
            continue;
        }
        const double low1 = low, high1 = high, band1 = band;
        // The second pass takes the same input again, so HQ runs the filter at twice the rate. For
        // F = 1021 and an impulse, the first frame leaves low at 0.994 and the next frame's first
        // pass gives 0.507, so the low-pass output at frame 1 is 0.751.
        low += f * band;
        high = x - low - q * band;
        band += f * high;
        switch (type) {
        case 0: y[i] = (low0 + low1) / 2; break;
        case 2: y[i] = (band0 + band1) / 2; break;
        // The high part is not filter state, so its second-pass value is carried to the next frame
        // in last. The first output for an impulse is (0 + 1) / 2 = 0.5.
        case 1: y[i] = (last + high1) / 2; last = high; break;
        default: y[i] = (last + low1 + high1) / 2; last = low + high; break;
        }
    }
    return y;
}

TEST(Filter, TypeFacts) {
    expect_effect_type(filter_handler, "Filter", nullptr,
                       {{"Volume", "", 0, 256, 256, 0},
                        {"Freq", "Hz", 0, 14000, 14000, 0},
                        {"Resonance", "", 0, 1530, 0, 0},
                        {"Type", "l/h/b/n", 0, 3, 0, 1},
                        {"Response", "", 0, 256, 256, 0},
                        {"Mode", "HQ/HQmono/LQ/LQmono", 0, 3, 0, 1},
                        {"Impulse", "Hz", 0, 14000, 0, 0},
                        {"Mix", "", 0, 256, 256, 0}});
    // The info text is checked by fragments here, since the call above passes nullptr in its
    // place.
    const char* info = reinterpret_cast<const char*>(filter_handler(nullptr, 0, nullptr, nullptr, 0,
                                                                    MODNET_CMD_GET_INFO, nullptr));
    ASSERT_NE(info, nullptr);
    EXPECT_NE(std::strstr(info, "Chamberlin"), nullptr);
    EXPECT_NE(std::strstr(info, "\"Response\""), nullptr);
    EXPECT_NE(std::strchr(info, '\n'), nullptr);
    fx_bench b(filter_handler);
    const filter::filter_data* d = b.data<filter::filter_data>();
    // Smoothed values hold the controller times 256: 256 * 256 = 65536 and 14000 * 256 = 3584000.
    // A new module starts at its targets, so no ramp is heard at the start.
    EXPECT_EQ(d->volume_cur, 65536);
    EXPECT_EQ(d->freq_cur, 3584000);
    EXPECT_EQ(d->resonance_cur, 0);
}

TEST(Filter, ImpulseResponsesFollowTheCoefficients) {
    // At 44100 Hz and 14000 Hz: HQ F = ((14000 * 32768 / 88200) * 6433 / 32768)
    // = (5201 * 6433) / 32768 = 1021; LQ F = ((7000 * 32768 / 44100) * 6433 / 32768)
    // = 1021 as well. At 22050 Hz, (10402 * 6433) / 32768 = 2042, capped at 1023.
    struct {
        int rate, mode, type, F;
    } cases[] = {
        {44100, 0, 0, 1021}, {44100, 0, 1, 1021}, {44100, 0, 2, 1021}, {44100, 0, 3, 1021},
        {44100, 2, 0, 1021}, {44100, 2, 1, 1021}, {44100, 2, 2, 1021}, {44100, 2, 3, 1021},
        {22050, 0, 0, 1023}, {22050, 2, 2, 1023},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " mode " << c.mode << " type " << c.type);
        fx_bench b(filter_handler, c.rate);
        b.set(kMode, c.mode);
        b.set(kType, c.type);
        // Blocks of 7 do not divide 64, so the response only matches if the filter state carries
        // over from block to block.
        fx_signal out = b.render(fx_impulse(64), 7);
        // Of the modes in the table only 0 is HQ; mode 2 is the one-pass LQ form.
        std::vector<double> ref = reference_response(c.type, c.mode == 0, c.F, 64);
        for (int i = 0; i < 64; i++) {
            ASSERT_NEAR(out.ch[0][i], ref[i], 1e-5) << i;
            ASSERT_NEAR(out.ch[1][i], ref[i], 1e-5) << i;
        }
    }
    // A lower frequency: Freq 1000 gives (1000 * 32768 / 88200) = 371, 371 * 6433 / 32768 = 72.
    fx_bench b(filter_handler);
    b.set(kFreq, 1000);
    b.render(fx_signal(220));  // one smoothing step with Response 256 reaches 1000 Hz
    EXPECT_EQ(b.data<filter::filter_data>()->freq_cur, 256000);
    // Empties the filter of the noise left by the silent frames. The smoothed frequency has to
    // survive this, or the response would not match F = 72.
    b.command(MODNET_CMD_CLEAN);
    fx_signal out = b.render(fx_impulse(40));
    std::vector<double> ref = reference_response(0, true, 72, 40);
    for (int i = 0; i < 40; i++) ASSERT_NEAR(out.ch[0][i], ref[i], 1e-6) << i;
}

TEST(Filter, SmoothingStepsEvery5ms) {
    // P = 44100 / 200 = 220 frames. Impulse 500 sets 500 * 256 = 128000; each
    // step with Response 1 adds 1 * 14000.
    fx_bench b(filter_handler);
    b.set(kResponse, 1);
    b.set(kImpulse, 500);
    // One frame short of a period: Impulse has already been taken and reset to 0, and the
    // frequency has jumped, but no smoothing step has run.
    b.render(fx_signal(219));
    EXPECT_EQ(b.get(kImpulse), 0);
    EXPECT_EQ(b.data<filter::filter_data>()->freq_cur, 128000);
    // The 220th frame completes the period, and the frequency climbs back towards Freq: 128000 +
    // 14000 = 142000.
    b.render(fx_signal(1));
    EXPECT_EQ(b.data<filter::filter_data>()->freq_cur, 142000);
    // Two more periods in blocks that do not line up with them, so the frame count has to carry
    // over: 142000 + 2 * 14000 = 170000.
    b.render(fx_signal(440), 100);
    EXPECT_EQ(b.data<filter::filter_data>()->freq_cur, 170000);
    // Volume 100 with Response 1: steps of 256 from 65536 land on 100 * 256.
    b.set(kVolume, 100);
    // After 155 steps the value is 25856, one step above the target of 25600.
    b.render(fx_signal(220 * 155));
    EXPECT_EQ(b.data<filter::filter_data>()->volume_cur, 65536 - 155 * 256);
    // Step 156 lands on the target and step 157 must leave it there.
    b.render(fx_signal(220 * 2));
    EXPECT_EQ(b.data<filter::filter_data>()->volume_cur, 25600);
    // Resonance 1530 with Response 256 lands in one step.
    b.set(kResponse, 256);
    b.set(kResonance, 1530);
    b.render(fx_signal(220));
    EXPECT_EQ(b.data<filter::filter_data>()->resonance_cur, 1530 * 256);
}

TEST(Filter, ResponseZeroFreezesTheSmoothedValues) {
    fx_bench b(filter_handler);
    b.set(kResponse, 0);
    b.set(kFreq, 200);
    b.set(kVolume, 10);
    b.set(kResonance, 700);
    b.render(fx_signal(5000));
    // The pointer stays good over the later render, so the check at the end reads the new state
    // through it.
    const filter::filter_data* d = b.data<filter::filter_data>();
    EXPECT_EQ(d->freq_cur, 3584000);
    EXPECT_EQ(d->volume_cur, 65536);
    EXPECT_EQ(d->resonance_cur, 0);
    b.set(kImpulse, 3000);  // still jumps, and stays there
    b.render(fx_signal(5000));
    // 3000 * 256. With Response 0 nothing pulls it back to the Freq of 200.
    EXPECT_EQ(d->freq_cur, 768000);
}

TEST(Filter, MixZeroPassesBitExactAndLeavesTheState) {
    fx_bench b(filter_handler);
    b.render(fx_sine(1000, 3000.0));  // some filter state
    // A copy, not a pointer, because the renders below work on the same data.
    filter::filter_data before = *b.data<filter::filter_data>();
    b.set(kMix, 0);
    fx_signal in = fx_sine(3000, 5000.0, 0.9);
    fx_signal out = b.render(in, 333);
    EXPECT_EQ(out.ch[0], in.ch[0]);
    EXPECT_EQ(out.ch[1], in.ch[1]);
    // Compared byte for byte: with Mix 0 not even the denormal noise may enter the filter state.
    EXPECT_EQ(std::memcmp(before.ch, b.data<filter::filter_data>()->ch, sizeof before.ch), 0);
}

TEST(Filter, MonoModesUseInputZeroOnly) {
    for (int mode : {1, 3}) {
        fx_bench b(filter_handler);
        b.set(kMode, mode);
        fx_signal in(50);
        // Only the right input gets a signal, so anything above the noise in the output would show
        // that it was read.
        in.ch[1][0] = 1.0f;
        std::vector<intptr_t> answers;
        fx_signal out = b.render(in, 4096, &answers);
        // The handler answers with the number of channels it filled.
        EXPECT_EQ(answers[0], 1);
        EXPECT_EQ(b.outputs(), 1);
        EXPECT_LT(fx_rms(out.ch[0]), 1e-15);
    }
}

TEST(Filter, MissingBufferTouchesNothing) {
    fx_bench b(filter_handler);
    b.set(kImpulse, 500);
    float* none[2] = {nullptr, nullptr};
    EXPECT_EQ(filter_handler(b.mod().data, b.module, b.mod().in, none, 64, MODNET_CMD_RENDER_REPLACE, b.net), 0);
    // The call gives up before it takes the Impulse, so the value still waits for a render that
    // has buffers.
    EXPECT_EQ(b.get(kImpulse), 500);
    EXPECT_EQ(b.data<filter::filter_data>()->freq_cur, 3584000);
}

TEST(Filter, LowPassAndHighPassSeparateTones) {
    // Cut-off 1000 Hz (HQ): a 200 Hz tone passes the low-pass, 8000 Hz does not;
    // the high-pass does the reverse.
    struct {
        int type;
        double freq;
        bool passes;
    } cases[] = {{0, 200, true}, {0, 8000, false}, {1, 200, false}, {1, 8000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.freq);
        fx_bench b(filter_handler);
        b.set(kType, c.type);
        b.set(kFreq, 1000);
        // Two smoothing periods of 220 frames, enough to settle at 1000 Hz, since one step at the
        // default Response 256 covers the whole range.
        b.render(fx_signal(441));
        // The first 4410 frames are skipped to let the filter settle. The remaining 4410 hold
        // whole cycles of both tones, 20 at 200 Hz and 800 at 8000 Hz, and are compared with the
        // RMS of a sine of amplitude 0.5.
        const double ratio = fx_rms(b.render(fx_sine(8820, c.freq)).ch[0], 4410) / (0.5 / std::sqrt(2.0));
        if (c.passes) {
            EXPECT_GT(ratio, 0.8);
        } else {
            EXPECT_LT(ratio, 0.1);
        }
    }
}

TEST(Filter, SilentTailIsClean) {
    for (int mode = 0; mode < 4; mode++) {
        // Static so that the lambdas below can use it without a capture. It must be set before the
        // call that runs them.
        static int m;
        m = mode;
        expect_clean_silent_tail(
            filter_handler,
            [](fx_bench& b) {
                b.set(kMode, m);
                b.set(kFreq, 300);
                b.set(kResonance, 1400);
                // The loop value picks the type as well, so four runs cover the four modes and the
                // four types, one pairing each.
                b.set(kType, m);
            },
            [](const fx_bench& b) {
                // One span of six values from the first channel's band covers both channels. It
                // relies on band, low and last lying next to each other, with the second channel
                // right behind the first.
                return std::vector<fx_state_span>{{&b.data<filter::filter_data>()->ch[0].band, 6, "band, low, last"}};
            });
    }
}

TEST(Filter, WildControllersStayInsideTheBuffers) { expect_wild_controllers_safe(filter_handler); }

}  // namespace
