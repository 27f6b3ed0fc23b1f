// SPDX-License-Identifier: MIT
// The timeline view. Its window holds the ruler along the top, the pattern
// area below it, and two scroll bars (children laid out by controllers) on
// the right and bottom edges. Horizontal positions are lines times the zoom
// (pixels per 16 lines, from a table); vertical ones the patterns' stored
// display units, one pixel each. The song's extent is taken again whenever
// the document counts a new change, so a frame only walks the slots to draw
// the boxes in view, and allocates nothing.
//
// Arranging: a press on a pattern selects it (a selected one keeps the
// selection, so that a group moves together) and dragging moves the
// selection, with Ctrl held clones it, and from the box's right edge
// resizes the pattern; the view draws where the boxes would land and makes
// one document command when the button is let go. Positions snap to lines,
// beats or bars of the song, and a vertical drag to rows of 16 units.
#include "studio/timeline_view.h"

#include <cstdio>

#include "base/clock.h"
#include "studio/arrange.h"
#include "studio/commands.h"
#include "studio/document.h"
#include "studio/layout.h"
#include "studio/palette.h"
#include "studio/studio.h"
#include "studio/transport.h"
#include "studio/view_draw.h"
#include "wm/controllers.h"
#include "wm/draw.h"
#include "wm/widgets.h"

