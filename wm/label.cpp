// SPDX-License-Identifier: MIT
// Label: the window's name in black on the parent's colour; it never keeps
// the focus.
#include "wm/draw.h"
#include "wm/widgets.h"

namespace {
// Draws a caption and passes focus on: gaining focus records the earlier holder in prev, and the
// mouse-up hands focus back through the same record.
struct label_data {
    widget_focus prev;
};
}  // namespace

int label_handler(wm_event* e, window_manager* wm) {
    if (e->type == WM_EVENT_DATA_SIZE) return sizeof(label_data);
    auto* d = static_cast<label_data*>(widget_data(e));
    if (!d) return 0;
    window* win = e->win;
    switch (e->type) {
        case WM_EVENT_DRAW: {
            screen_lock(wm);
            wm_color back = win->parent ? win->parent->color : win->color;
            win_fill_rect(win, 0, 0, win->xsize, win->ysize, back, wm);
            // Centres the text vertically: height 20 with a 16-pixel font gives y = 2.
            win_text(win, win->name, 0, (win->ysize - win_font_height(win)) / 2, wm->black, back, wm);
            screen_unlock(wm);
            return 1;
        }
        case WM_EVENT_FOCUS_IN: widget_remember_focus(&d->prev, wm); return 1;
        case WM_EVENT_MOUSE_UP: widget_give_focus_back(&d->prev, wm); return 1;
        // Reported as handled, but the focus goes back only on mouse-up.
        case WM_EVENT_MOUSE_DOWN: return 1;
        default: return 0;
    }
}
