// SPDX-License-Identifier: MIT
// Scroll bar: two auto-repeat arrow buttons at the ends and a slider on the
// track between them; the value runs from 0 to the maximum, the slider's
// length shows the page against the whole.
#include "base/mem.h"
#include "wm/controllers.h"
#include "wm/draw.h"
#include "wm/widgets.h"

namespace {

// State of one bar, kept in its window's data. value, maximum, page and step are the model;
// slider_pos, slider_len and free_len are derived from it by update_geometry and go stale when a
// setter runs, until the next draw or left press. value stays within 0..maximum because each place
// that changes it goes through clamp.
struct scrollbar_data {
    window* less;  // up or left arrow
    window* more;  // down or right arrow
    int vertical, flat;
    int value, maximum, page, step;
    // drag_pos and drag_value are the pointer position and the value at the press; they have
    // meaning only while dragging is 1.
    int dragging, drag_pos, drag_value;
    int slider_pos, slider_len;
    int free_len;  // track pixels the slider can move over (values per pixel = (maximum + 1) / free_len)
    // Owned copy of the text, or null while no name is set; freed on WM_EVENT_CLOSING.
    char* name;
    widget_focus prev;
};

// The handler is compared before the cast, so the public functions do nothing on a null window or
// on another kind of widget.
scrollbar_data* data_of(window* win) {
    return win && win->win_handler == scrollbar_handler ? static_cast<scrollbar_data*>(win->data) : nullptr;
}

int clamp(int v, int maximum) { return v < 0 ? 0 : v > maximum ? maximum : v; }

int length_of(window* win, const scrollbar_data* d) { return d->vertical ? win->ysize : win->xsize; }

// Splits the track in the ratio of maximum + 1 to page. With a track of 120, maximum 299 and page
// 100, free_len is 120 * 300 / 400 = 90 and the slider is 30 long; value 150 puts it at 90 * 150 /
// 299 = 45. At the maximum slider_pos equals free_len.
void update_geometry(window* win, scrollbar_data* d, window_manager* wm) {
    int track = length_of(win, d) - 2 * wm->scroll_button_size;
    if (track < 0) track = 0;
    // With no maximum or no page this stays 0 and the slider fills the track.
    int free_len = 0;
    if (d->maximum > 0 && d->page > 0)
        free_len = static_cast<int>(static_cast<int64_t>(track) * (d->maximum + 1) / (d->maximum + 1 + d->page));
    d->free_len = free_len;
    d->slider_len = track - free_len;
    if (d->slider_len < 2) d->slider_len = 2;
    d->slider_pos = d->maximum > 0 ? static_cast<int>(static_cast<int64_t>(free_len) * d->value / d->maximum) : 0;
}

void draw_bar(window* win, scrollbar_data* d, window_manager* wm) {
    // The setters leave the geometry alone, so it is worked out again from the current size and
    // values before drawing.
    update_geometry(win, d, wm);
    screen_lock(wm);
    int bs = wm->scroll_button_size;
    int track = length_of(win, d) - 2 * bs;
    wm_color track_color = d->flat ? win->color : wm->widget_colors[6];
    wm_color slider = d->flat ? blend_color(win->color, wm->black, 40) : win->color;
    if (d->dragging) slider = blend_color(slider, wm->black, 44);
    int across = d->vertical ? win->xsize : win->ysize;
    // Takes positions along the track, with 0 just behind the first arrow, so the same calls serve
    // both directions.
    auto rect = [&](int along, int len, wm_color c) {
        if (d->vertical) win_fill_rect(win, 0, bs + along, across, len, c, wm);
        else win_fill_rect(win, bs + along, 0, len, across, c, wm);
    };
    rect(0, track, track_color);
    if (d->flat) {
        rect(d->slider_pos, d->slider_len, slider);
    } else {
        int sx = d->vertical ? 0 : bs + d->slider_pos, sy = d->vertical ? bs + d->slider_pos : 0;
        int sw = d->vertical ? across : d->slider_len, sh = d->vertical ? d->slider_len : across;
        // The fill leaves out a one-pixel border, which the bevel then draws.
        win_fill_rect(win, sx + 1, sy + 1, sw - 2, sh - 2, slider, wm);
        win_bevel(win, sx, sy, sw, sh, slider, 1, wm);
    }
    if (d->name && d->name[0] && !d->vertical) {
        int x = bs + d->slider_pos + (d->slider_len - win_text_width(win, d->name)) / 2;
        win_text(win, d->name, x, (win->ysize - win_font_height(win)) / 2, wm->black, slider, wm);
    }
    screen_unlock(wm);
}

// Changes the value, redraws and calls the action when it moved.
void change_value(window* win, scrollbar_data* d, int value, window_manager* wm) {
    // Callers pass raw sums such as value - page, which may lie outside the range. At value 0 a
    // page back clamps to 0 again and ends below without a redraw or an action.
    value = clamp(value, d->maximum);
    if (value == d->value) return;
    // Stored before the action runs, so an action that calls scrollbar_get_value reads the new
    // value.
    d->value = value;
    widget_redraw(win, wm);
    widget_call_action(win, wm);
}

// Runs with the bar as action_data, as make_arrow set it; a button other than less counts as the
// forward arrow.
int arrow_action(void* action_data, window* button, window_manager* wm) {
    auto* bar = static_cast<window*>(action_data);
    scrollbar_data* d = data_of(bar);
    if (!d) return 0;
    int delta = button == d->less ? -d->step : d->step;
    change_value(bar, d, d->value + delta, wm);
    return 1;
}

window* make_arrow(window* bar, const char* name, bool at_end, bool vertical, int flat, window_manager* wm) {
    // Must directly precede new_window: the button takes these options while it is created, and
    // the set serves one window.
    g_button_options = {1, flat};
    int bs = wm->scroll_button_size;
    window* b = new_window(name, 0, 0, bs, bs, bar->color, bar, button_handler, wm);
    if (!b) return nullptr;
    set_window_action(b, arrow_action, bar);
    // Across: the bar's full width (or height); along: one button length at
    // the start or at the end.
    int across_start = vertical ? WCTL_X : WCTL_Y, across_end = vertical ? WCTL_X2 : WCTL_Y2;
    int along_start = vertical ? WCTL_Y : WCTL_X, along_end = vertical ? WCTL_Y2 : WCTL_X2;
    set_window_controller(b, across_start, wm, 0, WCTL_END);
    set_window_controller(b, across_end, wm, WCTL_PERCENT, 100, WCTL_END);
    if (at_end) {
        set_window_controller(b, along_start, wm, WCTL_FROM_END, bs, WCTL_END);
        set_window_controller(b, along_end, wm, WCTL_PERCENT, 100, WCTL_END);
    } else {
        set_window_controller(b, along_start, wm, 0, WCTL_END);
        set_window_controller(b, along_end, wm, bs, WCTL_END);
    }
    return b;
}

// Gives the pointer in the same scale as slider_pos. For a vertical bar at screen_y 100 with
// 16-pixel arrows, a pointer at y 150 gives 34.
int pointer_along(wm_event* e, window* win, const scrollbar_data* d, window_manager* wm) {
    return (d->vertical ? e->y - win->screen_y : e->x - win->screen_x) - wm->scroll_button_size;
}

}  // namespace

