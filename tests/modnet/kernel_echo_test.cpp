// Echo kernel against the plain loop: four frames at a time between wraps
// against one frame and one noise draw at a time, over stereo on and off,
// delays from none to a second (and shrinking while the echo plays), dry and
// wet levels, four rates, random block sizes and a missing second buffer;
// every output bit, both delay lines and the noise state must agree.
#include <gtest/gtest.h>

#include <vector>

#include "modnet/echo_data.h"
#include "modnet/kernel_helper.h"
#include "modnet/module_helper.h"
#include "modnet/types.h"

namespace {

enum { kDry, kWet, kFeedback, kDelay, kStereo };

// The rules, frame by frame, on the plain model's own lines.
struct plain_echo {
    std::vector<float> line[2];
    int32_t p = 0;
    explicit plain_echo(int32_t size) : line{std::vector<float>(size), std::vector<float>(size)} {}

    void render(const int32_t* ctl, float* const* in, float* const* out, int n, plain_noise* noise) {
        const int32_t size = static_cast<int32_t>(line[0].size());
        const int32_t d = std::min(size, (size * ctl[kDelay]) >> 8), h = d / 2;
        const int32_t start = p;
        for (int c = 0; c < 2; c++) {
            if (!in[c] || !out[c]) continue;
            float* buf = line[c].data();
            int32_t at = start;
            for (int i = 0; i < n; i++) {
                out[c][i] = static_cast<float>(ctl[kWet]) * buf[at] / 256.0f;
                const float echo = static_cast<float>(ctl[kFeedback]) * buf[at] / 256.0f + noise->draw();
                if (c == 1 && ctl[kStereo]) {
                    buf[at] = echo;
                    buf[at + h >= d ? at + h - d : at + h] += in[c][i];
                } else {
                    buf[at] = echo + in[c][i];
                }
                at = at + 1 >= d ? 0 : at + 1;
            }
            for (int i = 0; i < n && ctl[kDry] > 0; i++)
                out[c][i] += ctl[kDry] == 256 ? in[c][i] : static_cast<float>(ctl[kDry]) * in[c][i] / 256.0f;
            p = at;
        }
    }
};

enum missing { kNoneMissing, kSecondInputMissing };

void expect_same_as_plain(int rate, int32_t stereo, int32_t dry, std::vector<int32_t> delays, missing gap,
                          uint32_t seed) {
    SCOPED_TRACE(testing::Message() << "rate " << rate << " stereo " << stereo << " dry " << dry << " delay "
                                    << delays[0] << " gap " << gap);
    module_bench b(echo_handler, rate);
    int32_t ctl[5] = {dry, 100, 200, delays[0], stereo};
    for (int k = 0; k < 5; k++) b.set(k, ctl[k]);
    plain_echo plain(b.data<echo::echo_data>()->buf_size);
    const int total = rate + rate / 3;  // past one second, so that the lines wrap
    const std::vector<float> source[2] = {kernel_signal(total, seed), kernel_signal(total, seed + 1, 0.5f)};
    effect_buffers io(gap != kSecondInputMissing);
    set_shared_noise_state(seed);
    plain_noise noise{seed};
    int start = 0, block = 0;
    for (int n : kernel_blocks(total, seed, MODNET_MAX_FRAMES)) {
        // The delay changes between blocks, also below the current position.
        ctl[kDelay] = delays[block++ % delays.size()];
        b.set(kDelay, ctl[kDelay]);
        io.load(source, start, n);
        ASSERT_EQ(b.handler(b.mod().data, b.module, io.inputs, io.outputs, n, MODNET_CMD_RENDER_REPLACE, b.net), 1);
        plain.render(ctl, io.inputs, io.plain_outputs, n, &noise);
        for (int c = 0; c < (gap == kNoneMissing ? 2 : 1); c++)
            ASSERT_TRUE(same_bits(io.out[c].data(), io.plain_out[c].data(), n)) << "ch " << c << " at " << start;
        ASSERT_EQ(shared_noise_state(), noise.state) << "after frame " << start + n;
        start += n;
    }
    const echo::echo_data* d = b.data<echo::echo_data>();
    EXPECT_EQ(d->buf_ptr, plain.p);
    for (int c = 0; c < 2; c++) EXPECT_TRUE(same_bits(d->buf[c], plain.line[c].data(), d->buf_size)) << "line " << c;
}

TEST(EchoKernel, SameAsThePlainLoop) {
    // Delay 256 is a whole second; 1 gives a line of rate / 256 frames; 0 a
    // line of no frames (one-frame feedback); the sequences shrink the line
    // below the position reached and grow it again.
    const std::vector<int32_t> delay_sets[] = {{256}, {128}, {1}, {0}, {256, 9, 200}, {40, 3, 0, 77}};
    uint32_t seed = 61;
    for (int rate : {22050, 44100, 48000, 96000})
        for (int32_t stereo = 0; stereo < 2; stereo++)
            for (const auto& delays : delay_sets)
                for (missing gap : {kNoneMissing, kSecondInputMissing}) {
                    const int32_t dry = seed % 3 ? 256 : 70;
                    expect_same_as_plain(rate, stereo, dry, delays, gap, seed++);
                }
}

}  // namespace