namespace {

// Pixels per 16 lines: an eighth of a pixel per line up to 32 pixels.
constexpr int kZooms[] = {2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 128, 192, 256, 384, 512};
constexpr int kZoomCount = sizeof kZooms / sizeof kZooms[0];
constexpr int kRulerHeight = 22;
// A bar label needs this much room; below it labels are thinned out.
constexpr int kLabelSpacing = 34;
// Lines shown past the end of the song, so that it can be scrolled clear.
constexpr int32_t kSlackLines = 64;
constexpr int kSlackPixels = 32;
// Following the play position: it is put this far from the left edge.
constexpr int kFollowMargin = 24;

// A box's right edge takes a press this many pixels wide (inside the box).
constexpr int kEdgeGrip = 5;
// The pointer moves this far before a press on a pattern becomes a drag.
constexpr int kDragStart = 3;

enum drag_kind { DRAG_NONE, DRAG_PAN, DRAG_BAND, DRAG_RULER, DRAG_MOVE, DRAG_CLONE, DRAG_RESIZE };

struct timeline_state {
    document* doc;
    transport* tr;
    window* hbar;
    window* vbar;
    int zoom;            // index into kZooms
    int32_t first_line;  // at the pattern area's left edge
    int32_t top;         // display y at the pattern area's top edge
    int fit_pending;     // fit the song at the next draw, when the size is known
    // The song's extent, as of the document's edit count `extent_edits`.
    uint32_t extent_edits;
    int extent_known;
    int32_t song_lines;
    int32_t min_y, max_y;
    // A drag in progress: its kind, where it started (window pixels) and
    // what was in view then, and where the pointer is now.
    drag_kind drag;
    int drag_x, drag_y;
    int32_t drag_first_line, drag_top, drag_line;
    int drag_now_x, drag_now_y;
    int drag_mods;
    // Arranging: what positions snap to; the pattern pressed last, whose
    // size (as it is now) a new pattern takes; while patterns are dragged,
    // the one pressed and where the drag would leave the selection (dx, dy)
    // or the pressed pattern's lines (resize).
    snap_mode snap;
    int model_slot;
    int drag_slot;
    int drag_started;         // the pointer went far enough to count as a drag
    int drag_keeps_selection; // pressed on a selected pattern: a click without a drag selects it alone
    int32_t drag_dx, drag_dy, drag_lines;
};

timeline_state* state_of(window* win) {
    return win && win->win_handler == timeline_view_handler ? static_cast<timeline_state*>(win->data) : nullptr;
}

int px16(const timeline_state* s) { return kZooms[s->zoom]; }

// The pattern area: below the ruler, left of the vertical bar, above the
// horizontal one.
struct area {
    int x, y, w, h;
};

area pattern_space(window* win, window_manager* wm) {
    int bs = wm->scroll_button_size;
    area a{0, kRulerHeight, win->xsize - bs, win->ysize - kRulerHeight - bs};
    if (a.w < 0) a.w = 0;
    if (a.h < 0) a.h = 0;
    return a;
}

int64_t line_x(const timeline_state* s, int64_t line) { return (line - s->first_line) * px16(s) / 16; }

int32_t x_line(const timeline_state* s, int x) {
    int64_t offset = static_cast<int64_t>(x) * 16;
    int64_t lines = offset >= 0 ? offset / px16(s) : -((-offset + px16(s) - 1) / px16(s));
    int64_t line = s->first_line + lines;
    return static_cast<int32_t>(line < INT32_MIN ? INT32_MIN : line > INT32_MAX ? INT32_MAX : line);
}

int32_t visible_lines(const timeline_state* s, const area& a) {
    int64_t n = static_cast<int64_t>(a.w) * 16 / px16(s);
    return static_cast<int32_t>(n < 1 ? 1 : n > INT32_MAX ? INT32_MAX : n);
}

void update_extent(timeline_state* s) {
    if (s->extent_known && s->extent_edits == s->doc->edits) return;
    const zarnow_engine* e = s->doc->song;
    int64_t min_y = 0, max_y = 0;
    for (int i = 0; i < e->patterns_num; i++) {
        if (!e->patterns[i]) continue;
        int64_t y = e->pattern_infos[i].y;
        if (y < min_y) min_y = y;
        if (y + e->patterns[i]->ysize > max_y) max_y = y + e->patterns[i]->ysize;
    }
    s->song_lines = document_song_lines(s->doc);
    s->min_y = static_cast<int32_t>(min_y < INT32_MIN / 2 ? INT32_MIN / 2 : min_y);
    s->max_y = static_cast<int32_t>(max_y > INT32_MAX / 2 ? INT32_MAX / 2 : max_y);
    s->extent_edits = s->doc->edits;
    s->extent_known = 1;
}

int32_t clamp32(int64_t v, int64_t lo, int64_t hi) {
    if (hi < lo) hi = lo;
    return static_cast<int32_t>(v < lo ? lo : v > hi ? hi : v);
}

// Keeps the view inside the song (with some room past its end).
void clamp_scroll(timeline_state* s, const area& a) {
    update_extent(s);
    int64_t last_first = static_cast<int64_t>(s->song_lines) + kSlackLines - visible_lines(s, a);
    s->first_line = clamp32(s->first_line, 0, last_first);
    s->top = clamp32(s->top, s->min_y, static_cast<int64_t>(s->max_y) + kSlackPixels - a.h);
}

void fit(timeline_state* s, const area& a) {
    update_extent(s);
    int64_t lines = static_cast<int64_t>(s->song_lines) + 16;
    s->zoom = 0;
    for (int z = kZoomCount - 1; z >= 0; z--)
        if (lines * kZooms[z] / 16 <= a.w) {
            s->zoom = z;
            break;
        }
    s->first_line = 0;
    s->top = s->min_y;
    clamp_scroll(s, a);
}

// Zooms one step in or out keeping `line` at window position x.
void zoom_at(timeline_state* s, const area& a, int step, int32_t line, int x) {
    int z = s->zoom + step;
    if (z < 0 || z >= kZoomCount) return;
    s->zoom = z;
    s->first_line = clamp32(static_cast<int64_t>(line) - static_cast<int64_t>(x) * 16 / px16(s), INT32_MIN, INT32_MAX);
    clamp_scroll(s, a);
}

void update_bars(timeline_state* s, const area& a) {
    int32_t vis = visible_lines(s, a);
    int64_t h_max = static_cast<int64_t>(s->song_lines) + kSlackLines - vis;
    scrollbar_set_values(s->hbar, s->first_line, clamp32(h_max, 0, INT32_MAX), vis, vis / 8 > 0 ? vis / 8 : 1);
    int64_t v_max = static_cast<int64_t>(s->max_y) + kSlackPixels - a.h - s->min_y;
    scrollbar_set_values(s->vbar, s->top - s->min_y, clamp32(v_max, 0, INT32_MAX), a.h, 16);
}

int scroll_action(void* action_data, window* bar, window_manager* wm) {
    timeline_state* s = state_of(static_cast<window*>(action_data));
    if (!s) return 0;
    if (bar == s->hbar) s->first_line = scrollbar_get_value(bar);
    else s->top = s->min_y + scrollbar_get_value(bar);
    clamp_scroll(s, pattern_space(static_cast<window*>(action_data), wm));
    return 1;
}

window* make_bar(window* win, int vertical, window_manager* wm) {
    g_scrollbar_options = {vertical, 1};
    int bs = wm->scroll_button_size;
    window* bar = new_window(vertical ? "timeline vertical" : "timeline horizontal", 0, 0, bs, bs, palette::kRuler, win,
                             scrollbar_handler, wm);
    if (!bar) return nullptr;
    set_window_action(bar, scroll_action, win);
    if (vertical) {
        set_window_controller(bar, WCTL_X, wm, WCTL_FROM_END, bs, WCTL_END);
        set_window_controller(bar, WCTL_X2, wm, WCTL_PERCENT, 100, WCTL_END);
        set_window_controller(bar, WCTL_Y, wm, kRulerHeight, WCTL_END);
        set_window_controller(bar, WCTL_Y2, wm, WCTL_FROM_END, bs, WCTL_END);
    } else {
        set_window_controller(bar, WCTL_X, wm, 0, WCTL_END);
        set_window_controller(bar, WCTL_X2, wm, WCTL_FROM_END, bs, WCTL_END);
        set_window_controller(bar, WCTL_Y, wm, WCTL_FROM_END, bs, WCTL_END);
        set_window_controller(bar, WCTL_Y2, wm, WCTL_PERCENT, 100, WCTL_END);
    }
    return bar;
}

// --- drawing -----------------------------------------------------------

// Bars between two ruler labels: doubled until labels stand apart.
int64_t label_bars(const timeline_state* s, int32_t bar) {
    int64_t bar_px = static_cast<int64_t>(bar) * px16(s) / 16;
    int64_t every = 1;
    while (bar_px * every < kLabelSpacing && every < (int64_t(1) << 40)) every *= 2;
    return every;
}

// Groups of bars between labels shaded in turn, a line at each label, and
// bar and beat lines where they stand apart.
void draw_grid(timeline_state* s, const area& a, window_manager* wm) {
    int32_t beat, bar;
    beat_lines(s->doc->song, &beat, &bar);
    const int64_t every = label_bars(s, bar), group = every * bar;
    const int32_t first = x_line(s, 0), last = x_line(s, a.w) + 1;
    const int64_t group_px = group * px16(s) / 16, bar_px = static_cast<int64_t>(bar) * px16(s) / 16;
    const bool bars = every > 1 ? bar_px >= 8 : false, beats = static_cast<int64_t>(beat) * px16(s) / 16 >= 8;
    for (int64_t g = first >= 0 ? first / group : first / group - 1; g * group <= last; g++) {
        int x = view_clamp(line_x(s, g * group));
        if (g % 2) wbd_fill_rect(x, a.y, view_clamp(group_px), a.h, palette::kViewAlt, wm);
        wbd_fill_rect(x, a.y, 1, a.h, palette::kGridBar, wm);
        for (int64_t b = 0; b < every; b++) {
            int64_t line = g * group + b * bar;
            if (b > 0 && bars) wbd_fill_rect(view_clamp(line_x(s, line)), a.y, 1, a.h, palette::kGridBeat, wm);
            for (int k = 1; beats && k < 4; k++)
                view_fill(view_clamp(line_x(s, line + k * beat)), a.y, 1, a.h, palette::kGridBeat, 120, wm);
        }
    }
}

// The snap setting's text at the ruler's right end, and where it starts.
int snap_text(const timeline_state* s, window* win, char* text, size_t size, window_manager* wm) {
    std::snprintf(text, size, "snap: %s", snap_name(s->snap));
    return win->xsize - wbd_text_width(text, wm) - 6;
}

// The ruler's ticks and marked lines, or (labels) its bar numbers and the
// snap setting, which stands clear of them.
void draw_ruler(timeline_state* s, window* win, bool labels, window_manager* wm) {
    int32_t beat, bar;
    beat_lines(s->doc->song, &beat, &bar);
    const int64_t every = label_bars(s, bar);
    int32_t first = x_line(s, 0), last = x_line(s, win->xsize) + 1;
    int64_t start = first >= 0 ? first / (bar * every) : first / (bar * every) - 1;
    if (labels) {
        char snap[32];
        const int snap_x = snap_text(s, win, snap, sizeof snap, wm);
        for (int64_t b = start * every; b * bar <= last; b += every) {
            char label[24];
            std::snprintf(label, sizeof label, "%lld", static_cast<long long>(b + 1));
            const int x = view_clamp(line_x(s, b * bar)) + 3;
            if (x + wbd_text_width(label, wm) + 6 < snap_x) view_text(label, x, 2, palette::kRulerText, wm);
        }
        view_text(snap, snap_x, 2, palette::kTextDim, wm);
        return;
    }
    wbd_fill_rect(0, 0, win->xsize, kRulerHeight, palette::kRuler, wm);
    const document_marks& m = s->doc->marks;
    if (m.loop_end > m.loop_first) {
        int x1 = view_clamp(line_x(s, m.loop_first)), x2 = view_clamp(line_x(s, m.loop_end));
        view_fill(x1, kRulerHeight - 7, x2 - x1, 6, palette::kLoop, s->tr->loop ? 255 : 110, wm);
    }
    for (int64_t b = start * every; b * bar <= last; b += every)
        wbd_fill_rect(view_clamp(line_x(s, b * bar)), 2, 1, kRulerHeight - 4, palette::kRulerText, wm);
    // Line ticks when lines stand apart.
    if (px16(s) >= 96)
        for (int32_t l = first; l <= last; l++) {
            int x = view_clamp(line_x(s, l));
            int h = l % bar == 0 ? 0 : l % beat == 0 ? 6 : 3;
            if (h) wbd_fill_rect(x, kRulerHeight - h, 1, h, palette::kTextDim, wm);
        }
    char snap[32];
    const int snap_x = snap_text(s, win, snap, sizeof snap, wm) - 4;
    wbd_fill_rect(snap_x, 0, win->xsize - snap_x, kRulerHeight - 1, palette::kRuler, wm);
    wbd_fill_rect(0, kRulerHeight - 1, win->xsize, 1, palette::kGridBar, wm);
}

// Calls use(slot, x, y, w, h) for every pattern in view, with its box in
// window pixels (at least 2 x 2).
template <class Use>
void for_each_box(timeline_state* s, const area& a, Use use) {
    const zarnow_engine* e = s->doc->song;
    const int32_t first = x_line(s, 0), last = x_line(s, a.w) + 1;
    const int64_t top = s->top, bottom = static_cast<int64_t>(s->top) + a.h;
    for (int slot = 0; slot < e->patterns_num; slot++) {
        const zarnow_pattern* p = e->patterns[slot];
        if (!p) continue;
        const zarnow_pattern_info& info = e->pattern_infos[slot];
        int64_t x = info.x, end = x + p->lines, y = info.y;
        if (end <= first || x > last || y + p->ysize <= top || y >= bottom) continue;
        int x1 = view_clamp(line_x(s, x)), x2 = view_clamp(line_x(s, end));
        use(slot, x1, view_clamp(a.y + (y - top)), x2 - x1 < 2 ? 2 : x2 - x1, p->ysize > 2 ? p->ysize : 2);
    }
}

// A box: its edge (two pixels wide when selected) around its fill, and its
// tracks as faint bands.
void draw_box(timeline_state* s, int slot, int x, int y, int w, int h, window_manager* wm) {
    const zarnow_engine* e = s->doc->song;
    const zarnow_pattern* p = e->patterns[slot];
    const zarnow_pattern_info& info = e->pattern_infos[slot];
    bool clone = (info.flags & ZARNOW_INFO_CLONE) != 0;
    bool selected = (info.flags & ZARNOW_INFO_SELECTED) != 0;
    wm_color fill = clone ? palette::kClone : palette::kPattern;
    wm_color edge = selected ? palette::kSelected : clone ? palette::kCloneEdge : palette::kPatternEdge;
    if (selected) fill = blend_color(fill, palette::kSelected, 70);
    int border = selected && w > 6 && h > 6 ? 2 : 1;
    view_box(x, y, w, h, border, fill, edge, wm);
    if (p->channels > 1 && h / p->channels >= 3)
        for (int t = 1; t < p->channels; t++)
            view_fill(x + border, y + static_cast<int>(static_cast<int64_t>(h) * t / p->channels), w - 2 * border, 1,
                      palette::kTrackLine, 70, wm);
}

// A box's label: its slot (for a clone also the slot whose cells it shares)
// and the pattern's name; where the box is too narrow, the name goes first.
void draw_label(timeline_state* s, int slot, int x, int y, int w, int h, window_manager* wm) {
    const zarnow_pattern_info& info = s->doc->song->pattern_infos[slot];
    const char* name = s->doc->song->patterns[slot]->name;
    char label[24 + ZARNOW_PATTERN_NAME_SIZE];
    if (info.flags & ZARNOW_INFO_CLONE) std::snprintf(label, sizeof label, "%d = %d %s", slot, info.parent, name);
    else std::snprintf(label, sizeof label, "%d %s", slot, name);
    int fh = wbd_font_height(wm);
    if (h < fh + 2) return;
    const char* shown = w >= wbd_text_width(label, wm) + 6 ? label : name[0] && w >= wbd_text_width(name, wm) + 6 ? name : nullptr;
    if (!shown) {
        // The number alone, when even that fits.
        char number[16];
        std::snprintf(number, sizeof number, "%d", slot);
        if (w >= wbd_text_width(number, wm) + 6) view_text(number, x + 4, y + (h - fh) / 2, palette::kText, wm);
        return;
    }
    view_text(shown, x + 4, y + (h - fh) / 2, palette::kText, wm);
}

void draw_marks(timeline_state* s, const area& a, window_manager* wm) {
    const document_marks& m = s->doc->marks;
    if (s->tr->loop && m.loop_end > m.loop_first) {
        int x1 = view_clamp(line_x(s, m.loop_first)), x2 = view_clamp(line_x(s, m.loop_end));
        view_fill(x1, a.y, x2 - x1, a.h, palette::kLoop, 28, wm);
        wbd_fill_rect(x1, a.y, 1, a.h, palette::kLoop, wm);
        wbd_fill_rect(x2, a.y, 1, a.h, palette::kLoop, wm);
    }
    int cx = view_clamp(line_x(s, m.cursor_line));
    wbd_fill_rect(cx, 0, 1, a.y + a.h, palette::kCursor, wm);
    wbd_fill_rect(cx - 3, 0, 7, 3, palette::kCursor, wm);
    int32_t heard = transport_heard_line(s->doc);
    if (heard >= 0) {
        int px = view_clamp(line_x(s, heard));
        wbd_fill_rect(px, 0, 2, a.y + a.h, palette::kPlay, wm);
    }
    if (s->drag == DRAG_BAND) {
        int x1 = s->drag_x < s->drag_now_x ? s->drag_x : s->drag_now_x;
        int y1 = s->drag_y < s->drag_now_y ? s->drag_y : s->drag_now_y;
        int w = s->drag_x - s->drag_now_x, h = s->drag_y - s->drag_now_y;
        w = w < 0 ? -w : w;
        h = h < 0 ? -h : h;
        view_fill(x1, y1, w, h, palette::kBand, 40, wm);
        view_outline(x1, y1, w + 1, h + 1, palette::kBand, wm);
    }
}

bool occupied(const zarnow_engine* e, int slot) { return slot >= 0 && slot < e->patterns_num && e->patterns[slot]; }

bool dragging_patterns(const timeline_state* s) {
    return (s->drag == DRAG_MOVE || s->drag == DRAG_CLONE || s->drag == DRAG_RESIZE) && s->drag_started &&
           occupied(s->doc->song, s->drag_slot);
}

// Calls use(slot, x, y, w, h) with the window box each dragged pattern would
// have if the button were let go now.
template <class Use>
void for_each_ghost(timeline_state* s, const area& a, Use use) {
    const zarnow_engine* e = s->doc->song;
    auto box = [&](int slot, int64_t x, int64_t y, int64_t lines) {
        const int x1 = view_clamp(line_x(s, x)), x2 = view_clamp(line_x(s, x + lines));
        const int h = e->patterns[slot]->ysize > 2 ? e->patterns[slot]->ysize : 2;
        use(slot, x1, view_clamp(a.y + (y - s->top)), x2 - x1 < 2 ? 2 : x2 - x1, h);
    };
    if (s->drag == DRAG_RESIZE) {
        const zarnow_pattern_info& info = e->pattern_infos[s->drag_slot];
        box(s->drag_slot, info.x, info.y, s->drag_lines);
        return;
    }
    for (int slot = 0; slot < e->patterns_num; slot++)
        if (e->patterns[slot] && (e->pattern_infos[slot].flags & ZARNOW_INFO_SELECTED)) {
            const zarnow_pattern_info& info = e->pattern_infos[slot];
            box(slot, static_cast<int64_t>(info.x) + s->drag_dx, static_cast<int64_t>(info.y) + s->drag_dy,
                e->patterns[slot]->lines);
        }
}

// Where the drag would leave the patterns: outlines, and (texts) the pressed
// pattern's line and length.
void draw_ghosts(timeline_state* s, const area& a, bool texts, window_manager* wm) {
    if (!dragging_patterns(s)) return;
    const zarnow_engine* e = s->doc->song;
    for_each_ghost(s, a, [&](int slot, int x, int y, int w, int h) {
        if (!texts) {
            view_fill(x, y, w, h, palette::kGhost, s->drag == DRAG_CLONE ? 60 : 36, wm);
            view_outline(x, y, w, h, palette::kGhost, wm);
            return;
        }
        if (slot != s->drag_slot) return;
        const zarnow_pattern_info& info = e->pattern_infos[slot];
        char text[64];
        if (s->drag == DRAG_RESIZE) std::snprintf(text, sizeof text, "%d lines", s->drag_lines);
        else
            std::snprintf(text, sizeof text, "%s line %lld", s->drag == DRAG_CLONE ? "clone at" : "to",
                          static_cast<long long>(info.x) + s->drag_dx);
        int fh = wbd_font_height(wm);
        view_text(text, x + 2, y - fh - 2 >= a.y ? y - fh - 2 : y + h + 2, palette::kGhost, wm);
    });
}

void draw(window* win, timeline_state* s, window_manager* wm) {
    area a = pattern_space(win, wm);
    if (s->fit_pending && a.w > 0) {
        fit(s, a);
        s->fit_pending = 0;
    }
    clamp_scroll(s, a);
    update_bars(s, a);
    wbd_lock(win, wm);
    // Everything without a texture first, then the texts in one batch.
    wbd_fill_rect(0, 0, win->xsize, win->ysize, palette::kView, wm);
    if (a.w > 0 && a.h > 0) {
        draw_grid(s, a, wm);
        for_each_box(s, a, [&](int slot, int x, int y, int w, int h) { draw_box(s, slot, x, y, w, h, wm); });
    }
    draw_ruler(s, win, false, wm);
    draw_marks(s, a, wm);
    draw_ghosts(s, a, false, wm);
    wbd_texts_begin(wm);
    if (a.w > 0 && a.h > 0)
        for_each_box(s, a, [&](int slot, int x, int y, int w, int h) { draw_label(s, slot, x, y, w, h, wm); });
    draw_ruler(s, win, true, wm);
    draw_ghosts(s, a, true, wm);
    wbd_texts_end(wm);
    wbd_unlock(wm);
}

// --- input ---------------------------------------------------------------

struct box {
    int x, y, w, h;
};

// The topmost pattern (the last slot drawn) under the window pixel, or -1,
// with its box as for_each_box draws it.
int pattern_at(timeline_state* s, const area& a, int x, int y, box* found_box = nullptr) {
    int found = -1;
    for_each_box(s, a, [&](int slot, int bx, int by, int w, int h) {
        if (x >= bx && x < bx + w && y >= by && y < by + h) {
            found = slot;
            if (found_box) *found_box = box{bx, by, w, h};
        }
    });
    return found;
}

void apply(timeline_state* s, document_command c) { document_apply(s->doc, &c); }

void set_cursor(timeline_state* s, int32_t line) { s->doc->marks.cursor_line = line < 0 ? 0 : line; }

void keep_cursor_in_view(timeline_state* s, const area& a) {
    int32_t vis = visible_lines(s, a);
    int32_t c = s->doc->marks.cursor_line;
    if (c < s->first_line) s->first_line = c;
    else if (static_cast<int64_t>(c) >= static_cast<int64_t>(s->first_line) + vis) s->first_line = c - vis + 1;
    clamp_scroll(s, a);
}

void band_select(timeline_state* s, const area& a) {
    int x1 = s->drag_x < s->drag_now_x ? s->drag_x : s->drag_now_x;
    int x2 = s->drag_x < s->drag_now_x ? s->drag_now_x : s->drag_x;
    int y1 = s->drag_y < s->drag_now_y ? s->drag_y : s->drag_now_y;
    int y2 = s->drag_y < s->drag_now_y ? s->drag_now_y : s->drag_y;
    int64_t top = static_cast<int64_t>(s->top) + (y1 - a.y), bottom = static_cast<int64_t>(s->top) + (y2 - a.y) + 1;
    pattern_selection_mode mode = (s->drag_mods & MOD_SHIFT) ? SELECT_ADD : SELECT_ONLY;
    apply(s, select_rectangle(mode, x_line(s, x1), x_line(s, x2) + 1, clamp32(top, INT32_MIN, INT32_MAX),
                              clamp32(bottom, INT32_MIN, INT32_MAX)));
}

// A press on a pattern: Shift toggles it in the selection; otherwise it is
// selected (alone, unless it was selected already) and a drag may start:
// from the right edge a resize, with Ctrl a clone, else a move.
void press_pattern(timeline_state* s, int slot, const box& b, int x, int mods) {
    const zarnow_engine* e = s->doc->song;
    const zarnow_pattern* p = e->patterns[slot];
    s->model_slot = slot;
    s->drag = DRAG_NONE;
    if (mods & MOD_SHIFT) {
        apply(s, select_patterns(SELECT_TOGGLE, AREA_SLOT, slot));
        return;
    }
    const bool was_selected = (e->pattern_infos[slot].flags & ZARNOW_INFO_SELECTED) != 0;
    s->drag_slot = slot;
    s->drag_started = 0;
    s->drag_dx = s->drag_dy = 0;
    s->drag_lines = p->lines;
    s->drag_keeps_selection = was_selected;
    if (!(mods & MOD_CTRL) && b.w >= 3 * kEdgeGrip && x >= b.x + b.w - kEdgeGrip) {
        apply(s, select_patterns(SELECT_ONLY, AREA_SLOT, slot));
        s->drag = DRAG_RESIZE;
        return;
    }
    if (!was_selected) apply(s, select_patterns(SELECT_ONLY, AREA_SLOT, slot));
    s->drag = (mods & MOD_CTRL) ? DRAG_CLONE : DRAG_MOVE;
}

// Lines nearest to a pointer movement of px pixels since the press, with
// what the view scrolled since.
int64_t lines_moved(const timeline_state* s, int px) {
    const int64_t scaled = static_cast<int64_t>(px) * 16;
    const int64_t half = px16(s) / 2;
    const int64_t lines = scaled >= 0 ? (scaled + half) / px16(s) : -((-scaled + half) / px16(s));
    return lines + (static_cast<int64_t>(s->first_line) - s->drag_first_line);
}

// A drag of patterns that reaches an edge of the pattern area scrolls the
// view on that way, a little with every move of the pointer.
void scroll_at_edges(timeline_state* s, const area& a, int x, int y) {
    constexpr int kEdge = 12;
    const int32_t step = visible_lines(s, a) / 32 + 1;
    if (x >= a.x + a.w - kEdge) s->first_line = clamp32(static_cast<int64_t>(s->first_line) + step, 0, INT32_MAX);
    else if (x < a.x + kEdge) s->first_line = clamp32(static_cast<int64_t>(s->first_line) - step, 0, INT32_MAX);
    if (y >= a.y + a.h - kEdge) s->top = clamp32(static_cast<int64_t>(s->top) + 8, INT32_MIN, INT32_MAX);
    else if (y < a.y + kEdge && y >= a.y) s->top = clamp32(static_cast<int64_t>(s->top) - 8, INT32_MIN, INT32_MAX);
    clamp_scroll(s, a);
}

// The selection's offset for the pointer at (x, y): the pressed pattern's
// new x snapped, rows of ARRANGE_ROW_UNITS while snapping, and no pattern
// before line 0 or above y 0.
void drag_offset(timeline_state* s, int x, int y) {
    const zarnow_engine* e = s->doc->song;
    const zarnow_pattern_info& anchor = e->pattern_infos[s->drag_slot];
    const int32_t unit = snap_unit(e, s->snap);
    int64_t dx = static_cast<int64_t>(snap_nearest(anchor.x + lines_moved(s, x - s->drag_x), unit)) - anchor.x;
    int64_t dy = static_cast<int64_t>(y - s->drag_y) + (static_cast<int64_t>(s->top) - s->drag_top);
    if (s->snap != SNAP_LINES) {
        const int64_t row = ARRANGE_ROW_UNITS;
        dy = dy >= 0 ? (dy + row / 2) / row * row : -((-dy + row / 2) / row * row);
    }
    int64_t min_x = INT32_MAX, min_y = INT32_MAX;
    for (int slot = 0; slot < e->patterns_num; slot++)
        if (e->patterns[slot] && (e->pattern_infos[slot].flags & ZARNOW_INFO_SELECTED)) {
            if (e->pattern_infos[slot].x < min_x) min_x = e->pattern_infos[slot].x;
            if (e->pattern_infos[slot].y < min_y) min_y = e->pattern_infos[slot].y;
        }
    if (min_x + dx < 0) dx = -min_x;
    if (min_y + dy < 0) dy = -min_y;
    s->drag_dx = clamp32(dx, INT32_MIN / 2, INT32_MAX / 2);
    s->drag_dy = clamp32(dy, INT32_MIN / 2, INT32_MAX / 2);
}

// The pressed pattern's lines for its right edge at the pointer: its end
// snapped, at least one snap step (or line) long.
void drag_length(timeline_state* s, int x) {
    const zarnow_engine* e = s->doc->song;
    const zarnow_pattern_info& info = e->pattern_infos[s->drag_slot];
    const int32_t unit = snap_unit(e, s->snap);
    const int64_t end = static_cast<int64_t>(info.x) + e->patterns[s->drag_slot]->lines + lines_moved(s, x - s->drag_x);
    int64_t lines = static_cast<int64_t>(snap_nearest(end, unit)) - info.x;
    if (lines < 1) lines = unit > 1 && unit <= PATTERN_MAX_LINES ? unit : 1;
    s->drag_lines = clamp32(lines, 1, PATTERN_MAX_LINES);
}

// The button was let go on a drag of patterns: the one command it makes.
void finish_pattern_drag(timeline_state* s) {
    const zarnow_engine* e = s->doc->song;
    if (!occupied(e, s->drag_slot)) return;
    if (!s->drag_started) {
        if (s->drag_keeps_selection && s->drag != DRAG_CLONE) apply(s, select_patterns(SELECT_ONLY, AREA_SLOT, s->drag_slot));
        return;
    }
    const zarnow_pattern* p = e->patterns[s->drag_slot];
    switch (s->drag) {
        case DRAG_MOVE:
            if (s->drag_dx || s->drag_dy) apply(s, pattern_command(DOC_MOVE_PATTERNS, s->drag_dx, s->drag_dy));
            break;
        case DRAG_CLONE:
            if (s->drag_dx || s->drag_dy) apply(s, pattern_command(DOC_CLONE_PATTERNS, s->drag_dx, s->drag_dy));
            break;
        case DRAG_RESIZE:
            if (s->drag_lines != p->lines) {
                document_command c = pattern_properties(s->drag_slot, nullptr, s->drag_lines, p->channels);
                c.label = "resize a pattern";
                apply(s, c);
            }
            break;
        default: break;
    }
}

// A new pattern's size: that of the pattern pressed last, or the one the
// engine gives a new song's first pattern (32 lines, 4 tracks).
void new_size(const timeline_state* s, int32_t* lines, int32_t* tracks) {
    const zarnow_engine* song = s->doc->song;
    const bool model = occupied(song, s->model_slot);
    *lines = model ? song->patterns[s->model_slot]->lines : 32;
    *tracks = model ? song->patterns[s->model_slot]->channels : 4;
}

void add_pattern(timeline_state* s, int32_t x, int32_t y) {
    int32_t lines, tracks;
    new_size(s, &lines, &tracks);
    apply(s, new_pattern(x, y, lines, tracks));
}

// A double click on empty ground makes a pattern there, its corner at the
// line and row snapped down.
void new_pattern_at(timeline_state* s, const area& a, int x, int y) {
    int64_t top = static_cast<int64_t>(s->top) + (y - a.y);
    if (s->snap != SNAP_LINES) top = top >= 0 ? top / ARRANGE_ROW_UNITS * ARRANGE_ROW_UNITS : 0;
    add_pattern(s, snap_down(x_line(s, x), snap_unit(s->doc->song, s->snap)), clamp32(top, 0, INT32_MAX / 2));
}

void mouse_down(window* win, timeline_state* s, wm_event* e, window_manager* wm) {
    area a = pattern_space(win, wm);
    int x = e->x - win->screen_x, y = e->y - win->screen_y;
    s->drag_x = s->drag_now_x = x;
    s->drag_y = s->drag_now_y = y;
    s->drag_first_line = s->first_line;
    s->drag_top = s->top;
    s->drag_line = x_line(s, x);
    s->drag_mods = e->event_flags;
    if (e->key == MOUSE_MIDDLE) {
        s->drag = DRAG_PAN;
        return;
    }
    if (e->key != MOUSE_LEFT) return;
    set_cursor(s, s->drag_line);
    if (y < kRulerHeight) {
        s->drag = DRAG_RULER;
        return;
    }
    box b{};
    int slot = pattern_at(s, a, x, y, &b);
    if (slot < 0) {
        s->drag = DRAG_BAND;
        return;
    }
    press_pattern(s, slot, b, x, e->event_flags);
}

void mouse_move(window* win, timeline_state* s, wm_event* e, window_manager* wm) {
    area a = pattern_space(win, wm);
    int x = e->x - win->screen_x, y = e->y - win->screen_y;
    s->drag_now_x = x;
    s->drag_now_y = y;
    switch (s->drag) {
        case DRAG_PAN:
            s->first_line = clamp32(static_cast<int64_t>(s->drag_first_line) - static_cast<int64_t>(x - s->drag_x) * 16 / px16(s),
                                    INT32_MIN, INT32_MAX);
            s->top = clamp32(static_cast<int64_t>(s->drag_top) - (y - s->drag_y), INT32_MIN, INT32_MAX);
            clamp_scroll(s, a);
            break;
        case DRAG_RULER: {
            // Dragging along the ruler marks the lines from where it started.
            int32_t line = x_line(s, x);
            if (line == s->drag_line) break;
            int32_t first = line < s->drag_line ? line : s->drag_line;
            int32_t last = line < s->drag_line ? s->drag_line : line;
            document_marks& m = s->doc->marks;
            m.loop_first = first < 0 ? 0 : first;
            m.loop_end = last + 1;
            transport_marks_changed(s->tr, s->doc);
            break;
        }
        case DRAG_MOVE:
        case DRAG_CLONE:
        case DRAG_RESIZE: {
            if (!occupied(s->doc->song, s->drag_slot)) break;
            const int dx = x - s->drag_x, dy = y - s->drag_y;
            if (!s->drag_started && dx * dx + dy * dy < kDragStart * kDragStart) break;
            s->drag_started = 1;
            scroll_at_edges(s, a, x, y);
            if (s->drag == DRAG_RESIZE) drag_length(s, x);
            else drag_offset(s, x, y);
            break;
        }
        default: break;
    }
}

void mouse_up(window* win, timeline_state* s, window_manager* wm) {
    if (s->drag == DRAG_BAND) {
        int dx = s->drag_now_x - s->drag_x, dy = s->drag_now_y - s->drag_y;
        // A click on the empty area selects nothing; a band what it covers.
        if (dx * dx + dy * dy < 9) apply(s, select_patterns(SELECT_ONLY, AREA_NONE));
        else band_select(s, pattern_space(win, wm));
    }
    if (s->drag == DRAG_MOVE || s->drag == DRAG_CLONE || s->drag == DRAG_RESIZE) finish_pattern_drag(s);
    s->drag = DRAG_NONE;
}

void wheel(window* win, timeline_state* s, wm_event* e, window_manager* wm) {
    area a = pattern_space(win, wm);
    int step = e->key == MOUSE_WHEEL_UP ? -1 : 1;
    if (e->event_flags & MOD_CTRL) {
        int x = e->x - win->screen_x;
        zoom_at(s, a, -step, x_line(s, x), x);
    } else if (e->event_flags & MOD_SHIFT) {
        s->first_line = clamp32(static_cast<int64_t>(s->first_line) + step * (visible_lines(s, a) / 8 + 1), INT32_MIN, INT32_MAX);
    } else {
        s->top += step * 32;
    }
    clamp_scroll(s, a);
}

void init_state(window* win, timeline_state* s, window_manager* wm) {
    *s = timeline_state{};
    s->zoom = 8;
    s->fit_pending = 1;
    s->snap = SNAP_BEATS;
    s->model_slot = -1;
    s->drag_slot = -1;
    s->hbar = make_bar(win, 0, wm);
    s->vbar = make_bar(win, 1, wm);
}

}  // namespace

