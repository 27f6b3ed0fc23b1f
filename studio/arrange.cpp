// SPDX-License-Identifier: MIT
// Arranging arithmetic: beats, bars, snapping and free places.
#include "studio/arrange.h"

#include <algorithm>

#include "base/mem.h"

namespace {

constexpr const char* kTag = "arrange_free_y";

// A pattern's extent down the timeline: y top .. bottom - 1.
struct span {
    int64_t top, bottom;
};

constexpr const char* kSnapNames[] = {"line", "beat", "bar"};
static_assert(sizeof kSnapNames / sizeof kSnapNames[0] == SNAP_MODES);

int32_t clamp_line(int64_t line) {
    return static_cast<int32_t>(line < 0 ? 0 : line > INT32_MAX ? INT32_MAX : line);
}

}  // namespace

void beat_lines(const zarnow_engine* e, int32_t* beat, int32_t* bar) {
    int speed = e->speed;
    *beat = speed > 0 && 24 % speed == 0 ? 24 / speed : 4;
    *bar = *beat * 4;
}

const char* snap_name(snap_mode mode) { return kSnapNames[mode]; }

int32_t snap_unit(const zarnow_engine* e, snap_mode mode) {
    int32_t beat, bar;
    beat_lines(e, &beat, &bar);
    return mode == SNAP_BARS ? bar : mode == SNAP_BEATS ? beat : 1;
}

int32_t snap_nearest(int64_t line, int32_t unit) {
    if (unit <= 1) return clamp_line(line);
    if (line < 0) return 0;
    return clamp_line((line + unit / 2) / unit * unit);
}

int32_t snap_down(int64_t line, int32_t unit) {
    if (unit <= 1 || line < 0) return clamp_line(line);
    return clamp_line(line / unit * unit);
}

int32_t arrange_free_y(const zarnow_engine* e, int32_t x, int32_t lines) {
    // The patterns in those lines as spans of y, in order of their tops: the
    // first gap of the height wanted below the spans seen so far is the place.
    // Without memory for the spans, the place below all of them.
    const int64_t first = x, end = static_cast<int64_t>(x) + lines;
    auto* spans = static_cast<span*>(mem_new(0, (e->patterns_num + 1) * static_cast<int32_t>(sizeof(span)), kTag));
    int32_t count = 0;
    int64_t lowest = 0;
    for (int s = 0; s < e->patterns_num; s++) {
        const zarnow_pattern* p = e->patterns[s];
        if (!p) continue;
        const zarnow_pattern_info& info = e->pattern_infos[s];
        if (info.x >= end || static_cast<int64_t>(info.x) + p->lines <= first) continue;
        const span sp{info.y, static_cast<int64_t>(info.y) + p->ysize};
        if (sp.bottom > lowest) lowest = sp.bottom;
        if (spans) spans[count++] = sp;
    }
    int64_t y = spans ? 0 : lowest;
    if (spans) {
        std::sort(spans, spans + count, [](const span& a, const span& b) { return a.top < b.top; });
        for (int32_t i = 0; i < count && spans[i].top < y + ARRANGE_PATTERN_UNITS; i++)
            if (spans[i].bottom > y) y = spans[i].bottom;
        mem_free(spans);
    }
    return static_cast<int32_t>(y > INT32_MAX / 2 ? INT32_MAX / 2 : y);
}

int32_t arrange_selection_span(const zarnow_engine* e) {
    int64_t first = INT64_MAX, end = INT64_MIN;
    for (int s = 0; s < e->patterns_num; s++) {
        const zarnow_pattern* p = e->patterns[s];
        if (!p || !(e->pattern_infos[s].flags & ZARNOW_INFO_SELECTED)) continue;
        const int64_t x = e->pattern_infos[s].x;
        if (x < first) first = x;
        if (x + p->lines > end) end = x + p->lines;
    }
    return first > end ? 0 : clamp_line(end - first);
}
