// Arranging arithmetic: beats, bars, snapping and free places.
#include "studio/arrange.h"

namespace {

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
    const int64_t first = x, end = static_cast<int64_t>(x) + lines;
    auto fits = [&](int64_t y) {
        for (int s = 0; s < e->patterns_num; s++) {
            const zarnow_pattern* p = e->patterns[s];
            if (!p) continue;
            const zarnow_pattern_info& info = e->pattern_infos[s];
            if (info.x >= end || static_cast<int64_t>(info.x) + p->lines <= first) continue;
            if (info.y < y + ARRANGE_PATTERN_UNITS && static_cast<int64_t>(info.y) + p->ysize > y) return false;
        }
        return true;
    };
    int64_t best = fits(0) ? 0 : INT32_MAX;
    for (int s = 0; s < e->patterns_num && best > 0; s++) {
        const zarnow_pattern* p = e->patterns[s];
        if (!p) continue;
        const zarnow_pattern_info& info = e->pattern_infos[s];
        const int64_t bottom = static_cast<int64_t>(info.y) + p->ysize;
        if (bottom < 0 || bottom >= best || info.x >= end || static_cast<int64_t>(info.x) + p->lines <= first) continue;
        if (fits(bottom)) best = bottom;
    }
    return static_cast<int32_t>(best);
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
