// SPDX-License-Identifier: MIT
// Push button: pressed while the left button is held on it, calls its action
// on release inside, and with auto-repeat also while held (after 500 ms,
// then every 62 ms). Names starting with codes 17-20 draw as arrows. A
// disabled button draws its name greyed and takes no press.
#include "base/clock.h"
#include "wm/draw.h"
#include "wm/widgets.h"

namespace {

// Turns mouse events into a pressed look and action calls, with its state kept in the window's
// data. button_handler starts a press and, for auto-repeat, a timer; moves update inside, which
// repeat_tick checks before it calls the action. Release ends the press and stops the timer before
// the action runs. A timer of -1 means none is running, and stop_timer restores that value.
struct button_data {
    int pressed, inside, auto_repeat, flat;
    int disabled;
    int timer;  // -1 none
    widget_focus prev;
};

// draw_button tests for an arrow with one range check, so these codes must stay consecutive.
enum { ARROW_UP = 17, ARROW_DOWN = 18, ARROW_LEFT = 19, ARROW_RIGHT = 20 };

// While the pointer is off the held button the timer keeps running without calling the action, so
// repeats resume when it returns. The first wait is half a second; each tick then sets a
// sixteenth, for example 1000 / 16 = 62 ticks.
void repeat_tick(void* user_data, wm_timer* timer, window_manager* wm) {
    auto* win = static_cast<window*>(user_data);
    auto* d = static_cast<button_data*>(win->data);
    if (!d || (win->win_flags & WIN_FLAG_REMOVED)) return;
    if (d->pressed && d->inside) widget_call_action(win, wm);
    timer->period = ticks_per_second() / 16;
}

void stop_timer(button_data* d, window_manager* wm) {
    if (d->timer >= 0) remove_timer(d->timer, wm);
    d->timer = -1;
}

// Four bars of 7, 5, 3 and 1 pixels around the middle, the shortest at the tip.
void draw_arrow(window* win, int dir, int pressed, window_manager* wm) {
    int cx = win->xsize / 2, cy = win->ysize / 2 + pressed;
    for (int i = 0; i < 4; i++) {
        // For i = 0 to 3 the length is 7, 5, 3, 1 and half is 3, 2, 1, 0, which keeps each bar
        // centred. Up runs from cy + 1 to cy - 2 and down from cy - 2 to cy + 1, so both fill the
        // same rows.
        int len = 7 - 2 * i;
        int half = len / 2;
        switch (dir) {
            case ARROW_UP: win_fill_rect(win, cx - half, cy + 1 - i, len, 1, wm->black, wm); break;
            case ARROW_DOWN: win_fill_rect(win, cx - half, cy - 2 + i, len, 1, wm->black, wm); break;
            case ARROW_LEFT: win_fill_rect(win, cx + 1 - i, cy - half, 1, len, wm->black, wm); break;
            default: win_fill_rect(win, cx - 2 + i, cy - half, 1, len, wm->black, wm); break;
        }
    }
}

void draw_button(window* win, button_data* d, window_manager* wm) {
    screen_lock(wm);
    wm_color fill = d->pressed ? blend_color(win->color, wm->black, 44) : win->color;
    // Leaves a one-pixel border for the frame or bevel drawn below.
    win_fill_rect(win, 1, 1, win->xsize - 2, win->ysize - 2, fill, wm);
    unsigned char first = static_cast<unsigned char>(win->name[0]);
    if (first >= ARROW_UP && first <= ARROW_RIGHT) {
        draw_arrow(win, first, d->pressed, wm);
    } else {
        // A text 30 pixels wide in an 80-pixel button starts at 25; one wider than the button gets
        // a negative x and stays centred.
        int x = (win->xsize - win_text_width(win, win->name)) / 2;
        int y = (win->ysize - win_font_height(win)) / 2 + d->pressed;
        wm_color ink = d->disabled ? blend_color(wm->black, fill, 150) : wm->black;
        win_text(win, win->name, x, y, ink, fill, wm);
    }
    if (d->flat) win_frame(win, 0, 0, win->xsize, win->ysize, blend_color(win->color, wm->black, 100), wm);
    else win_bevel(win, 0, 0, win->xsize, win->ysize, win->color, 1, wm);
    screen_unlock(wm);
}

// Event coordinates are relative to the screen. The far edges are outside: a width of 80 accepts 0
// to 79.
bool pointer_inside(wm_event* e) {
    window* win = e->win;
    int lx = e->x - win->screen_x, ly = e->y - win->screen_y;
    return lx >= 0 && ly >= 0 && lx < win->xsize && ly < win->ysize;
}

}  // namespace

int button_handler(wm_event* e, window_manager* wm) {
    // Answered before the data is fetched, because this size is what the data is allocated with.
    if (e->type == WM_EVENT_DATA_SIZE) return sizeof(button_data);
    auto* d = static_cast<button_data*>(widget_data(e));
    if (!d) return 0;
    window* win = e->win;
    switch (e->type) {
        case WM_EVENT_CREATED:
            d->auto_repeat = g_button_options.auto_repeat;
            d->flat = g_button_options.flat;
            // Cleared so that the next button does not inherit these options.
            g_button_options = {};
            // stop_timer takes 0 for a running timer, so zeroed data would not do.
            d->timer = -1;
            return 1;
        case WM_EVENT_CLOSING: stop_timer(d, wm); return 1;
        case WM_EVENT_DRAW: draw_button(win, d, wm); return 1;
        case WM_EVENT_FOCUS_IN: widget_remember_focus(&d->prev, wm); return 1;
        case WM_EVENT_MOUSE_DOWN:
            if (e->key != MOUSE_LEFT) return 0;
            if (d->disabled) return 1;
            d->pressed = d->inside = 1;
            if (d->auto_repeat && d->timer < 0) d->timer = add_timer(repeat_tick, win, ticks_per_second() / 2, wm);
            widget_redraw(win, wm);
            return 1;
        case WM_EVENT_MOUSE_MOVE:
            if (!d->pressed) return 0;
            // No redraw is needed, as draw_button looks at pressed and not at inside.
            d->inside = pointer_inside(e);
            return 1;
        case WM_EVENT_MOUSE_UP: {
            if (!d->pressed) return 0;
            widget_give_focus_back(&d->prev, wm);
            d->pressed = 0;
            stop_timer(d, wm);
            // Worked out from the release itself rather than from inside, which holds the position
            // of the last press or move.
            bool call = pointer_inside(e);
            widget_redraw(win, wm);
            // The action may remove this button (closing its dialog): nothing
            // of it is touched afterwards.
            if (call) widget_call_action(win, wm);
            return 1;
        }
        default: return 0;
    }
}

// Does nothing for null or for a window that is not a button. Nonzero values count as 1, so
// passing 5 to a disabled button changes nothing. Disabling in mid-press drops the press, and the
// later release then calls no action.
void button_set_disabled(window* win, int disabled, window_manager* wm) {
    auto* d = win && win->win_handler == button_handler ? static_cast<button_data*>(win->data) : nullptr;
    if (!d || d->disabled == (disabled != 0)) return;
    d->disabled = disabled != 0;
    if (d->disabled) {
        d->pressed = 0;
        stop_timer(d, wm);
    }
    widget_redraw(win, wm);
}
