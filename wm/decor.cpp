// SPDX-License-Identifier: MIT
// Decorator windows (frame, header, mouse drag, resize and maximise) and the
// modal run loop of the dialogs.
#include "wm/decor.h"

#include "wm/device.h"
#include "wm/draw.h"

namespace {

// Puts a frame with a header around one child window and lets the mouse move, resize and maximise
// it. decor_handler keeps the drag state in the decorator's data: a press records the start, moves
// compute a new rectangle from it, and a release clears the mode. After such a change the child is
// fitted into the frame, the regions are computed again and the desktop is redrawn. modal_run
// drives a decorated dialog with a nested main loop and then returns the focus noted by
// modal_remember_focus.
window* decor_child(window* decorator) { return decorator->childs_num > 0 ? decorator->childs[0] : nullptr; }

// Has to agree with the child's rectangle in new_decorated_window. With a border of 2 and a header
// of 18, a 200 x 100 decorator gives the child 196 x 78 at (2, 20).
void fit_child(window* decorator, window_manager* wm) {
    window* child = decor_child(decorator);
    if (!child) return;
    int b = wm->decor_border_size, h = wm->decor_header_size;
    child->x = static_cast<int16_t>(b);
    child->y = static_cast<int16_t>(b + h);
    child->xsize = static_cast<int16_t>(decorator->xsize - 2 * b);
    child->ysize = static_cast<int16_t>(decorator->ysize - 2 * b - h);
}

void set_rect(window* w, int x, int y, int xsize, int ysize) {
    w->x = static_cast<int16_t>(x);
    w->y = static_cast<int16_t>(y);
    w->xsize = static_cast<int16_t>(xsize);
    w->ysize = static_cast<int16_t>(ysize);
}

// The saved rectangle counts only while maximized is set; drag clears the flag as well.
void toggle_maximized(window* win, decor_data* d) {
    if (d->maximized) {
        set_rect(win, d->saved_x, d->saved_y, d->saved_xsize, d->saved_ysize);
        d->maximized = 0;
    } else if (win->parent) {
        d->saved_x = win->x;
        d->saved_y = win->y;
        d->saved_xsize = win->xsize;
        d->saved_ysize = win->ysize;
        set_rect(win, 0, 0, win->parent->xsize, win->parent->ysize);
        d->maximized = 1;
    }
}

void start_drag(wm_event* e, decor_data* d, window_manager* wm) {
    window* win = e->win;
    d->start_px = e->x;
    d->start_py = e->y;
    d->start_x = win->x;
    d->start_y = win->y;
    d->start_xsize = win->xsize;
    d->start_ysize = win->ysize;
    // Event positions are screen coordinates, so the window's screen origin is taken off to find
    // the part that was hit.
    int lx = e->x - win->screen_x, ly = e->y - win->screen_y;
    int b = wm->decor_border_size, h = wm->decor_header_size;
    d->drag_mode = 0;
    if (ly < h) {
        d->drag_mode = DRAG_MOVE;
        return;
    }
    // Left or right can combine with bottom at a corner. With a border of 2 and a width of 200,
    // columns 0 to 8 grip the left edge and 190 to 199 the right; a press elsewhere below the
    // header leaves the mode 0.
    if (lx < b + 7) d->drag_mode |= DRAG_LEFT;
    if (lx >= win->xsize - (b + 8)) d->drag_mode |= DRAG_RIGHT;
    if (ly >= win->ysize - (b + 8)) d->drag_mode |= DRAG_BOTTOM;
}

// Works from the rectangle at the press, not from the last move, so limits hit on the way add no
// drift.
void drag(wm_event* e, decor_data* d) {
    window* win = e->win;
    int dx = e->x - d->start_px, dy = e->y - d->start_py;
    if (d->drag_mode == DRAG_MOVE) {
        int xs = win->xsize, ys = win->ysize;
        // Moving a maximised window gives it back its earlier size, but its position follows from
        // where the drag began.
        if (d->maximized) {
            xs = d->saved_xsize;
            ys = d->saved_ysize;
            d->maximized = 0;
        }
        set_rect(win, d->start_x + dx, d->start_y + dy, xs, ys);
        return;
    }
    int x = win->x, xs = win->xsize, ys = win->ysize;
    if (d->drag_mode & DRAG_RIGHT) xs = d->start_xsize + dx;
    if (d->drag_mode & DRAG_LEFT) {
        xs = d->start_xsize - dx;
        // Limited before x is computed, or the right edge would shift. From x = 100 and width 50,
        // dx = 45 gives width 16 and x = 134, so the edge stays at 150.
        if (xs < DECOR_MIN_SIDE) xs = DECOR_MIN_SIDE;
        x = d->start_x + d->start_xsize - xs;  // the right edge stays
    }
    if (d->drag_mode & DRAG_BOTTOM) ys = d->start_ysize + dy;
    if (xs < DECOR_MIN_SIDE) xs = DECOR_MIN_SIDE;
    if (ys < DECOR_MIN_SIDE) ys = DECOR_MIN_SIDE;
    set_rect(win, x, win->y, xs, ys);
    d->maximized = 0;
}

void draw_decor(window* win, window_manager* wm) {
    window* child = decor_child(win);
    if (!child) {
        // The dialog inside is gone: the frame goes too.
        remove_window(win, wm);
        recalc_regions(wm);
        draw_window(wm->desktop, wm);
        return;
    }
    screen_lock(wm);
    int b = wm->decor_border_size, h = wm->decor_header_size;
    win_fill_rect(win, 0, 0, win->xsize, win->ysize, win->color, wm);
    win_text(win, child->name, b, (h + b - win_font_height(win)) / 2, wm->black, wm->decor_color, wm);
    win_frame(win, 0, 0, win->xsize, win->ysize, wm->decor_frame_color, wm);
    screen_unlock(wm);
}

}  // namespace

