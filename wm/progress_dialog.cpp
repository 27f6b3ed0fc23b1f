// SPDX-License-Identifier: MIT
// Progress dialog: a message over a bar and a Cancel button in a decorated
// window, for long work that the caller does on the main thread in steps;
// between the steps the dialog takes the queued events and draws a frame,
// so the program stays responsive and the user can cancel.
#include "wm/decor.h"
#include "wm/controllers.h"
#include "wm/device.h"
#include "wm/draw.h"
#include "wm/widgets.h"

namespace {

constexpr int kWidth = 320, kHeight = 96;
// Events taken per step at most, so a flood of input cannot stall the work.
constexpr int kEventsPerStep = 32;

struct progress_data {
    const char* message;
    int value;  // 0 .. PROGRESS_WHOLE
    int* cancelled;
};

progress_data* data_of(window* win) {
    return win && win->win_handler == progress_handler ? static_cast<progress_data*>(win->data) : nullptr;
}

int cancel_action(void* action_data, window*, window_manager*) {
    if (progress_data* d = data_of(static_cast<window*>(action_data)))
        if (d->cancelled) *d->cancelled = 1;
    return 1;
}

void draw_progress(window* win, progress_data* d, window_manager* wm) {
    screen_lock(wm);
    int fh = win_font_height(win);
    win_fill_rect(win, 0, 0, win->xsize, win->ysize, win->color, wm);
    if (d->message) win_text(win, d->message, 8, 8, wm->black, win->color, wm);
    // The bar: a frame the width of the dialog, filled in proportion.
    int x = 8, y = 14 + fh, w = win->xsize - 16, h = fh;
    int filled = static_cast<int>(static_cast<int64_t>(w - 2) * d->value / PROGRESS_WHOLE);
    win_fill_rect(win, x + 1, y + 1, w - 2, h - 2, wm->widget_colors[6], wm);
    win_fill_rect(win, x + 1, y + 1, filled, h - 2, wm->widget_colors[2], wm);
    win_frame(win, x, y, w, h, blend_color(win->color, wm->black, 140), wm);
    screen_unlock(wm);
}

}  // namespace

int progress_handler(wm_event* e, window_manager* wm) {
    if (e->type == WM_EVENT_DATA_SIZE) return sizeof(progress_data);
    auto* d = static_cast<progress_data*>(widget_data(e));
    if (!d) return 0;
    window* win = e->win;
    switch (e->type) {
        case WM_EVENT_CREATED: {
            d->message = g_progress_options.message;
            d->cancelled = g_progress_options.cancelled;
            g_progress_options = {};
            int fh = win_font_height(win), bw = wm->dialog_button_xsize;
            window* b = new_window("Cancel", 0, 0, bw, fh + 8, wm->widget_colors[0], win, button_handler, wm);
            set_window_action(b, cancel_action, win);
            set_window_controller(b, WCTL_X, wm, WCTL_FROM_END, bw + 8, WCTL_END);
            set_window_controller(b, WCTL_X2, wm, WCTL_FROM_END, 8, WCTL_END);
            set_window_controller(b, WCTL_Y, wm, WCTL_FROM_END, fh + 16, WCTL_END);
            set_window_controller(b, WCTL_Y2, wm, WCTL_FROM_END, 8, WCTL_END);
            return 1;
        }
        case WM_EVENT_DRAW: draw_progress(win, d, wm); return 1;
        case WM_EVENT_KEY_DOWN:
            if (e->key != KEY_ESCAPE) return 0;
            if (d->cancelled) *d->cancelled = 1;
            return 1;
        default: return 0;
    }
}

int progress_open(progress_dialog* p, const char* title, const char* message, window_manager* wm) {
    *p = progress_dialog{};
    if (!wm->desktop) return 1;
    p->back = modal_remember_focus(wm);
    g_progress_options = {message, &p->cancelled};
    p->decorator = new_decorated_window(title ? title : "", 0, 0, kWidth, kHeight, wm->dialog_color, wm->desktop,
                                        progress_handler, DECOR_FLAG_CENTER | DECOR_FLAG_FIT, wm);
    g_progress_options = {};
    if (!p->decorator || p->decorator->childs_num == 0) return 1;
    p->id = p->decorator->id;
    p->win = p->decorator->childs[0];
    show_window(p->decorator);
    recalc_regions(wm);
    set_focus(p->win, wm);
    return 0;
}

int progress_step(progress_dialog* p, int value, window_manager* wm) {
    bool open = p->decorator && !(p->decorator->win_flags & WIN_FLAG_REMOVED) && p->decorator->id == p->id;
    if (!open) return 1;
    if (progress_data* d = data_of(p->win)) d->value = value < 0 ? 0 : value > PROGRESS_WHOLE ? PROGRESS_WHOLE : value;
    wm_event event{};
    for (int i = 0; i < kEventsPerStep && !wm->exit_request && event_step(&event, wm); i++) {
    }
    wm_event frame{};
    app_event_handler(&frame, wm);
    device_flip(wm);
    return p->cancelled || wm->exit_request;
}

void progress_close(progress_dialog* p, window_manager* wm) {
    if (p->decorator && !(p->decorator->win_flags & WIN_FLAG_REMOVED) && p->decorator->id == p->id)
        remove_window(p->decorator, wm);
    p->decorator = p->win = nullptr;
    recalc_regions(wm);
    bool back_alive = p->back.win && !(p->back.win->win_flags & WIN_FLAG_REMOVED) && p->back.win->id == p->back.id;
    set_focus(back_alive ? p->back.win : nullptr, wm);
}
