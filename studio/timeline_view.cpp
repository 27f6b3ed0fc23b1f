// The timeline view. Its window holds the ruler along the top, the pattern
// area below it, and two scroll bars (children laid out by controllers) on
// the right and bottom edges. Horizontal positions are lines times the zoom
// (pixels per 16 lines, from a table); vertical ones the patterns' stored
// display units, one pixel each. The song's extent is taken again whenever
// the document counts a new change, so a frame only walks the slots to draw
// the boxes in view, and allocates nothing.
#include "studio/timeline_view.h"

#include <cstdio>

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

enum drag_kind { DRAG_NONE, DRAG_PAN, DRAG_BAND, DRAG_RULER };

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

// Lines per beat and per bar: a beat is 24 ticks, a bar four beats; a
// speed that does not divide 24 counts four lines a beat.
void beat_lines(const zarnow_engine* e, int32_t* beat, int32_t* bar) {
    int speed = e->speed;
    *beat = speed > 0 && 24 % speed == 0 ? 24 / speed : 4;
    *bar = *beat * 4;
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

// The ruler's ticks and marked lines, or (labels) its bar numbers.
void draw_ruler(timeline_state* s, window* win, bool labels, window_manager* wm) {
    int32_t beat, bar;
    beat_lines(s->doc->song, &beat, &bar);
    const int64_t every = label_bars(s, bar);
    int32_t first = x_line(s, 0), last = x_line(s, win->xsize) + 1;
    int64_t start = first >= 0 ? first / (bar * every) : first / (bar * every) - 1;
    if (labels) {
        for (int64_t b = start * every; b * bar <= last; b += every) {
            char label[24];
            std::snprintf(label, sizeof label, "%lld", static_cast<long long>(b + 1));
            view_text(label, view_clamp(line_x(s, b * bar)) + 3, 2, palette::kRulerText, wm);
        }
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

// A box's name: its slot, and for a clone the slot whose cells it shares.
void draw_label(timeline_state* s, int slot, int x, int y, int w, int h, window_manager* wm) {
    const zarnow_pattern_info& info = s->doc->song->pattern_infos[slot];
    char label[32];
    if (info.flags & ZARNOW_INFO_CLONE) std::snprintf(label, sizeof label, "%d = %d", slot, info.parent);
    else std::snprintf(label, sizeof label, "%d", slot);
    int fh = wbd_font_height(wm);
    if (w >= wbd_text_width(label, wm) + 6 && h >= fh + 2) view_text(label, x + 4, y + (h - fh) / 2, palette::kText, wm);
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
    wbd_texts_begin(wm);
    if (a.w > 0 && a.h > 0)
        for_each_box(s, a, [&](int slot, int x, int y, int w, int h) { draw_label(s, slot, x, y, w, h, wm); });
    draw_ruler(s, win, true, wm);
    wbd_texts_end(wm);
    wbd_unlock(wm);
}

// --- input ---------------------------------------------------------------

// The topmost pattern (the last slot drawn) under the window pixel, or -1:
// its box as for_each_box draws it.
int pattern_at(timeline_state* s, const area& a, int x, int y) {
    int found = -1;
    for_each_box(s, a, [&](int slot, int bx, int by, int w, int h) {
        if (x >= bx && x < bx + w && y >= by && y < by + h) found = slot;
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
    int slot = pattern_at(s, a, x, y);
    if (slot >= 0) {
        apply(s, select_patterns((e->event_flags & MOD_SHIFT) ? SELECT_TOGGLE : SELECT_ONLY, AREA_SLOT, slot));
        s->drag = DRAG_NONE;
    } else {
        s->drag = DRAG_BAND;
    }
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
            // A double click on a pattern opens it in the pattern view.
            int slot = e->key == MOUSE_LEFT ? pattern_at(s, pattern_space(win, wm), e->x - win->screen_x, e->y - win->screen_y) : -1;
            if (slot >= 0) studio_open_pattern(&g_studio, slot);
            return 1;
        }
        default: return 0;
    }
}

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
        default: return 0;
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
    }
}