int scrollbar_handler(wm_event* e, window_manager* wm) {
    // Answered before widget_data is called, since that prints an error line for a window whose
    // data is not set.
    if (e->type == WM_EVENT_DATA_SIZE) return sizeof(scrollbar_data);
    auto* d = static_cast<scrollbar_data*>(widget_data(e));
    if (!d) return 0;
    window* win = e->win;
    switch (e->type) {
        case WM_EVENT_CREATED: {
            d->vertical = g_scrollbar_options.vertical;
            d->flat = g_scrollbar_options.flat;
            g_scrollbar_options = {};
            // The remaining fields are not set here, so the block has to arrive zeroed; name, for
            // one, is tested for null before it is used.
            d->step = 1;
            d->less = make_arrow(win, d->vertical ? "\x11" : "\x13", false, d->vertical, d->flat, wm);
            d->more = make_arrow(win, d->vertical ? "\x12" : "\x14", true, d->vertical, d->flat, wm);
            return 1;
        }
        case WM_EVENT_CLOSING:
            if (d->name) mem_free(d->name);
            d->name = nullptr;
            return 1;
        case WM_EVENT_DRAW: draw_bar(win, d, wm); return 1;
        case WM_EVENT_FOCUS_IN: widget_remember_focus(&d->prev, wm); return 1;
        case WM_EVENT_MOUSE_DOWN: {
            if (e->key != MOUSE_LEFT) return 0;
            // A setter may have changed the values since the last draw, and the hit test below
            // needs current positions.
            update_geometry(win, d, wm);
            int pos = pointer_along(e, win, d, wm);
            if (pos < d->slider_pos) {
                change_value(win, d, d->value - d->page, wm);
            } else if (pos >= d->slider_pos + d->slider_len) {
                change_value(win, d, d->value + d->page, wm);
            } else {
                // Later moves are measured from this press, not from the previous move, so
                // rounding does not add up during a drag.
                d->dragging = 1;
                d->drag_pos = pos;
                d->drag_value = d->value;
                widget_redraw(win, wm);
            }
            return 1;
        }
        case WM_EVENT_MOUSE_MOVE: {
            if (!d->dragging || !(e->key & MOUSE_LEFT)) return d->dragging;
            // The slider fills the track here, so there is nowhere to move and the division below
            // would be by zero.
            if (d->free_len <= 0) return 1;
            int offset = pointer_along(e, win, d, wm) - d->drag_pos;
            // With maximum 299 and free_len 90, moving 10 pixels adds 10 * 300 / 90 = 33 to the
            // value held at the press. The product is formed in 64 bits because it can exceed an
            // int.
            change_value(win, d, d->drag_value + static_cast<int>(static_cast<int64_t>(offset) * (d->maximum + 1) / d->free_len), wm);
            return 1;
        }
        case WM_EVENT_MOUSE_UP:
            // The press paged instead of starting a drag, and change_value has already called the
            // action if the value moved.
            if (!d->dragging) {
                widget_give_focus_back(&d->prev, wm);
                return 1;
            }
            d->dragging = 0;
            // Done before the action, so a focus the action sets is not overwritten.
            widget_give_focus_back(&d->prev, wm);
            widget_redraw(win, wm);
            // The end of a drag is reported even when the value has not changed since the last
            // move.
            widget_call_action(win, wm);
            return 1;
        default: return 0;
    }
}