int timeline_view_handler(wm_event* e, window_manager* wm) {
    if (e->type == WM_EVENT_DATA_SIZE) return sizeof(timeline_state);
    window* win = e->win;
    timeline_state* s = state_of(win);
    if (!s) return 0;
    if (e->type == WM_EVENT_CREATED) {
        init_state(win, s, wm);
        return 1;
    }
    if (!s->doc) return 0;
    switch (e->type) {
        case WM_EVENT_DRAW: draw(win, s, wm); return 1;
        case WM_EVENT_MOUSE_DOWN:
            if (e->key & (MOUSE_WHEEL_UP | MOUSE_WHEEL_DOWN)) wheel(win, s, e, wm);
            else mouse_down(win, s, e, wm);
            return 1;
        case WM_EVENT_MOUSE_MOVE: mouse_move(win, s, e, wm); return 1;
        case WM_EVENT_MOUSE_UP: mouse_up(win, s, wm); return 1;
        case WM_EVENT_DOUBLE_CLICK: {
            // The window manager has delivered the press already. A double
            // click on a pattern opens it in the pattern view; one on empty
            // ground makes a pattern there instead of the band the press began.
            if (e->key != MOUSE_LEFT) return 1;
            const area a = pattern_space(win, wm);
            const int x = e->x - win->screen_x, y = e->y - win->screen_y;
            const int slot = pattern_at(s, a, x, y);
            if (slot >= 0) {
                studio_open_pattern(&g_studio, slot);
            } else if (y >= kRulerHeight && y >= a.y && y < a.y + a.h && x < a.x + a.w) {
                s->drag = DRAG_NONE;
                new_pattern_at(s, a, x, y);
            }
            return 1;
        }
        default: return 0;
    }
}

