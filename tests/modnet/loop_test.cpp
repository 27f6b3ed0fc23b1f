// SPDX-License-Identifier: MIT
// Loop: type facts, segment length from the tempo and its cut to the buffer,
// recording then repeating with the crossfade, pass-through cases, restarts,
// tempo changes and zero lengths.
#include <gtest/gtest.h>

#include "modnet/loop_data.h"
#include "modnet/fx_helper.h"
#include "modnet/types.h"

namespace {

enum { kVolume, kDelay, kStereo, kRepeats };

// Distinct values per frame and channel.
fx_signal ramp(int frames) {
    fx_signal s(frames);
    for (int i = 0; i < frames; i++) {
        s.ch[0][i] = static_cast<float>(i + 1) / 65536.0f;
        s.ch[1][i] = -static_cast<float>(i + 1) / 65536.0f;
    }
    return s;
}

// The repeat's value at segment position a: a fade over F frames from the
// segment's last sample into its start.
float repeat_value(const std::vector<float>& rec, int a, int len, int fade) {
    if (a >= fade) return rec[a];
    const int g = a * 256 / fade;
    return rec[a] * static_cast<float>(g) / 256.0f + rec[len - 1] * static_cast<float>(256 - g) / 256.0f;
}

TEST(Loop, TypeFacts) {
    expect_effect_type(loop_handler, "Loop", "Loop.\nMax delay is 2 lines",
                       {{"Volume", "", 0, 256, 256, 0},
                        {"Delay", "", 0, 256, 256, 0},
                        {"Stereo", "off/on", 0, 1, 1, 1},
                        {"Repeats", "", 0, 64, 0, 1}});
    fx_bench b(loop_handler);
    EXPECT_EQ(b.data<loop::loop_data>()->buf_size, 14700);  // 44100 / 3
}

TEST(Loop, RecordsThenRepeatsTwice) {
    // 6 ticks of 882 frames (tick_size 225792): L = ((6 * 225792) / 256 * 128) / 128
    // = 5292 frames; the crossfade is 44100 / 1000 = 44 frames.
    const int len = 5292, fade = 44;
    fx_bench b(loop_handler);
    b.set(kDelay, 128);
    b.set(kRepeats, 2);
    fx_signal in = ramp(4 * len);
    fx_signal out = b.render(in, 1000);
    for (int c = 0; c < 2; c++) {
        const std::vector<float>& x = in.ch[c];
        for (int i = 0; i < len; i++) ASSERT_EQ(out.ch[c][i], x[i]) << i;
        for (int rep = 1; rep <= 2; rep++)
            for (int a = 0; a < len; a++)
                ASSERT_EQ(out.ch[c][rep * len + a], repeat_value(x, a, len, fade)) << rep << " " << a;
        for (int i = 3 * len; i < 4 * len; i++) ASSERT_EQ(out.ch[c][i], x[i]) << i;
    }
    // The first repeat frame is the segment's last sample, frame 44 its own.
    EXPECT_EQ(out.ch[0][len], in.ch[0][len - 1]);
    EXPECT_EQ(out.ch[0][len + fade], in.ch[0][fade]);
}

TEST(Loop, SlowTempoIsCutToTheBuffer) {
    // A line of 4 x 5292 frames: Delay 256 asks for 42336, cut to 14700.
    fx_bench b(loop_handler);
    b.net->tick_size = 4 * 882 * 256;
    b.set(kRepeats, 1);
    fx_signal in = ramp(3 * 14700);
    fx_signal out = b.render(in);
    EXPECT_EQ(out.ch[0][14699], in.ch[0][14699]);
    EXPECT_EQ(out.ch[0][14700 + 100], in.ch[0][100]);
    EXPECT_EQ(out.ch[0][2 * 14700 + 5], in.ch[0][2 * 14700 + 5]);
}

TEST(Loop, PassThroughCases) {
    fx_signal in = ramp(20000);
    struct {
        int delay, repeats, ticks_per_line, volume;
    } cases[] = {
        {256, 0, 6, 256},  // Repeats 0 never leaves recording
        {0, 3, 6, 256},    // Delay 0: no segment
        {128, 3, 0, 256},  // no tempo: no segment
        {256, 0, 6, 128},  // at Volume
    };
    for (const auto& c : cases) {
        fx_bench b(loop_handler);
        b.set(kDelay, c.delay);
        b.set(kRepeats, c.repeats);
        b.set(kVolume, c.volume);
        b.net->ticks_per_line = c.ticks_per_line;
        fx_signal out = b.render(in, 700);
        for (int i = 0; i < in.frames(); i++) ASSERT_EQ(out.ch[1][i], in.ch[1][i] * c.volume / 256.0f) << i;
    }
}

TEST(Loop, StereoOffVolumeZeroAndRestarts) {
    fx_bench b(loop_handler);
    b.set(kStereo, 0);
    b.set(kRepeats, 1);
    b.render(ramp(100));
    EXPECT_EQ(b.outputs(), 1);
    EXPECT_EQ(b.data<loop::loop_data>()->buf_ptr, 100);
    b.controller_event(kRepeats, 3);  // a Repeats event restarts recording
    EXPECT_EQ(b.get(kRepeats), 3);
    EXPECT_EQ(b.data<loop::loop_data>()->buf_ptr, 0);
    b.set(kVolume, 0);
    EXPECT_EQ(b.answers(ramp(10)), std::vector<intptr_t>{0});
    EXPECT_EQ(b.data<loop::loop_data>()->buf_ptr, 0);
}

TEST(Loop, TempoChangesStayInsideTheBuffer) {
    // Recording at 2 lines of 21168 frames (cut to 14700), then the tempo
    // speeds up in the middle of a repeat: the old position lies beyond the
    // new segment and wraps at the next frame.
    fx_bench b(loop_handler);
    b.net->tick_size = 4 * 882 * 256;
    b.set(kRepeats, 4);
    fx_signal in = ramp(14700 + 12000);
    b.render(in);
    EXPECT_EQ(b.data<loop::loop_data>()->buf_ptr, 12000);
    b.net->tick_size = 441 * 256;  // L = 2 x 2646 = 5292
    fx_signal out = b.render(ramp(20));
    EXPECT_EQ(out.ch[0][0], in.ch[0][12000]);  // the old position, read once
    EXPECT_EQ(b.data<loop::loop_data>()->buf_ptr, 19);
    b.net->tick_size = 1;  // L = 6 * 1 / 256 = 0
    b.render(ramp(50));
    EXPECT_EQ(b.data<loop::loop_data>()->buf_ptr, 0);
    b.net->tick_size = 10 * 256;  // L = 60 * 2 = 120 frames, a crossfade of 44
    b.render(ramp(5000), 77);
}

TEST(Loop, SilentTailIsClean) {
    expect_clean_silent_tail(
        loop_handler, [](fx_bench& b) { b.set(kRepeats, 2); },
        [](const fx_bench& b) {
            const loop::loop_data* d = b.data<loop::loop_data>();
            return fx_lines_state(d->buf, d->buf_size);
        });
}

TEST(Loop, WildControllersStayInsideTheBuffers) { expect_wild_controllers_safe(loop_handler); }

}  // namespace
