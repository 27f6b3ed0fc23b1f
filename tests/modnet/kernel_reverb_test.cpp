// Reverb kernel against the plain loop: after a first block has set the
// coefficients and filled the buffers, the module's state is copied into a
// plain model that runs the rules one filter at a time (each DC blocker,
// each comb and each all-pass over the whole block, the noise drawn one
// value at a time); both then render the same random blocks, over every
// mode, freeze, width, rate and a missing second buffer, and must agree in
// every output bit, in the noise state and in every filter buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "modnet/kernel_helper.h"
#include "modnet/module_helper.h"
#include "modnet/reverb_data.h"
#include "modnet/types.h"

namespace {

using namespace reverb;

enum { kDry, kWet, kFeedback, kDamp, kWidth, kFreeze, kMode };

struct reverb_settings {
    int32_t dry, wet, width, freeze, mode;
};

// The rules, one filter at a time, on a copy of the module's state.
struct plain_reverb {
    reverb_data s;
    std::vector<float> combs[kCombs], allpasses[kAllpasses];

    explicit plain_reverb(const reverb_data& from) : s(from) {
        for (int k = 0; k < kCombs; k++) {
            combs[k].assign(from.combs[k].buffer, from.combs[k].buffer + kCombCapacity);
            s.combs[k].buffer = combs[k].data();
        }
        for (int k = 0; k < kAllpasses; k++) {
            allpasses[k].assign(from.allpasses[k].buffer, from.allpasses[k].buffer + kAllpassCapacity);
            s.allpasses[k].buffer = allpasses[k].data();
        }
    }

