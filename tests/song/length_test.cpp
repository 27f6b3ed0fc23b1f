// SPDX-License-Identifier: MIT
// Song length: frames per line from tempo and speed, tempo effects, limits,
// and agreement with the frame at which playback finishes the song.
#include <gtest/gtest.h>

#include <functional>

#include "base/mem.h"
#include "recorder.h"
#include "sound/sound_stream.h"
#include "support/time_bound.h"

namespace {

// One pattern of `lines` lines at x 0 with 2 tracks.
int one_pattern(test_engine& t, int lines) { return zarnow_new_pattern(lines, 2, 0, 0, t.e); }

}  // namespace

TEST(SongLength, SixteenLinesAtDefaultTempo) {
    test_engine t(0);
    EXPECT_EQ(zarnow_get_song_length(t.e), 0);
    one_pattern(t, 16);
    // tick = ((44100 * 60 * 256) / 125) / 24 = 225792 = 882 frames; line = 6 x 882 = 5292
    EXPECT_EQ(zarnow_get_song_length(t.e), 16 * 5292);  // 84672
}

TEST(SongLength, TempoAndSpeedEffects) {
    struct tempo_case {
        uint16_t ctl_effect, value;
        int32_t expected;
    } cases[] = {
        // bpm 150: tick = (44100 x 60 x 256 / 150) / 24 = 188160 = 735 frames; line 4410
        {0x000F, 150, 8 * 5292 + 8 * 4410},  // 77616
        // speed 3: 3 x 882 = 2646 per line
        {0x000F, 3, 8 * 5292 + 8 * 2646},
        // speed 0 and 1 both give one tick per line
        {0x000F, 0, 8 * 5292 + 8 * 882},
        {0x000F, 1, 8 * 5292 + 8 * 882},
        // in a controller column the tempo effect counts as well: playback
        // carries it out
        {0x010F, 150, 8 * 5292 + 8 * 4410},
    };
    for (const auto& c : cases) {
        test_engine t(0);
        int s = one_pattern(t, 16);
        t.cell(s, 8, 1) = {0, 0, 0, 0, c.ctl_effect, c.value};
        EXPECT_EQ(zarnow_get_song_length(t.e), c.expected) << c.ctl_effect << " " << c.value;
    }
}

TEST(SongLength, LaterPatternWinsOnTheSameLine) {
    test_engine t(0);
    int a = one_pattern(t, 16);
    int b = zarnow_new_pattern(1, 1, 8, 0, t.e);
    t.cell(a, 8, 0) = {0, 0, 0, 0, 0x000F, 150};
    t.cell(b, 0, 0) = {0, 0, 0, 0, 0x000F, 250};
    // bpm 250: (677376000 / 250) / 24 = 112896 = 441 frames; line 2646
    EXPECT_EQ(zarnow_get_song_length(t.e), 8 * 5292 + 8 * 2646);
}

TEST(SongLength, FractionsOfFramesAccumulate) {
    test_engine t(0);
    one_pattern(t, 16);
    t.e->bpm = 127;
    // tick = (677376000 / 127) / 24 = 5333669 / 24 = 222236; line = 6 x 222236 = 1333416
    // = 5208 frames + 168/256; 16 lines: 16 x 5208 + (16 x 168) / 256 = 83328 + 10.5;
    // playback ends each tick on the first whole frame after it, so the
    // last half frame counts as one: 83339
    EXPECT_EQ(zarnow_get_song_length(t.e), 83339);
}

TEST(SongLength, At48000TicksAre960Frames) {
    g_sound_stream.sample_rate = 48000;
    test_engine t(0);
    g_sound_stream.sample_rate = 0;
    one_pattern(t, 16);
    // tick = ((48000 * 60 * 256) / 125) / 24 = 245760 = 960 frames
    EXPECT_EQ(zarnow_get_song_length(t.e), 16 * 6 * 960);
}

TEST(SongLength, FarPatternSaturatesWithoutPerLineMemory) {
    test_engine t(0);
    zarnow_new_pattern(1, 1, 2000000000, 0, t.e);
    int64_t before = mem_get_usage(0);
    // 2000000001 lines x 5292 frames do not fit in 32 bits
    EXPECT_EQ(zarnow_get_song_length(t.e), INT32_MAX);
    EXPECT_EQ(mem_get_usage(0), before);
}

TEST(SongLength, ClonesShareTheirPatternsTempoCells) {
    // One pattern of 65536 lines x 2 tracks (131072 cells) with a tempo
    // change at its first line, and 50000 clones over it at x 0: each
    // pattern's cells are read once, not once per clone, and the 50000
    // equal changes at line 0 leave tempo 250.
    test_engine t(0);
    int parent = one_pattern(t, 65536);
    ASSERT_GE(parent, 0);
    t.e->patterns[parent]->data[0].ctl_effect = ZARNOW_EFFECT_TEMPO;
    t.e->patterns[parent]->data[0].value = 250;
    for (int i = 0; i < 50000; i++) ASSERT_GE(zarnow_clone_pattern(parent, 0, 0, t.e), 0);
    int32_t length = 0;
    double seconds = seconds_taken([&] { length = zarnow_get_song_length(t.e); });
    // tick = ((44100 * 60 * 256) / 250) / 24 = 112896 = 441 frames; line = 6 x 441 = 2646
    EXPECT_EQ(length, 65536 * 2646);  // 173408256
    EXPECT_LT(seconds, kLinearWorkSeconds);
}