namespace {

// The lowest y among the clipboard's patterns, where a paste puts the group's
// top edge (0 for an empty clipboard).
int32_t clipboard_top(const zarnow_engine* e) {
    int64_t top = e->clipboard_count > 0 ? INT32_MAX : 0;
    for (int32_t i = 0; i < e->clipboard_count; i++)
        if (e->clipboard_infos[i].y < top) top = e->clipboard_infos[i].y;
    return static_cast<int32_t>(top);
}

// The arranging keys: each one document command, placed at the cursor or
// by the selection. 1 when the key is one of them.
int arrange_action(timeline_state* s, studio_action action) {
    const zarnow_engine* song = s->doc->song;
    const int32_t cursor = s->doc->marks.cursor_line, unit = snap_unit(song, s->snap);
    switch (action) {
        case ACTION_NEW_PATTERN: {
            int32_t lines, tracks;
            new_size(s, &lines, &tracks);
            add_pattern(s, cursor, arrange_free_y(song, cursor, lines));
            return 1;
        }
        case ACTION_DELETE_PATTERNS: apply(s, pattern_command(DOC_DELETE_PATTERNS)); return 1;
        case ACTION_CLONE_PATTERNS:
            apply(s, pattern_command(DOC_CLONE_PATTERNS, arrange_selection_span(song), 0));
            return 1;
        case ACTION_MAKE_INDEPENDENT: apply(s, pattern_command(DOC_MAKE_INDEPENDENT)); return 1;
        case ACTION_COPY_PATTERNS: apply(s, pattern_command(DOC_COPY_PATTERNS)); return 1;
        case ACTION_PASTE_PATTERNS: apply(s, paste_patterns(cursor, clipboard_top(song))); return 1;
        case ACTION_CLOSE_UP_SLOTS: apply(s, pattern_command(DOC_CLOSE_UP_SLOTS)); return 1;
        case ACTION_SNAP: s->snap = static_cast<snap_mode>((s->snap + 1) % SNAP_MODES); return 1;
        case ACTION_NUDGE_LEFT: apply(s, pattern_command(DOC_MOVE_PATTERNS, -unit, 0)); return 1;
        case ACTION_NUDGE_RIGHT: apply(s, pattern_command(DOC_MOVE_PATTERNS, unit, 0)); return 1;
        case ACTION_NUDGE_UP: apply(s, pattern_command(DOC_MOVE_PATTERNS, 0, -ARRANGE_ROW_UNITS)); return 1;
        case ACTION_NUDGE_DOWN: apply(s, pattern_command(DOC_MOVE_PATTERNS, 0, ARRANGE_ROW_UNITS)); return 1;
        default: return 0;
    }
}

}  // namespace