// The last child is the topmost. Raising A in A, B, C gives B, C, A; a window already last returns
// false, which spares the caller a region pass.
bool decor_raise(window* win) {
    window* parent = win->parent;
    if (!parent) return false;
    int n = parent->childs_num;
    for (int i = 0; i < n - 1; i++) {
        if (parent->childs[i] != win) continue;
        for (int j = i; j < n - 1; j++) parent->childs[j] = parent->childs[j + 1];
        parent->childs[n - 1] = win;
        return true;
    }
    return false;
}

int decor_handler(wm_event* e, window_manager* wm) {
    window* win = e->win;
    // Answered before the data check, because the size is asked for when there is no data yet.
    if (e->type == WM_EVENT_DATA_SIZE) return sizeof(decor_data);
    auto* d = static_cast<decor_data*>(win->data);
    if (!d) return 0;
    switch (e->type) {
        case WM_EVENT_DRAW: draw_decor(win, wm); return 1;
        case WM_EVENT_DOUBLE_CLICK:
            if (e->key != MOUSE_LEFT) return 0;
            toggle_maximized(win, d);
            // The recorded start belongs to the rectangle before the toggle, so a move with the
            // button still held must not use it.
            d->drag_mode = 0;
            break;
        case WM_EVENT_MOUSE_DOWN:
            if (e->key != MOUSE_LEFT) return 0;
            if (decor_raise(win)) recalc_regions(wm);
            start_drag(e, d, wm);
            break;
        case WM_EVENT_MOUSE_MOVE:
            // For moves, key is a mask of the held buttons; for presses it is a single button
            // code, hence the different tests.
            if (!(e->key & MOUSE_LEFT) || !d->drag_mode) return 0;
            drag(e, d);
            break;
        case WM_EVENT_MOUSE_UP: d->drag_mode = 0; break;
        default: return 0;
    }
    // Shared end of the cases that may have changed the geometry; the child is fitted first so
    // that the region pass sees its new rectangle.
    fit_child(win, wm);
    recalc_regions(wm);
    draw_window(wm->desktop, wm);
    return 1;
}

window* new_decorated_window(const char* name, int x, int y, int xsize, int ysize, wm_color color, window* parent,
                             win_handler_func handler, int decor_flags, window_manager* wm) {
    int b = wm->decor_border_size, h = wm->decor_header_size;
    // The caller gives the child's rectangle and the frame is added outside it: 200 x 100 at (100,
    // 100) with border 2 and header 18 makes a decorator of 204 x 122 at (98, 80).
    int dx = x - b, dy = y - b - h, dxs = xsize + 2 * b, dys = ysize + h + 2 * b;
    int pxs = parent ? parent->xsize : wm->screen_xsize, pys = parent ? parent->ysize : wm->screen_ysize;
    if (decor_flags & DECOR_FLAG_CENTER) {
        dx = (pxs - dxs) / 2;
        dy = (pys - dys) / 2;
    }
    if (decor_flags & DECOR_FLAG_FIT) clip_rect(&dx, &dy, &dxs, &dys, pxs, pys);
    window* decorator = new_window("decorator", dx, dy, dxs, dys, wm->decor_color, parent, decor_handler, wm);
    if (!decorator) return nullptr;
    // Sized from the decorator, which DECOR_FLAG_FIT may have clipped, and not from the requested
    // size.
    window* child = new_window(name, b, b + h, dxs - 2 * b, dys - 2 * b - h, color, decorator, handler, wm);
    if (!child) {
        remove_window(decorator, wm);
        return nullptr;
    }
    return decorator;
}

// Call it before the dialog can take the focus, or the dialog itself would be remembered.
modal_focus modal_remember_focus(window_manager* wm) { return {wm->focus_win, wm->focus_id}; }

void modal_run(window* decorator, modal_focus back, window_manager* wm) {
    if (!decorator) return;
    // Tells this dialog from another window that may later use the same record.
    uint16_t id = decorator->id;
    show_window(decorator);
    recalc_regions(wm);
    draw_window(decorator, wm);
    wm_event event{};
    auto open = [&] {
        return !(decorator->win_flags & WIN_FLAG_REMOVED) && decorator->id == id && decorator->visible;
    };
    // Runs inside the caller, which waits here while events and application frames go on.
    while (!wm->exit_request && open()) {
        event_step(&event, wm);
        wm_event frame{};
        app_event_handler(&frame, wm);
        device_flip(wm);
    }
    // A dialog that was only hidden, or left open by an exit request, still has to be removed.
    if (!(decorator->win_flags & WIN_FLAG_REMOVED) && decorator->id == id) remove_window(decorator, wm);
    recalc_regions(wm);
    bool back_alive = back.win && !(back.win->win_flags & WIN_FLAG_REMOVED) && back.win->id == back.id;
    set_focus(back_alive ? back.win : nullptr, wm);
}
