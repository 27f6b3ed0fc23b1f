// SPDX-License-Identifier: MIT
// FM kernel against the one-channel loop: the stereo render computes each
// voice once for both channels, eight samples at a time where the processor
// allows; the mono modes, run here without the eight-sample kernel, are the
// plain loop over one channel. With
// the panning mirrored, a mono module's one channel gets exactly the gain of
// the stereo module's right channel (P > 128: right G, left G(256 - P) >> 7;
// a mono module at 256 - P gets G), so channel 0 of a mono module at P and
// channel 0 of one at 256 - P must equal the stereo channels bit for bit,
// over both qualities, feedback, scaling, releases that end voices inside a
// block, four rates (pieces and stretches) and random block sizes.
#include <gtest/gtest.h>

#include <vector>

#include "modnet/kernel_helper.h"
#include "modnet/module_helper.h"
#include "modnet/types.h"

namespace {

enum { C_VOLUME, M_VOLUME, PANNING, C_FREQ_MUL, M_FREQ_MUL, M_FEEDBACK, C_ATTACK, C_DECAY, C_SUSTAIN, C_RELEASE,
       M_ATTACK, M_DECAY, M_SUSTAIN, M_RELEASE, M_SCALING, POLYPHONY, MODE };

struct fm_case {
    int32_t panning, feedback, scaling, c_mul, m_mul, release;
    bool hq;
};

void expect_channels_as_mono(int rate, const fm_case& c, uint32_t seed) {
    const kernel_level_keeper level;
    SCOPED_TRACE(testing::Message() << "rate " << rate << " pan " << c.panning << " feedback " << c.feedback
                                    << " scaling " << c.scaling << " hq " << c.hq);
    module_bench stereo(fm_handler, rate), left(fm_handler, rate), right(fm_handler, rate);
    const int mono_mode = c.hq ? 1 : 3;
    struct {
        module_bench* b;
        int32_t mode, panning;
    } rigs[] = {{&stereo, c.hq ? 0 : 2, c.panning}, {&left, mono_mode, c.panning}, {&right, mono_mode, 256 - c.panning}};
    for (auto& r : rigs) {
        const int32_t values[][2] = {{MODE, r.mode}, {PANNING, r.panning}, {M_FEEDBACK, c.feedback},
                                     {M_SCALING, c.scaling}, {C_FREQ_MUL, c.c_mul}, {M_FREQ_MUL, c.m_mul},
                                     {C_RELEASE, c.release}, {M_RELEASE, c.release}, {POLYPHONY, 6},
                                     {M_VOLUME, 200}, {C_ATTACK, 3}, {C_DECAY, 40}};
        for (const auto& v : values) r.b->set(v[0], v[1]);
        r.b->controller_event(C_SUSTAIN, 12000);  // marks the envelope tables for a rebuild
    }
    const std::vector<int> blocks = kernel_blocks(25000, seed, MODNET_MAX_FRAMES);
    for (size_t k = 0; k < blocks.size(); k++) {
        const int note = static_cast<int>((k * 29 + seed) % 100);
        for (auto& r : rigs) {
            const int voice = r.b->note_on(note, (120 - note) * 256, 150 + static_cast<int>(k % 100), int(k));
            if (k % 2) r.b->voice_command(MODNET_CMD_NOTE_OFF, voice, int(k));
        }
        const int n = blocks[k];
        g_kernel_level = level.machine;
        const intptr_t answer = stereo.command(MODNET_CMD_RENDER_REPLACE, n);
        g_kernel_level = kernel_level{};
        ASSERT_EQ(left.command(MODNET_CMD_RENDER_REPLACE, n), answer);
        ASSERT_EQ(right.command(MODNET_CMD_RENDER_REPLACE, n), answer);
        if (!answer) continue;
        ASSERT_TRUE(same_bits(stereo.out(0), left.out(0), n)) << "block " << k << " left";
        ASSERT_TRUE(same_bits(stereo.out(1), right.out(0), n)) << "block " << k << " right";
    }
}

TEST(FmKernel, StereoChannelsAreTheMonoLoop) {
    const fm_case cases[] = {
        {128, 0, 0, 1, 1, 3, true},   {200, 0, 0, 1, 1, 3, true}, {40, 90, 2, 2, 3, 1, true},
        {256, 256, 4, 0, 16, 0, true}, {0, 0, 1, 1, 0, 5, false}, {170, 40, 0, 3, 1, 2, false},
    };
    uint32_t seed = 21;
    for (int rate : {22050, 44100, 48000, 96000})
        for (const fm_case& c : cases) expect_channels_as_mono(rate, c, seed++);
}

}  // namespace