namespace {

// The frame at which playback from line 0 (stop at the end, as the player
// plays) sets song_finished: found in chunks of 65536 frames, then, in a
// second pass from the start (at the song's tempo again, whatever the first
// pass changed), frame by frame over the last chunk. The song must finish
// within max_frames.
int64_t finish_frame(zarnow_engine* e, int64_t max_frames) {
    constexpr int32_t chunk = 65536;
    std::vector<float> buffer(2 * chunk);
    auto play = [&](int64_t chunks_until) {
        zarnow_play_from_beginning(e);
        e->stop_at_end = 1;
        int64_t done = 0;
        while (!e->song_finished && done <= max_frames) {
            const int32_t n = done + chunk <= chunks_until ? chunk : 1;
            zarnow_render(1, buffer.data(), n, 2, e->net->sampling_freq, 0, e);
            done += n;
        }
        return done;
    };
    const int64_t chunks_end = play(INT64_MAX);
    return play(chunks_end - chunk);
}

void tempo_cell(test_engine& t, int slot, int line, int track, uint16_t ctl_effect, uint16_t value) {
    t.cell(slot, line, track) = {0, 0, 0, 0, ctl_effect, value};
}

}  // namespace

// The length is what playback plays: tempo and speed cells apply in the
// order the renderer meets them (patterns by x, then length, then slot;
// tracks in order; the last one on a line wins), from every track and from
// the controller column too. Lines at 44100 Hz and speed 6: bpm 125 5292
// frames, bpm 150 4410, bpm 250 2646, bpm 100 (tick 282240) 6615; speed 2 at
// bpm 125 1764, speed 12 10584.
TEST(SongLength, AgreesWithTheFrameWherePlaybackFinishes) {
    struct agree_case {
        const char* name;
        std::function<void(test_engine&)> build;
        int64_t frames;
    };
    const agree_case cases[] = {
        {"overlapping patterns set the tempo on one line: the one that plays later wins",
         [](test_engine& t) {
             int later = zarnow_new_pattern(12, 1, 4, 0, t.e);  // slot 0, plays after slot 1 (larger x)
             int first = zarnow_new_pattern(16, 1, 0, 0, t.e);
             tempo_cell(t, later, 4, 0, 0x000F, 150);
             tempo_cell(t, first, 8, 0, 0x000F, 60);
         },
         8 * 5292 + 8 * 4410},  // 77616 (slot order would give bpm 60: 8 x 11025 more)
        {"same x: the shorter pattern plays first",
         [](test_engine& t) {
             int longer = zarnow_new_pattern(16, 1, 0, 0, t.e);
             int shorter = zarnow_new_pattern(12, 1, 0, 0, t.e);
             tempo_cell(t, longer, 8, 0, 0x000F, 150);
             tempo_cell(t, shorter, 8, 0, 0x000F, 60);
         },
         8 * 5292 + 8 * 4410},
        {"a tempo on track 9 of a 10-track pattern",
         [](test_engine& t) { tempo_cell(t, zarnow_new_pattern(16, 10, 0, 0, t.e), 12, 9, 0x000F, 250); },
         12 * 5292 + 4 * 2646},  // 74088
        {"a tempo in the controller column",
         [](test_engine& t) { tempo_cell(t, zarnow_new_pattern(16, 2, 0, 0, t.e), 4, 1, 0x030F, 100); },
         4 * 5292 + 12 * 6615},  // 100548
        {"speed changes, two on one line: the later track wins",
         [](test_engine& t) {
             int s = zarnow_new_pattern(16, 2, 0, 0, t.e);
             tempo_cell(t, s, 4, 0, 0x000F, 2);
             tempo_cell(t, s, 10, 0, 0x000F, 3);
             tempo_cell(t, s, 10, 1, 0x000F, 12);
         },
         4 * 5292 + 6 * 1764 + 6 * 10584},  // 95256
        {"a clone plays its parent's tempo change at its own place; a pattern before line 0",
         [](test_engine& t) {
             int s = zarnow_new_pattern(4, 1, -2, 0, t.e);  // lines -2..1
             tempo_cell(t, s, 3, 0, 0x000F, 150);           // line 1
             zarnow_clone_pattern(s, 10, 0, t.e);           // lines 10..13, line 13 again
         },
         1 * 5292 + 12 * 4410 + 1 * 4410},  // line 0 at 125, lines 1..13 at 150: 62622
        {"a fraction of a frame left at the end counts as a whole frame",
         [](test_engine& t) {
             zarnow_new_pattern(16, 1, 0, 0, t.e);
             t.e->bpm = 127;
         },
         83339},  // 16 x 1333416 / 256 = 83338.5
        {"a pattern at a very large x, at a tempo with fractions of frames",
         [](test_engine& t) {
             zarnow_new_pattern(1, 1, 20000, 0, t.e);
             t.e->bpm = 127;
             t.e->speed = 1;
         },
         17363056},  // 20001 lines x 222236 / 256 = 17363055.6
    };
    for (const agree_case& c : cases) {
        SCOPED_TRACE(c.name);
        test_engine t(0);
        c.build(t);
        const int32_t length = zarnow_get_song_length(t.e);
        EXPECT_EQ(length, c.frames);
        EXPECT_EQ(finish_frame(t.e, int64_t{2} * c.frames + 65536), length);
    }
}