window* timeline_view_create(window* area, document* doc, transport* t, window_manager* wm) {
    window* win = view_window_create(layout_view_name(VIEW_TIMELINE), area, timeline_view_handler, wm);
    if (timeline_state* s = state_of(win)) {
        s->doc = doc;
        s->tr = t;
    }
    return win;
}

int timeline_view_action(window* view, studio_action action, window_manager* wm) {
    timeline_state* s = state_of(view);
    if (!s || !s->doc) return 0;
    area a = pattern_space(view, wm);
    int32_t beat, bar;
    beat_lines(s->doc->song, &beat, &bar);
    int32_t cursor = s->doc->marks.cursor_line;
    int32_t vis = visible_lines(s, a);
    switch (action) {
        case ACTION_CURSOR_LEFT: set_cursor(s, cursor - 1); break;
        case ACTION_CURSOR_RIGHT: set_cursor(s, cursor + 1); break;
        case ACTION_CURSOR_BAR_LEFT: set_cursor(s, (cursor - 1) / bar * bar); break;
        case ACTION_CURSOR_BAR_RIGHT: set_cursor(s, (cursor / bar + 1) * bar); break;
        case ACTION_CURSOR_START: set_cursor(s, 0); break;
        case ACTION_CURSOR_END:
            update_extent(s);
            set_cursor(s, s->song_lines);
            break;
        case ACTION_PAGE_LEFT: s->first_line -= vis; clamp_scroll(s, a); return 1;
        case ACTION_PAGE_RIGHT: s->first_line += vis; clamp_scroll(s, a); return 1;
        case ACTION_SCROLL_UP: s->top -= 32; clamp_scroll(s, a); return 1;
        case ACTION_SCROLL_DOWN: s->top += 32; clamp_scroll(s, a); return 1;
        case ACTION_ZOOM_IN:
        case ACTION_ZOOM_OUT: {
            // About the cursor when it is in view, else about the middle.
            int x = view_clamp(line_x(s, cursor));
            bool cursor_in_view = x >= 0 && x <= a.w;
            if (!cursor_in_view) x = a.w / 2;
            zoom_at(s, a, action == ACTION_ZOOM_IN ? 1 : -1, cursor_in_view ? cursor : x_line(s, x), x);
            return 1;
        }
        case ACTION_ZOOM_FIT: fit(s, a); return 1;
        case ACTION_SELECT_ALL: apply(s, select_patterns(SELECT_ONLY, AREA_ALL)); return 1;
        case ACTION_SELECT_NONE: apply(s, select_patterns(SELECT_ONLY, AREA_NONE)); return 1;
        default: return arrange_action(s, action);
    }
    keep_cursor_in_view(s, a);
    return 1;
}

void timeline_view_follow(window* view, int32_t line) {
    timeline_state* s = state_of(view);
    if (!s || line < 0) return;
    // The window manager's metrics are not at hand here; the area's width
    // only needs the view's own size less its bar.
    int w = view->xsize - (s->vbar ? s->vbar->xsize : 0);
    int64_t x = line_x(s, line);
    if (x >= 0 && x < w - kFollowMargin) return;
    s->first_line = clamp32(static_cast<int64_t>(line) - static_cast<int64_t>(kFollowMargin) * 16 / px16(s), 0, INT32_MAX);
}

void timeline_view_reset(window* view) {
    if (timeline_state* s = state_of(view)) {
        s->fit_pending = 1;
        s->extent_known = 0;
        s->drag = DRAG_NONE;
        s->model_slot = -1;
    }
}