// Neither redraws nor calls the action; the caller redraws. The maximum is stored first because
// the value is clamped against it.
void scrollbar_set_values(window* win, int value, int maximum, int page, int step) {
    scrollbar_data* d = data_of(win);
    if (!d) return;
    d->maximum = maximum < 0 ? 0 : maximum;
    d->page = page < 0 ? 0 : page;
    d->step = step;
    d->value = clamp(value, d->maximum);
}

void scrollbar_set_value(window* win, int value) {
    if (scrollbar_data* d = data_of(win)) d->value = clamp(value, d->maximum);
}

int scrollbar_get_value(window* win) {
    scrollbar_data* d = data_of(win);
    return d ? d->value : 0;
}

void scrollbar_set_name(window* win, const char* text) {
    scrollbar_data* d = data_of(win);
    if (!d || !text) return;
    int32_t need = mem_strlen(text) + 1;
    // A block that is large enough is reused, so a shorter name costs no allocation. The size
    // includes the terminator: a six-letter name needs 7 bytes.
    if (!d->name || mem_get_size(d->name) < need) {
        void* block = d->name ? mem_resize(d->name, need) : mem_new(0, need, "scrollbar_set_name");
        if (!block) return;
        d->name = static_cast<char*>(block);
    }
    mem_copy(d->name, text, need);
}
