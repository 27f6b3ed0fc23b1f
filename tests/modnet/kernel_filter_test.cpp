// Filter kernel against the plain loop: every mode, type, Mix and Volume,
// four rates, random block sizes, and a missing second input or output; every
// output bit and the shared noise state after every call must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "modnet/kernel_helper.h"
#include "modnet/module_helper.h"
#include "modnet/types.h"

namespace {

// These indices follow the field order of filter_settings and of values[] in expect_same_as_plain,
// which sets controller k from values[k]; the three must change together.
enum { kVolume, kFreq, kResonance, kType, kResponse, kMode, kImpulse, kMix };

struct filter_settings {
    int32_t volume, freq, resonance, type, response, mode, impulse, mix;
};

// The filter by its rules: one channel after the other, one sample and one
// noise draw at a time.
struct plain_filter {
    // band and low carry over from sample to sample and call to call; last keeps the second pass's
    // high (type 1) or low plus high (type 3), which the other two do not hold.
    float band[2] = {}, low[2] = {}, last[2] = {};
    int32_t step_counter = 0;
    // Smoothed values in 1/256 units. The module must start from the same ones, as outputs are
    // compared from the first frame.
    int32_t volume_cur = 256 * 256, freq_cur = 14000 * 256, resonance_cur = 0;

    // Moves *c one step toward t and stops at t * 256 if the step passes it. From 6000 to 3000
    // with step 9 * 14000 = 126000, six steps leave 780000 (3046) and the seventh lands on 768000.
    // Once the whole parts agree, the fraction stays as it is.
    static void glide(int32_t* c, int32_t t, int32_t step) {
        if (*c / 256 > t) {
            *c -= step;
            if (*c / 256 < t) *c = t * 256;
        } else if (*c / 256 < t) {
            *c += step;
            if (*c / 256 > t) *c = t * 256;
        }
    }

    // One sample of channel c through the passes of the mode; returns y.
    float filter(int c, float x, int type, bool hq, float f, float q) {
        float lo = low[c], bd = band[c];
        const float low0 = lo, band0 = bd;
        // The order matters for the bits: low moves by the old band, high uses the new low and the
        // old band, and band then moves by the new high.
        lo += f * bd;
        float high = x - lo - q * bd;
        bd += f * high;
        float y;
        if (!hq) {
            y = type == 0 ? lo : type == 1 ? high : type == 2 ? bd : lo + high;
        } else {
            // Two passes run on the same x, and y is the mean of the previous sample's second pass
            // and this sample's first. For low and band the earlier value is the state on entry;
            // the other types need last[c]. The second pass only shows in the next sample's y.
            const float pass1[4] = {(low0 + lo) / 2.0f, (last[c] + high) / 2.0f, (band0 + bd) / 2.0f,
                                    (last[c] + lo + high) / 2.0f};
            y = pass1[type];
            lo += f * bd;
            high = x - lo - q * bd;
            bd += f * high;
            if (type == 1) last[c] = high;
            if (type == 3) last[c] = lo + high;
        }
        low[c] = lo;
        band[c] = bd;
        return y;
    }

