// SPDX-License-Identifier: MIT
// Arranging arithmetic: beats and bars from the song's speed, snapping, the
// free place a new pattern takes, the span a clone of the selection skips,
// and the numbers a dialog takes from what was typed.
#include <cstdint>

#include "base/mem.h"
#include "studio/arrange.h"
#include "studio/dialog_values.h"
#include "studio_fixture.h"

namespace {

TEST(Arrange, BeatsAndBarsFollowTheSpeed) {
    struct {
        int speed;
        int32_t beat, bar;
    } cases[] = {
        {6, 4, 16},   // 24 ticks a beat / 6 = 4 lines; a bar is 4 beats
        {3, 8, 32},   // 24 / 3
        {12, 2, 8},   // 24 / 12
        {5, 4, 16},   // 5 does not divide 24: four lines a beat
        {0, 4, 16},
    };
    test_document t;
    for (const auto& c : cases) {
        t.doc.song->speed = c.speed;
        int32_t beat = 0, bar = 0;
        beat_lines(t.doc.song, &beat, &bar);
        EXPECT_EQ(beat, c.beat) << c.speed;
        EXPECT_EQ(bar, c.bar) << c.speed;
        EXPECT_EQ(snap_unit(t.doc.song, SNAP_LINES), 1);
        EXPECT_EQ(snap_unit(t.doc.song, SNAP_BEATS), c.beat);
        EXPECT_EQ(snap_unit(t.doc.song, SNAP_BARS), c.bar);
    }
}

TEST(Arrange, SnappingRoundsToTheUnitAndNeverBeforeLineZero) {
    struct {
        int64_t line;
        int32_t unit, nearest, down;
    } cases[] = {
        {17, 4, 16, 16},   // (17 + 2) / 4 * 4 = 16; 17 / 4 * 4 = 16
        {18, 4, 20, 16},   // (18 + 2) / 4 * 4 = 20: a half goes up
        {31, 4, 32, 28},
        {23, 16, 16, 16},  // (23 + 8) / 16 * 16 = 16
        {24, 16, 32, 16},  // (24 + 8) / 16 * 16 = 32
        {7, 1, 7, 7},      // lines: as they are
        {-3, 4, 0, 0},
        {-3, 1, 0, 0},
        {int64_t(INT32_MAX) + 10, 4, INT32_MAX, INT32_MAX},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(snap_nearest(c.line, c.unit), c.nearest) << c.line << " by " << c.unit;
        EXPECT_EQ(snap_down(c.line, c.unit), c.down) << c.line << " by " << c.unit;
    }
}

// Patterns A (lines 0..15, y 0..31), B (lines 8..23, y 40..71) and C
// (lines 64..79, y 0..31), each of the engine's height 32.
struct three_patterns {
    test_document t;
    zarnow_engine* e = t.doc.song;
    three_patterns() {
        zarnow_new_pattern(16, 1, 0, 0, e);
        zarnow_new_pattern(16, 1, 8, 40, e);
        zarnow_new_pattern(16, 1, 64, 0, e);
    }
};

TEST(Arrange, ANewPatternTakesTheFirstFreePlaceDownFromTheTop) {
    three_patterns song;
    ASSERT_EQ(song.e->patterns[0]->ysize, ARRANGE_PATTERN_UNITS);
    struct {
        int32_t x, lines, y;
        const char* why;
    } cases[] = {
        {4, 8, 72, "lines 4..11 meet A and B: 0 is A's, 32..63 meets B (40..71), B's bottom 40 + 32 = 72 is free"},
        {0, 8, 32, "lines 0..7 meet A only: below it, 0 + 32"},
        {16, 4, 0, "lines 16..19 meet B only, which leaves 0..31 free"},
        {24, 40, 0, "lines 24..63 end before C's line 64 and after B's last, 23: 0 is free"},
        {60, 8, 32, "lines 60..67 meet C: below it"},
        {100, 16, 0, "past every pattern"},
    };
    for (const auto& c : cases) EXPECT_EQ(arrange_free_y(song.e, c.x, c.lines), c.y) << c.why;
    // Without memory to sort the patterns by: below every pattern in those
    // lines (B's bottom 72 for lines 16..19), never on one.
    mem_fail_allocations(1, 1);
    EXPECT_EQ(arrange_free_y(song.e, 16, 4), 72);
    mem_fail_allocations(0, 0);
}

TEST(Arrange, TheSelectionSpansFromItsFirstLineToItsLastEnd) {
    three_patterns song;
    EXPECT_EQ(arrange_selection_span(song.e), 0) << "nothing selected";
    song.e->pattern_infos[0].flags |= ZARNOW_INFO_SELECTED;
    EXPECT_EQ(arrange_selection_span(song.e), 16) << "A alone: its 16 lines";
    song.e->pattern_infos[1].flags |= ZARNOW_INFO_SELECTED;
    EXPECT_EQ(arrange_selection_span(song.e), 24) << "A and B: from 0 to B's end 8 + 16";
    song.e->pattern_infos[0].flags &= ~ZARNOW_INFO_SELECTED;
    song.e->pattern_infos[2].flags |= ZARNOW_INFO_SELECTED;
    EXPECT_EQ(arrange_selection_span(song.e), 72) << "B and C: from 8 to 64 + 16 = 80";
}

TEST(DialogValues, WholeNumbersInTheirRangeOnly) {
    struct {
        const char* text;
        int ok;
        int32_t value;
    } cases[] = {
        {"140", 1, 140}, {" 140 ", 1, 140}, {"32", 1, 32},   {"255", 1, 255}, {"31", 0, 0},
        {"256", 0, 0},   {"", 0, 0},        {"  ", 0, 0},    {"12a", 0, 0},   {"-5", 0, 0},
        {"1 2", 0, 0},   {"+7", 0, 0},      {"99999999999999999999", 0, 0},
    };
    for (const auto& c : cases) {
        int32_t value = -1;
        EXPECT_EQ(dialog_number(c.text, 32, 255, &value), c.ok ? 0 : 1) << '"' << c.text << '"';
        EXPECT_EQ(value, c.ok ? c.value : -1) << '"' << c.text << '"';
    }
    int32_t value = -1;
    EXPECT_EQ(dialog_number(nullptr, 0, 10, &value), 1);
}

}  // namespace
