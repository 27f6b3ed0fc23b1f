// SPDX-License-Identifier: MIT
// Arranging patterns on the timeline: the beat and bar the song's speed
// gives, snapping positions to them, and where a new pattern or a clone of
// the selection goes. Plain arithmetic on the song, so that the timeline
// view's gestures and keys all place patterns by the same rules.
#pragma once
#include <cstdint>

#include "song/zarnow.h"

// Lines per beat and per bar: a beat is 24 ticks, a bar four beats; a speed
// that does not divide 24 counts four lines a beat.
void beat_lines(const zarnow_engine* e, int32_t* beat, int32_t* bar);

enum snap_mode { SNAP_LINES, SNAP_BEATS, SNAP_BARS, SNAP_MODES };

// "line", "beat" or "bar": what a position snaps to.
const char* snap_name(snap_mode mode);
// The lines a position snaps to in the song (1 for SNAP_LINES).
int32_t snap_unit(const zarnow_engine* e, snap_mode mode);
// line rounded to the nearest multiple of unit (halves up), at least 0.
int32_t snap_nearest(int64_t line, int32_t unit);
// line rounded down to a multiple of unit, at least 0.
int32_t snap_down(int64_t line, int32_t unit);

// Timeline units between two rows of patterns a vertical drag snaps to.
constexpr int32_t ARRANGE_ROW_UNITS = 16;
// The display height the engine gives a new pattern.
constexpr int32_t ARRANGE_PATTERN_UNITS = 32;

// The smallest y >= 0 where a pattern of the engine's new height covering
// lines x .. x + lines - 1 overlaps no pattern: 0 or the bottom of a pattern
// in those lines.
int32_t arrange_free_y(const zarnow_engine* e, int32_t x, int32_t lines);
// The lines the selected patterns span, from the first one's x to the last
// one's end (0 without a selection): a clone of the selection that far on
// follows it without a gap.
int32_t arrange_selection_span(const zarnow_engine* e);
