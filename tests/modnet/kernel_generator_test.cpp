// SPDX-License-Identifier: MIT
// Generator kernel against the one-channel loop: the stereo render walks each
// voice once for both channels (eight frames at a time where the processor
// allows); mono mode, run here without the eight-frame kernel, renders
// channel 0 alone in the plain loop. A mono
// module at the mirrored panning gives its one channel the stereo right
// channel's gain, and with every voice's phase 16384 units further on it
// reads the noise where the right channel reads it (16384 is a whole number
// of periods of every other wave). Channel 0 of a mono module at P and of a
// shifted one at 256 - P must equal the stereo channels bit for bit, for
// every wave, envelopes on and off, sustain, phase modulation, ends inside a
// block, four rates and random block sizes.
#include <gtest/gtest.h>

#include <vector>

#include "modnet/generator_data.h"
#include "modnet/kernel_helper.h"
#include "modnet/module_helper.h"
#include "modnet/types.h"

namespace {

enum { VOLUME, TYPE, PANNING, ATTACK, RELEASE, POLYPHONY, MODE, SUSTAIN, PMOD };

struct generator_case {
    int32_t type, attack, release, sustain, pmod, panning;
};

void expect_channels_as_mono(int rate, const generator_case& c, uint32_t seed) {
    SCOPED_TRACE(testing::Message() << "rate " << rate << " type " << c.type << " attack " << c.attack
                                    << " release " << c.release << " sustain " << c.sustain << " pmod " << c.pmod);
    const kernel_level_keeper level;
    module_bench stereo(generator_handler, rate), left(generator_handler, rate), right(generator_handler, rate);
    struct {
        module_bench* b;
        int32_t mode, panning;
    } rigs[] = {{&stereo, 0, c.panning}, {&left, 1, c.panning}, {&right, 1, 256 - c.panning}};
    const std::vector<float> modulation = kernel_signal(MODNET_MAX_FRAMES, seed, 1.5f);
    for (auto& r : rigs) {
        const int32_t values[][2] = {{MODE, r.mode}, {PANNING, r.panning}, {TYPE, c.type}, {ATTACK, c.attack},
                                     {RELEASE, c.release}, {SUSTAIN, c.sustain}, {PMOD, c.pmod}, {POLYPHONY, 5}};
        for (const auto& v : values) r.b->set(v[0], v[1]);
        std::copy(modulation.begin(), modulation.end(), r.b->mod().in[0]);
    }
    const std::vector<int> blocks = kernel_blocks(30000, seed, MODNET_MAX_FRAMES);
    for (size_t k = 0; k < blocks.size(); k++) {
        const int note = static_cast<int>((k * 23 + seed) % 110);
        for (auto& r : rigs) {
            const int voice = r.b->note_on(note, (120 - note) * 256 - static_cast<int>(k % 3) * 50, 90 + int(k % 160),
                                           int(k));
            if (r.b == &right) r.b->data<generator::generator_data>()->voices[voice].phase += 16384;
            if (k % 3 == 1) r.b->voice_command(MODNET_CMD_NOTE_OFF, voice, int(k));
        }
        const int n = blocks[k];
        intptr_t answers[3];
        for (int i = 0; i < 3; i++) {
            g_kernel_level = i == 0 ? level.machine : kernel_level{};
            answers[i] = rigs[i].b->handler(rigs[i].b->mod().data, rigs[i].b->module, rigs[i].b->mod().in,
                                            rigs[i].b->mod().out, n, MODNET_CMD_RENDER_REPLACE, rigs[i].b->net);
        }
        g_kernel_level = level.machine;
        ASSERT_EQ(answers[1], answers[0]);
        ASSERT_EQ(answers[2], answers[0]);
        if (!answers[0]) continue;
        ASSERT_TRUE(same_bits(stereo.out(0), left.out(0), n)) << "block " << k << " left";
        ASSERT_TRUE(same_bits(stereo.out(1), right.out(0), n)) << "block " << k << " right";
    }
}

TEST(GeneratorKernel, StereoChannelsAreTheMonoLoop) {
    const generator_case cases[] = {
        {0, 0, 0, 1, 0, 128}, {1, 3, 40, 1, 0, 200}, {2, 1, 1, 0, 0, 30},   {3, 0, 20, 0, 0, 256},
        {3, 0, 0, 1, 0, 90},  {4, 60, 300, 1, 0, 0}, {0, 2, 50, 1, 100, 170}, {3, 5, 5, 0, 256, 128},
    };
    uint32_t seed = 41;
    for (int rate : {22050, 44100, 48000, 96000})
        for (const generator_case& c : cases) expect_channels_as_mono(rate, c, seed++);
}

}  // namespace
