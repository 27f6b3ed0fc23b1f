// SPDX-License-Identifier: MIT
// MODNET_CMD_NOISE_DRAWS of every type against what its render draws: after
// the answer k, a render must leave the shared noise state exactly k draws
// on (the jump-ahead of k from where it started), for random controller
// values (loaded ones beyond the ranges too), block lengths, missing second
// buffers and refused calls. The types that draw no noise answer 0 and leave
// the state alone. The scheduled render gives every module its place in the
// noise sequence from these answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modnet/dsp.h"
#include "modnet/filter_data.h"
#include "modnet/kernel_helper.h"
#include "modnet/module_helper.h"
#include "modnet/types.h"

namespace {

const char* const kDrawing[] = {"Filter", "Echo", "Reverb", "Flanger", "Vocal filter"};

bool draws_noise(modnet_handler h) {
    for (const char* name : kDrawing)
        if (std::string(modnet_type_name(h)) == name) return true;
    return false;
}

enum gap { kAll, kNoSecondInput, kNoSecondOutput, kNoSecond };

void expect_draws_as_rendered(modnet_handler h, int rate, uint32_t seed) {
    SCOPED_TRACE(testing::Message() << modnet_type_name(h) << " at " << rate << " Hz, seed " << seed);
    module_bench b(h, rate);
    b.net->tick_size = 882 * 256;
    b.net->ticks_per_line = 6;
    for (int c = 0; c < b.mod().ctls_num; c++) {
        const modnet_ctl& ctl = b.mod().ctls[c];
        const int32_t pick = random_in(&seed, 0, 6);
        b.set(c, pick == 0   ? ctl.def
                 : pick == 1 ? ctl.max + random_in(&seed, 1, 9)
                 : pick == 2 ? ctl.min
                             : random_in(&seed, ctl.min, ctl.max));
    }
    modnet_setup_finished(b.module, b.net);
    b.note_on(48, (120 - 49) * 256, 256, 1);
    const std::vector<float> source[2] = {kernel_signal(MODNET_MAX_FRAMES, seed), kernel_signal(MODNET_MAX_FRAMES, seed + 1)};
    effect_buffers io;
    io.load(source, 0, MODNET_MAX_FRAMES);
    for (int call = 0; call < 12; call++) {
        const gap g = static_cast<gap>(call % 4);
        float* inputs[MODNET_MAX_CHANNELS] = {io.inputs[0], g == kNoSecondInput || g == kNoSecond ? nullptr : io.inputs[1]};
        float* outputs[MODNET_MAX_CHANNELS] = {io.outputs[0],
                                               g == kNoSecondOutput || g == kNoSecond ? nullptr : io.outputs[1]};
        const int frames = call == 5 ? 0 : call == 7 ? MODNET_MAX_FRAMES + 1 : random_in(&seed, 1, MODNET_MAX_FRAMES);
        const uint32_t start = next_random(&seed) * 977u;
        set_shared_noise_state(start);
        const intptr_t draws = h(b.mod().data, b.module, inputs, outputs, frames, MODNET_CMD_NOISE_DRAWS, b.net);
        ASSERT_EQ(shared_noise_state(), start) << "the question draws nothing";
        ASSERT_GE(draws, 0);
        if (!draws_noise(h)) {
            ASSERT_EQ(draws, 0);
        }
        h(b.mod().data, b.module, inputs, outputs, frames, MODNET_CMD_RENDER_REPLACE, b.net);
        ASSERT_EQ(shared_noise_state(), denormal_noise_jump(start, static_cast<uint64_t>(draws)))
            << "call " << call << " of " << frames << " frames, gap " << g << ", answered " << draws;
    }
}

TEST(NoiseDraws, EveryTypeAnswersWhatItsRenderDraws) {
    uint32_t seed = 3;
    for (modnet_handler h : modnet_types)
        for (int rate : {44100, 8000, 96000})
            for (int k = 0; k < 12; k++) expect_draws_as_rendered(h, rate, seed++);
}

// The Filter's batch classes: a render that filters every channel it has,
// by its pass count; alone while Mix is 0, for a stereo mode without its
// second buffers, and for a refused call.
TEST(NoiseDraws, FilterBatchClasses) {
    struct row {
        int32_t mode, mix;
        gap missing;
        int frames;
        intptr_t expected;
    };
    const row rows[] = {
        {0, 256, kAll, 100, 1},           {1, 256, kAll, 100, 1},        {2, 256, kAll, 100, 2},
        {3, 1, kAll, 100, 2},             {0, 0, kAll, 100, 0},          {2, 0, kAll, 100, 0},
        {0, 256, kNoSecondInput, 100, 0}, {2, 128, kNoSecondOutput, 100, 0},
        {1, 256, kNoSecond, 100, 1},      {3, 256, kNoSecond, 100, 2},   {0, 256, kAll, 0, 0},
        {0, 256, kAll, MODNET_MAX_FRAMES + 1, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << r.mode << " mix " << r.mix << " gap " << r.missing << " frames "
                                        << r.frames);
        module_bench b(filter_handler);
        b.set(filter::CTL_MODE, r.mode);
        b.set(filter::CTL_MIX, r.mix);
        effect_buffers io;
        float* inputs[MODNET_MAX_CHANNELS] = {io.inputs[0],
                                              r.missing == kNoSecondInput || r.missing == kNoSecond ? nullptr : io.inputs[1]};
        float* outputs[MODNET_MAX_CHANNELS] = {
            io.outputs[0], r.missing == kNoSecondOutput || r.missing == kNoSecond ? nullptr : io.outputs[1]};
        EXPECT_EQ(filter_handler(b.mod().data, b.module, inputs, outputs, r.frames, MODNET_CMD_BATCH_CLASS, b.net),
                  r.expected);
    }
}

}  // namespace
