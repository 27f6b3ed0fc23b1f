// SPDX-License-Identifier: MIT
// ZuzevavIvuve kernel against the plain loop: the same notes rendered once by
// the fast path (the voice walked once for both channels, the table read
// eight frames at a time) and once by the one-channel-at-a-time loop, over
// all five modes, envelopes on and off with and without sustain, every table
// size, four rates and random block sizes; every output bit, the answers and
// the voices' state must agree.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "modnet/kernel_helper.h"
#include "modnet/module_helper.h"
#include "modnet/types.h"
#include "modnet/zuzevav_data.h"

namespace {

enum { VOLUME, PANNING, ATTACK, RELEASE, POLYPHONY, MODE, SUSTAIN, SAMPLE_SIZE };

// The controllers, the voices and the next-voice index: what a render may change.
constexpr size_t kVoiceState = offsetof(zuzevav::zz_data, next_voice) + sizeof(int32_t);

struct zz_case {
    int32_t mode, attack, release, sustain, size, panning;
};

void expect_same_as_plain(int rate, const zz_case& c, uint32_t seed) {
    SCOPED_TRACE(testing::Message() << "rate " << rate << " mode " << c.mode << " attack " << c.attack << " release "
                                    << c.release << " sustain " << c.sustain << " size " << c.size);
    module_bench fast(zuzevav_handler, rate), plain(zuzevav_handler, rate);
    for (module_bench* b : {&fast, &plain}) {
        const int32_t values[][2] = {{MODE, c.mode}, {ATTACK, c.attack}, {RELEASE, c.release}, {SUSTAIN, c.sustain},
                                     {SAMPLE_SIZE, c.size}, {PANNING, c.panning}, {POLYPHONY, 8}, {VOLUME, 200}};
        for (const auto& v : values) b->set(v[0], v[1]);
        modnet_setup_finished(b->module, b->net);  // builds the table
    }
    const std::vector<int> blocks = kernel_blocks(20000, seed, MODNET_MAX_FRAMES);
    for (size_t k = 0; k < blocks.size(); k++) {
        // Notes from far below to far above the table's own pitch; every
        // second one released again, some voices panned locally.
        const int note = static_cast<int>((k * 41 + seed) % 128);
        for (module_bench* b : {&fast, &plain}) {
            const int voice = b->note_on(note, (120 - note) * 256 - static_cast<int>(k % 5) * 40, 120 + int(k % 130),
                                         int(k));
            if (k % 2) b->voice_command(MODNET_CMD_NOTE_OFF, voice, int(k));
        }
        const int n = blocks[k];
        const fast_and_plain answers = render_fast_and_plain(fast, plain, n);
        ASSERT_EQ(answers.fast, answers.plain) << "block " << k;
        if (answers.fast) {
            const int channels = c.mode == 1 || c.mode == 3 ? 1 : 2;
            for (int ch = 0; ch < channels; ch++)
                ASSERT_TRUE(same_bits(fast.out(ch), plain.out(ch), n)) << "block " << k << " ch " << ch;
        }
        ASSERT_EQ(std::memcmp(fast.mod().data, plain.mod().data, kVoiceState), 0) << "voices after block " << k;
    }
}

TEST(ZuzevavKernel, SameAsThePlainLoop) {
    const kernel_level_keeper level;
    if (!level.machine.avx2) GTEST_SKIP() << "no AVX2 on this processor: only the plain loop runs";
    uint32_t seed = 31;
    const zz_case envelopes[] = {{0, 90, 300, 1, 0, 128}, {0, 0, 40, 0, 0, 60}, {0, 0, 0, 1, 0, 200},
                                 {0, 0, 0, 0, 0, 128},    {0, 7, 0, 0, 0, 0},   {0, 512, 512, 1, 0, 256}};
    for (int rate : {22050, 44100, 48000, 96000})
        for (int mode = 0; mode < 5; mode++)
            for (zz_case c : envelopes) {
                c.mode = mode;
                c.size = static_cast<int32_t>(seed % 5);
                expect_same_as_plain(rate, c, seed++);
            }
}

}  // namespace