    void render(const reverb_settings& set, float* const* in, float* const* out, int n, plain_noise* noise) {
        int channels = set.mode == 1 || set.mode == 3 ? 1 : 2;
        if (!in[1] || !out[1]) channels = 1;
        const int step = set.mode >= 2 ? 2 : 1;
        for (int c = 0; c < channels; c++)
            for (int i = 0; i < n; i++) {
                float y = s.dc_coef * s.dc_y[c] + in[c][i] - s.dc_x[c];
                if (std::fabs(y) < 1e-30f) y = 0.0f;
                out[c][i] = y + noise->draw();
                s.dc_x[c] = in[c][i];
                s.dc_y[c] = y;
            }
        std::vector<float> m(n), sums[2] = {std::vector<float>(n), std::vector<float>(n)};
        for (int i = 0; i < n; i++) m[i] = channels == 2 ? (out[0][i] + out[1][i]) * 0.5f : out[0][i];
        for (int k = 0; k < 8 * channels; k += step) {
            reverb_comb& f = s.combs[k];
            for (int i = 0; i < n; i++) {
                const float v = f.buffer[f.pos];
                f.filter_store = v * f.damp1 + f.filter_store * f.damp2;
                f.buffer[f.pos] = m[i] + f.filter_store * f.feedback;
                f.pos = f.pos + 1 == f.size ? 0 : f.pos + 1;
                sums[k / 8][i] += v;
            }
        }
        for (int k = 0; k < 4 * channels; k += step) {
            reverb_allpass& f = s.allpasses[k];
            std::vector<float>& z = sums[k / 4];
            for (int i = 0; i < n; i++) {
                const float v = f.buffer[f.pos];
                f.buffer[f.pos] = z[i] + v * f.feedback;
                z[i] = v - z[i];
                f.pos = f.pos + 1 == f.size ? 0 : f.pos + 1;
            }
        }
        const float gain = static_cast<float>(set.wet * step), dry = static_cast<float>(set.dry);
        for (int c = 0; c < channels; c++)
            for (int i = 0; i < n; i++) out[c][i] = sums[c][i] * 0.0625f * gain / 256.0f + dry * in[c][i] / 256.0f;
        if (channels < 2 || set.width >= 256) return;
        const float near = static_cast<float>(set.width / 2 + 128), far = 256.0f - near;
        for (int i = 0; i < n; i++) {
            const float left = out[0][i], right = out[1][i];
            out[0][i] = near * left / 256.0f + far * right / 256.0f;
            out[1][i] = near * right / 256.0f + far * left / 256.0f;
        }
    }
};

enum missing { kNoneMissing, kSecondInputMissing, kSecondOutputMissing };

void expect_same_as_plain(int rate, const reverb_settings& set, missing gap, uint32_t seed) {
    SCOPED_TRACE(testing::Message() << "rate " << rate << " mode " << set.mode << " freeze " << set.freeze
                                    << " width " << set.width << " dry " << set.dry << " gap " << gap);
    module_bench b(reverb_handler, rate);
    const int32_t values[] = {set.dry, set.wet, 200, 90, set.width, set.freeze, set.mode};
    for (int k = 0; k < 7; k++) b.set(k, values[k]);
    std::vector<float> in[2], out[2];
    for (int c = 0; c < 2; c++) {
        in[c] = kernel_signal(MODNET_MAX_FRAMES, seed + c);
        out[c].assign(MODNET_MAX_FRAMES, 0.0f);
    }
    float* inputs[MODNET_MAX_CHANNELS] = {in[0].data(), in[1].data()};
    float* outputs[MODNET_MAX_CHANNELS] = {out[0].data(), out[1].data()};
    set_shared_noise_state(seed);
    // The first block sets the coefficients and fills the buffers.
    b.handler(b.mod().data, b.module, inputs, outputs, MODNET_MAX_FRAMES, MODNET_CMD_RENDER_REPLACE, b.net);
    plain_reverb plain(*b.data<reverb_data>());
    plain_noise noise{shared_noise_state()};
    if (gap == kSecondInputMissing) inputs[1] = nullptr;
    if (gap == kSecondOutputMissing) outputs[1] = nullptr;
    const int total = 12000;
    const std::vector<float> source[2] = {kernel_signal(total, seed + 2), kernel_signal(total, seed + 3, 0.5f)};
    std::vector<float> plain_out[2] = {std::vector<float>(MODNET_MAX_FRAMES), std::vector<float>(MODNET_MAX_FRAMES)};
    float* plain_outputs[2] = {plain_out[0].data(), gap == kSecondOutputMissing ? nullptr : plain_out[1].data()};
    int start = 0;
    for (int n : kernel_blocks(total, seed, MODNET_MAX_FRAMES)) {
        for (int c = 0; c < 2; c++) std::copy(source[c].begin() + start, source[c].begin() + start + n, in[c].begin());
        ASSERT_EQ(b.handler(b.mod().data, b.module, inputs, outputs, n, MODNET_CMD_RENDER_REPLACE, b.net), 1);
        plain.render(set, inputs, plain_outputs, n, &noise);
        const int written = (set.mode == 0 || set.mode == 2) && gap == kNoneMissing ? 2 : 1;
        for (int c = 0; c < written; c++) ASSERT_TRUE(same_bits(out[c].data(), plain_out[c].data(), n)) << "ch " << c;
        ASSERT_EQ(shared_noise_state(), noise.state) << "after frame " << start + n;
        start += n;
    }
    const reverb_data* d = b.data<reverb_data>();
    for (int k = 0; k < kCombs; k++) {
        ASSERT_TRUE(same_bits(d->combs[k].buffer, plain.s.combs[k].buffer, kCombCapacity)) << "comb " << k;
        EXPECT_EQ(d->combs[k].pos, plain.s.combs[k].pos) << "comb " << k;
        EXPECT_EQ(d->combs[k].filter_store, plain.s.combs[k].filter_store) << "comb " << k;
    }
    for (int k = 0; k < kAllpasses; k++) {
        ASSERT_TRUE(same_bits(d->allpasses[k].buffer, plain.s.allpasses[k].buffer, kAllpassCapacity)) << "all-pass " << k;
        EXPECT_EQ(d->allpasses[k].pos, plain.s.allpasses[k].pos) << "all-pass " << k;
    }
    EXPECT_TRUE(same_bits(d->dc_y, plain.s.dc_y, 2));
}

TEST(ReverbKernel, SameAsThePlainLoop) {
    uint32_t seed = 11;
    for (int rate : {22050, 44100, 48000, 96000})
        for (int mode = 0; mode < 4; mode++)
            for (int freeze = 0; freeze < 2; freeze++)
                for (int width : {256, 100, 0})
                    for (missing gap : {kNoneMissing, kSecondInputMissing, kSecondOutputMissing})
                        expect_same_as_plain(rate, {width == 100 ? 100 : 256, width == 0 ? 256 : 64, width, freeze, mode},
                                             gap, seed++);
}

TEST(ReverbKernel, SilenceFlushesTheDcMemoryAlike) {
    // A decaying DC memory crosses the flush level during long silence; both
    // sides must flush it on the same frame.
    module_bench b(reverb_handler, 44100);
    std::vector<float> in[2], out[2];
    for (int c = 0; c < 2; c++) {
        in[c].assign(MODNET_MAX_FRAMES, 0.0f);
        in[c][0] = 1.0f;
        out[c].assign(MODNET_MAX_FRAMES, 0.0f);
    }
    float* inputs[MODNET_MAX_CHANNELS] = {in[0].data(), in[1].data()};
    float* outputs[MODNET_MAX_CHANNELS] = {out[0].data(), out[1].data()};
    b.handler(b.mod().data, b.module, inputs, outputs, MODNET_MAX_FRAMES, MODNET_CMD_RENDER_REPLACE, b.net);
    in[0][0] = in[1][0] = 0.0f;
    plain_reverb plain(*b.data<reverb_data>());
    plain_noise noise{shared_noise_state()};
    std::vector<float> plain_out[2] = {std::vector<float>(MODNET_MAX_FRAMES), std::vector<float>(MODNET_MAX_FRAMES)};
    float* plain_outputs[2] = {plain_out[0].data(), plain_out[1].data()};
    // At 44100 Hz the memory shrinks by 1 - 31.4 / 44100 a frame: from 1 to
    // below 1e-30 takes about 97000 frames.
    for (int block = 0; block < 30; block++) {
        b.handler(b.mod().data, b.module, inputs, outputs, MODNET_MAX_FRAMES, MODNET_CMD_RENDER_REPLACE, b.net);
        plain.render({256, 64, 256, 0, 0}, inputs, plain_outputs, MODNET_MAX_FRAMES, &noise);
        for (int c = 0; c < 2; c++) ASSERT_TRUE(same_bits(out[c].data(), plain_out[c].data(), MODNET_MAX_FRAMES));
    }
    EXPECT_EQ(b.data<reverb_data>()->dc_y[0], 0.0f);
}

}  // namespace