    void render(filter_settings& s, int rate, float* const* in, float* const* out, int frames, plain_noise* noise) {
        const bool hq = s.mode == 0 || s.mode == 1;
        const int channels = s.mode == 1 || s.mode == 3 ? 1 : 2;
        // An impulse jumps the frequency without gliding and is used up: s is a reference, so the
        // next call does not jump again.
        if (s.impulse) {
            freq_cur = s.impulse * 256;
            s.impulse = 0;
        }
        const int32_t period = rate / 200;
        // It starts at zero in every call, so the first filtered sample gets no noise and the last
        // draw only advances the state. It also runs on from the end of channel 0's piece into
        // channel 1.
        float pending = 0.0f;  // two passes: each sample adds the draw made one sample earlier
        for (int i0 = 0; i0 < frames;) {
            // A piece ends with the block or the smoothing period, so the coefficients are
            // constant within it.
            const int n = std::min(frames - i0, period - step_counter);
            // Integer divisions truncate, so their order is part of the result. At 44100 and
            // frequency 6000 with two passes: 196608000 / 88200 = 2229, then 2229 * 6433 / 32768 =
            // 437, giving f = 437 / 1024.
            int32_t F = hq ? ((freq_cur / 256) * 32768 / (2 * rate)) * 6433 / 32768
                           : ((freq_cur / 512) * 32768 / rate) * 6433 / 32768;
            F = std::min(F, 1023);
            const float f = static_cast<float>(F) / 1024.0f;
            const float q = static_cast<float>(1536 - resonance_cur / 256) / 1024.0f;
            const int32_t V = volume_cur / 256;
            // Both gains are cut to whole numbers before the float conversion: mix 128 at volume
            // 77 gives 38 and 38, not 38.5 each.
            const float W = static_cast<float>(s.mix * V / 256), D = static_cast<float>((256 - s.mix) * V / 256);
            for (int c = 0; c < channels; c++) {
                // A skipped channel draws no noise, which the state comparison after each call
                // would notice.
                if (!in[c] || !out[c]) continue;
                for (int i = i0; i < i0 + n; i++) {
                    const float x = in[c][i];
                    // With no wet part the filter states stay untouched and no noise is drawn.
                    if (s.mix == 0) {
                        out[c][i] = V == 256 ? x : static_cast<float>(V) * x / 256.0f;
                        continue;
                    }
                    float drawn = noise->draw();
                    if (hq) std::swap(drawn, pending);
                    out[c][i] = W * filter(c, x + drawn, s.type, hq, f, q) / 256.0f;
                    if (s.mix < 256) out[c][i] += D * x / 256.0f;
                }
            }
            step_counter += n;
            // Gliding comes after the piece, so new values are first heard in the next one. The
            // counter outlives the call, and its reset keeps n above zero.
            if (step_counter >= period) {
                glide(&freq_cur, s.freq, s.response * 14000);
                glide(&resonance_cur, s.resonance, s.response * 1530);
                glide(&volume_cur, s.volume, s.response * 256);
                step_counter = 0;
            }
            i0 += n;
        }
    }
};

enum missing { kNoneMissing, kSecondInputMissing, kSecondOutputMissing };

void expect_same_as_plain(int rate, filter_settings s, missing gap, uint32_t seed) {
    SCOPED_TRACE(testing::Message() << "rate " << rate << " mode " << s.mode << " type " << s.type << " mix "
                                    << s.mix << " volume " << s.volume << " gap " << gap);
    module_bench b(filter_handler, rate);
    const int32_t values[] = {s.volume, s.freq, s.resonance, s.type, s.response, s.mode, s.impulse, s.mix};
    for (int k = 0; k < 8; k++) b.set(k, values[k]);
    plain_filter plain;
    plain_noise noise{seed};
    set_shared_noise_state(seed);
    const int total = 10000;  // several blocks and smoothing steps
    const std::vector<float> source[2] = {kernel_signal(total, seed), kernel_signal(total, seed + 1, 0.25f)};
    std::vector<float> fast_in[2], fast_out[2], plain_in[2], plain_out[2];
    for (int c = 0; c < 2; c++) {
        fast_in[c] = plain_in[c] = std::vector<float>(MODNET_MAX_FRAMES);
        // The 7.0 fill shows a write to a channel that should be left alone, such as the second
        // one in the mono modes.
        fast_out[c] = plain_out[c] = std::vector<float>(MODNET_MAX_FRAMES, 7.0f);
    }
    int start = 0;
    for (int n : kernel_blocks(total, seed, MODNET_MAX_FRAMES)) {
        for (int c = 0; c < 2; c++) {
            std::copy(source[c].begin() + start, source[c].begin() + start + n, fast_in[c].begin());
            std::copy(source[c].begin() + start, source[c].begin() + start + n, plain_in[c].begin());
        }
        float* fi[MODNET_MAX_CHANNELS] = {fast_in[0].data(), fast_in[1].data()};
        float* fo[MODNET_MAX_CHANNELS] = {fast_out[0].data(), fast_out[1].data()};
        float* pi[MODNET_MAX_CHANNELS] = {plain_in[0].data(), plain_in[1].data()};
        float* po[MODNET_MAX_CHANNELS] = {plain_out[0].data(), plain_out[1].data()};
        if (gap == kSecondInputMissing) fi[1] = pi[1] = nullptr;
        if (gap == kSecondOutputMissing) fo[1] = po[1] = nullptr;
        // The handler is called directly so that null channel pointers can be passed.
        ASSERT_EQ(b.handler(b.mod().data, b.module, fi, fo, n, MODNET_CMD_RENDER_REPLACE, b.net), 1);
        plain.render(s, rate, pi, po, n, &noise);
        for (int c = 0; c < 2; c++) ASSERT_TRUE(same_bits(fast_out[c].data(), plain_out[c].data(), n)) << "ch " << c;
        ASSERT_EQ(shared_noise_state(), noise.state) << "after frame " << start + n;
        ASSERT_EQ(b.get(kImpulse), 0);
        start += n;
    }
}

TEST(FilterKernel, SameAsThePlainLoop) {
    uint32_t seed = 1;
    for (int rate : {22050, 44100, 48000, 96000})
        for (int mode = 0; mode < 4; mode++)
            for (int type = 0; type < 4; type++)
                for (int mix : {0, 1, 128, 255, 256})
                    for (int volume : {256, 77}) {
                        // Impulse 6000 above frequency 3000 and resonance 700 above its start of 0
                        // make the values glide both ways during the run.
                        const filter_settings s = {volume, 3000, 700, type, 9, mode, 6000, mix};
                        for (missing gap : {kNoneMissing, kSecondInputMissing, kSecondOutputMissing})
                            expect_same_as_plain(rate, s, gap, seed++);
                    }
}

// Response 256 covers the full range in one step (256 * 1530 = 1530 * 256), so the resonance is at
// its target after the first smoothing period.
TEST(FilterKernel, HighResonanceAndTopFrequency) {
    // Resonance 1530 (q = 6/1024) at the frequency cap rings for long: the
    // states grow large and the rounding of every step shows.
    for (int mode = 0; mode < 4; mode++)
        for (int type = 0; type < 4; type++)
            expect_same_as_plain(44100, {256, 14000, 1530, type, 256, mode, 0, 256}, kNoneMissing, 99 + mode * 4 + type);
}

}  // namespace
