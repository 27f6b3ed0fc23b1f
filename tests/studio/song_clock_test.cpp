// SPDX-License-Identifier: MIT
// The song clock: the frames playback takes to reach a line (a line lasts
// speed ticks of (44100 x 60 x 256 / bpm) / 24 / 256 frames), from the song's
// tempo and the tempo effects on the lines, clones included; on a line the
// change playback meets last holds.
#include <gtest/gtest.h>

#include "base/mem.h"
#include "song/zarnow.h"
#include "studio/song_clock.h"
#include "support/time_bound.h"

namespace {

// Frames of one line at 44100 Hz: bpm 125 and speed 6 give 6 x 882 = 5292
// (0.12 s); bpm 150: 6 x 735 = 4410 (0.1 s), speed 3: 2205, speed 1: 735;
// bpm 250: 6 x 441 = 2646; bpm 100: 6 x 1102.5 = 6615; bpm 200:
// 6 x 551.25 = 3307.5; bpm 140: 6 x 787.5 = 4725.
constexpr double kRate = 44100;

struct clock_song {
    zarnow_engine* e;
    song_clock clock{};
    clock_song() {
        e = static_cast<zarnow_engine*>(mem_new(0, sizeof(zarnow_engine), "clock_song"));
        zarnow_engine_init(0, e);
    }
    ~clock_song() {
        song_clock_free(&clock);
        zarnow_engine_close(e);
        mem_free(e);
    }
    void tempo_cell(int slot, int line, int track, int value) {
        zarnow_pattern* p = e->patterns[slot];
        p->data[line * p->data_channels + track] = {0, 0, 0, 0, ZARNOW_EFFECT_TEMPO, static_cast<uint16_t>(value)};
    }
};

}  // namespace

TEST(SongClock, LinesLastTheirTempo) {
    clock_song s;
    int a = zarnow_new_pattern(16, 2, 0, 0, s.e);
    song_clock_build(&s.clock, s.e);
    EXPECT_DOUBLE_EQ(song_clock_seconds(&s.clock, 0), 0);
    EXPECT_NEAR(song_clock_seconds(&s.clock, 10), 10 * 5292 / kRate, 1e-12);  // 1.2 s
    // From line 8 bpm 150, from line 12 speed 3.
    s.tempo_cell(a, 8, 1, 150);
    s.tempo_cell(a, 12, 0, 3);
    song_clock_build(&s.clock, s.e);
    EXPECT_NEAR(song_clock_seconds(&s.clock, 8), 8 * 5292 / kRate, 1e-12);                          // 0.96
    EXPECT_NEAR(song_clock_seconds(&s.clock, 12), (8 * 5292 + 4 * 4410) / kRate, 1e-12);            // 1.36
    EXPECT_NEAR(song_clock_seconds(&s.clock, 20), (8 * 5292 + 4 * 4410 + 8 * 2205) / kRate, 1e-12);  // 1.76
    // Speeds 0 and 1 are both 1.
    s.tempo_cell(a, 12, 0, 0);
    song_clock_build(&s.clock, s.e);
    EXPECT_NEAR(song_clock_seconds(&s.clock, 13), (8 * 5292 + 4 * 4410 + 735) / kRate, 1e-12);
}

TEST(SongClock, ClonesPlaceTheirParentsTempoAtTheirOwnLines) {
    clock_song s;
    int a = zarnow_new_pattern(4, 1, 0, 0, s.e);
    s.tempo_cell(a, 2, 0, 250);  // line 2: bpm 250
    s.tempo_cell(a, 3, 0, 125);  // line 3: back to 125
    zarnow_clone_pattern(a, 100, 0, s.e);
    song_clock_build(&s.clock, s.e);
    // Lines 0..1 at 5292, 2 at 2646, 3..101 at 5292, 102 at 2646, 103 at 5292.
    EXPECT_NEAR(song_clock_seconds(&s.clock, 102), (2 * 5292 + 2646 + 99 * 5292) / kRate, 1e-12);
    EXPECT_NEAR(song_clock_seconds(&s.clock, 104), (2 * 5292 + 2646 + 99 * 5292 + 2646 + 5292) / kRate, 1e-12);
}

TEST(SongClock, OnALineTheLastChangeInPlayOrderWins) {
    // Playback meets the patterns on a line by x, then length, then slot,
    // and their tracks in order; the last tempo it meets holds.
    struct order_case {
        const char* what;
        int32_t first_x, first_lines;    // slot 0: bpm 100 on timeline line 8
        int32_t second_x, second_lines;  // slot 1: bpm 200 on timeline line 8
        int32_t two_lines;               // frames of lines 8 and 9 at the tempo that holds
    };
    const order_case cases[] = {
        {"slot 1 starts later", 0, 16, 4, 16, 6615},  // 2 x 3307.5
        {"slot 1 starts earlier", 4, 16, 0, 16, 13230},  // 2 x 6615
        {"same start, slot 0 longer", 0, 32, 0, 16, 13230},
        {"same start and length: slot order", 0, 16, 0, 16, 6615},
    };
    for (const order_case& c : cases) {
        SCOPED_TRACE(c.what);
        clock_song s;
        int a = zarnow_new_pattern(c.first_lines, 1, c.first_x, 0, s.e);
        int b = zarnow_new_pattern(c.second_lines, 1, c.second_x, 40, s.e);
        s.tempo_cell(a, 8 - c.first_x, 0, 100);
        s.tempo_cell(b, 8 - c.second_x, 0, 200);
        song_clock_build(&s.clock, s.e);
        EXPECT_NEAR(song_clock_seconds(&s.clock, 10), (8 * 5292 + c.two_lines) / kRate, 1e-12);
    }
}

TEST(SongClock, EveryCloneOfAPatternPlacesItsChanges) {
    clock_song s;
    int a = zarnow_new_pattern(4096, 8, 0, 0, s.e);
    s.tempo_cell(a, 4095, 7, 140);
    for (int i = 1; i <= 2000; i++) zarnow_clone_pattern(a, i * 4096, 0, s.e);
    song_clock_build(&s.clock, s.e);
    // Lines 0..4094 at 5292 frames, then 140 bpm: 4725 frames a line.
    double seconds = 0;
    EXPECT_LT(seconds_taken([&] { seconds = song_clock_seconds(&s.clock, 4096 * 3); }), kLinearWorkSeconds);
    EXPECT_NEAR(seconds, (4095.0 * 5292 + (4096 * 3 - 4095) * 4725.0) / kRate, 1e-9);
}

TEST(SongClock, AChangeOfTheSongIsTakenAtTheNextBuild) {
    clock_song s;
    int a = zarnow_new_pattern(16, 1, 0, 0, s.e);
    song_clock_build(&s.clock, s.e);
    EXPECT_NEAR(song_clock_seconds(&s.clock, 4), 4 * 5292 / kRate, 1e-12);
    s.tempo_cell(a, 0, 0, 150);
    EXPECT_NEAR(song_clock_seconds(&s.clock, 4), 4 * 5292 / kRate, 1e-12) << "the answer kept for line 4";
    song_clock_build(&s.clock, s.e);
    EXPECT_NEAR(song_clock_seconds(&s.clock, 4), 4 * 4410 / kRate, 1e-12);
}
