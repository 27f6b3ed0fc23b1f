// The song clock: a line lasts speed ticks of 60 / (bpm x 24) seconds, from
// the song's tempo and the tempo effects on the lines, clones included; on a
// line the change playback meets last holds.
#include <gtest/gtest.h>

#include "base/mem.h"
#include "song/zarnow.h"
#include "studio/song_clock.h"

namespace {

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
    // bpm 125, speed 6: a line is 6 x 60 / (125 x 24) = 0.12 s.
    ASSERT_EQ(song_clock_build(&s.clock, s.e), 0);
    EXPECT_DOUBLE_EQ(song_clock_seconds(&s.clock, 0), 0);
    EXPECT_NEAR(song_clock_seconds(&s.clock, 10), 1.2, 1e-12);
    // From line 8 bpm 150: 0.1 s a line; from line 12 speed 3: 0.05 s.
    s.tempo_cell(a, 8, 1, 150);
    s.tempo_cell(a, 12, 0, 3);
    ASSERT_EQ(song_clock_build(&s.clock, s.e), 0);
    EXPECT_NEAR(song_clock_seconds(&s.clock, 8), 0.96, 1e-12);        // 8 x 0.12
    EXPECT_NEAR(song_clock_seconds(&s.clock, 12), 1.36, 1e-12);       // + 4 x 0.1
    EXPECT_NEAR(song_clock_seconds(&s.clock, 20), 1.36 + 0.4, 1e-12);  // + 8 x 0.05
    // Speeds 0 and 1 are both 1.
    s.tempo_cell(a, 12, 0, 0);
    ASSERT_EQ(song_clock_build(&s.clock, s.e), 0);
    EXPECT_NEAR(song_clock_seconds(&s.clock, 13), 1.36 + 1 * 60.0 / (150 * 24), 1e-12);
}

TEST(SongClock, ClonesPlaceTheirParentsTempoAtTheirOwnLines) {
    clock_song s;
    int a = zarnow_new_pattern(4, 1, 0, 0, s.e);
    s.tempo_cell(a, 2, 0, 250);  // line 2: bpm 250, a line 0.06 s
    s.tempo_cell(a, 3, 0, 125);  // line 3: back to 0.12 s
    zarnow_clone_pattern(a, 100, 0, s.e);
    ASSERT_EQ(song_clock_build(&s.clock, s.e), 0);
    // Lines 0..1 at 0.12, 2 at 0.06, 3..101 at 0.12, 102 at 0.06.
    EXPECT_NEAR(song_clock_seconds(&s.clock, 102), 2 * 0.12 + 0.06 + 99 * 0.12, 1e-9);
    EXPECT_NEAR(song_clock_seconds(&s.clock, 104), 2 * 0.12 + 0.06 + 99 * 0.12 + 0.06 + 0.12, 1e-9);
}

TEST(SongClock, OnALineTheLastChangeInPlayOrderWins) {
    // Playback meets the patterns on a line by x, then length, then slot,
    // and their tracks in order; the last tempo it meets holds.
    struct order_case {
        const char* what;
        int32_t first_x, first_lines;    // slot 0: bpm 100 on timeline line 8
        int32_t second_x, second_lines;  // slot 1: bpm 200 on timeline line 8
        int32_t bpm;                     // the tempo from line 8 on
    };
    const order_case cases[] = {
        {"slot 1 starts later", 0, 16, 4, 16, 200},
        {"slot 1 starts earlier", 4, 16, 0, 16, 100},
        {"same start, slot 0 longer", 0, 32, 0, 16, 100},
        {"same start and length: slot order", 0, 16, 0, 16, 200},
    };
    for (const order_case& c : cases) {
        SCOPED_TRACE(c.what);
        clock_song s;
        int a = zarnow_new_pattern(c.first_lines, 1, c.first_x, 0, s.e);
        int b = zarnow_new_pattern(c.second_lines, 1, c.second_x, 40, s.e);
        s.tempo_cell(a, 8 - c.first_x, 0, 100);
        s.tempo_cell(b, 8 - c.second_x, 0, 200);
        ASSERT_EQ(song_clock_build(&s.clock, s.e), 0);
        // 8 lines at 0.12 s, then 6 x 60 / (bpm x 24) s a line.
        EXPECT_NEAR(song_clock_seconds(&s.clock, 10), 8 * 0.12 + 2 * 6 * 60.0 / (c.bpm * 24), 1e-12);
    }
}

TEST(SongClock, EveryCloneOfAPatternPlacesItsChanges) {
    clock_song s;
    int a = zarnow_new_pattern(4096, 8, 0, 0, s.e);
    s.tempo_cell(a, 4095, 7, 140);
    for (int i = 1; i <= 2000; i++) zarnow_clone_pattern(a, i * 4096, 0, s.e);
    ASSERT_EQ(song_clock_build(&s.clock, s.e), 0);
    EXPECT_EQ(s.clock.count, 2002) << "line 0, and one change per slot";
    // Lines 0..4094 at 0.12 s, then 140 bpm: 6 x 60 / (140 x 24) s a line.
    EXPECT_NEAR(song_clock_seconds(&s.clock, 4096 * 3), 4095 * 0.12 + (4096 * 3 - 4095) * 6 * 60.0 / (140 * 24), 1e-6);
}
