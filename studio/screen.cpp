// SPDX-License-Identifier: MIT
// Building the studio's screen and keeping the views where the layout says.
#include "studio/screen.h"

#include "studio/module_view.h"
#include "studio/network_view.h"
#include "studio/palette.h"
#include "studio/pattern_view.h"
#include "studio/status_line.h"
#include "studio/studio.h"
#include "studio/timeline_view.h"
#include "studio/toolbar.h"
#include "wm/controllers.h"
#include "wm/decor.h"

namespace {

// The window fields are 16 bits wide, so the int results of the layout arithmetic are narrowed
// here; they have to fit in -32768 .. 32767.
void set_rect(window* w, int x, int y, int xsize, int ysize) {
    w->x = static_cast<int16_t>(x);
    w->y = static_cast<int16_t>(y);
    w->xsize = static_cast<int16_t>(xsize);
    w->ysize = static_cast<int16_t>(ysize);
}

// The handler tells which type data points to, so it is compared before the cast. Gives null for a
// null window or one that is not a decorator, and callers test for that.
decor_data* decor_of(window* decorator) {
    return decorator && decorator->win_handler == decor_handler ? static_cast<decor_data*>(decorator->data) : nullptr;
}

// The rectangle a view had when the layout last saw it: x, y, width,
// height, and whether it was maximised.
void remember(studio* s, int v, window* decorator) {
    // These five numbers are what screen_track_layout compares against on its next call. A
    // decorator without decor data counts as not maximised in both places; if the two differed,
    // the view would look changed every frame.
    decor_data* d = decor_of(decorator);
    int* r = s->view_rects[v];
    r[0] = decorator->x;
    r[1] = decorator->y;
    r[2] = decorator->xsize;
    r[3] = decorator->ysize;
    r[4] = d ? d->maximized : 0;
}

// Puts a view's decorator (and its window inside) where the layout says.
void place_view(studio* s, int v) {
    window* decorator = screen_decorator(s, static_cast<studio_view>(v));
    if (!decorator) return;
    const window_manager* wm = s->wm;
    view_place place = s->layout.views[v];
    int x, y, w, h;
    // The unmaximised rectangle is worked out even for a maximised view, because it is the one the
    // view returns to. It goes into the saved fields below, and screen_track_layout reads it back
    // from there.
    view_place normal = place;
    normal.maximized = 0;
    layout_to_pixels(normal, s->area->xsize, s->area->ysize, &x, &y, &w, &h);
    decor_data* d = decor_of(decorator);
    if (d) {
        d->maximized = place.maximized;
        d->saved_x = x;
        d->saved_y = y;
        d->saved_xsize = w;
        d->saved_ysize = h;
        d->drag_mode = 0;
    }
    if (place.maximized) layout_to_pixels(place, s->area->xsize, s->area->ysize, &x, &y, &w, &h);
    set_rect(decorator, x, y, w, h);
    int b = wm->decor_border_size, head = wm->decor_header_size;
    // The view fills the decorator less a border on each side and the header on top. With a border
    // of 2 and a header of 16, a 200 x 100 decorator holds a view at 2, 18 of 196 x 80.
    if (window* view = s->views[v]) set_rect(view, b, b + head, w - 2 * b, h - 2 * b - head);
    // Recorded after the move, so that screen_track_layout does not take the studio's own placing
    // for a change made by the user.
    remember(s, v, decorator);
}

void place_views(studio* s) {
    recalc_regions(s->wm);  // the work area takes its size from its controllers
    for (int v = 0; v < STUDIO_VIEWS; v++) place_view(s, v);
    // The views have moved since the first call, so the regions are worked out again from their
    // new rectangles.
    recalc_regions(s->wm);
}

}  // namespace

// s->views holds the inner windows; the decorator is the parent. Gives null when the view is not
// made yet or its parent is no decorator.
window* screen_decorator(const studio* s, studio_view view) {
    window* w = s->views[view];
    return w && w->parent && w->parent->win_handler == decor_handler ? w->parent : nullptr;
}

int screen_build(studio* s) {
    window_manager* wm = s->wm;
    window* desktop = new_window("desktop", 0, 0, wm->screen_xsize, wm->screen_ysize, palette::kDesktop, nullptr, nullptr, wm);
    if (!desktop) return 1;
    s->toolbar = toolbar_create(desktop, s, wm);
    s->status = status_line_create(desktop, s, wm);
    // This size is provisional. The controllers set below give the area its real edges at the
    // first recalc_regions in place_views, which must therefore come before any view is placed.
    s->area = new_window("work area", 0, TOOLBAR_HEIGHT, wm->screen_xsize, wm->screen_ysize, palette::kDesktop, desktop,
                         nullptr, wm);
    if (!s->toolbar || !s->status || !s->area) return 1;
    set_window_controller(s->area, WCTL_X, wm, 0, WCTL_END);
    set_window_controller(s->area, WCTL_X2, wm, WCTL_PERCENT, 100, WCTL_END);
    set_window_controller(s->area, WCTL_Y, wm, TOOLBAR_HEIGHT, WCTL_END);
    // Keeps the bottom edge STATUS_HEIGHT above the desktop's bottom, whatever the screen's
    // height.
    set_window_controller(s->area, WCTL_Y2, wm, WCTL_FROM_END, STATUS_HEIGHT, WCTL_END);
    s->views[VIEW_TIMELINE] = timeline_view_create(s->area, &s->doc, &s->tr, wm);
    s->views[VIEW_NETWORK] = network_view_create(s->area, &s->doc, wm);
    s->views[VIEW_MODULE] = module_view_create(s->area, &s->doc, wm);
    s->views[VIEW_PATTERN] = pattern_view_create(s->area, &s->doc, &s->tr, wm);
    for (window* v : s->views)
        if (!v) return 1;
    // The pattern view shows once a pattern is opened.
    screen_decorator(s, VIEW_PATTERN)->win_flags |= WIN_FLAG_KEEP_HIDDEN;
    show_window(desktop);
    place_views(s);
    return 0;
}

// Only the desktop is sized by hand; the work area follows through its controllers inside
// place_views. The layout itself is not changed, so the views are placed from the same proportions
// as before.
void screen_resize(studio* s) {
    window* desktop = s->wm->desktop;
    if (!desktop) return;
    desktop->xsize = static_cast<int16_t>(s->wm->screen_xsize);
    desktop->ysize = static_cast<int16_t>(s->wm->screen_ysize);
    place_views(s);
}

void screen_track_layout(studio* s) {
    for (int v = 0; v < STUDIO_VIEWS; v++) {
        window* decorator = screen_decorator(s, static_cast<studio_view>(v));
        if (!decorator) continue;
        decor_data* d = decor_of(decorator);
        int maximized = d ? d->maximized : 0;
        const int* r = s->view_rects[v];
        // An unchanged view is skipped, so its layout entry is not rewritten from pixels every
        // frame.
        if (r[0] == decorator->x && r[1] == decorator->y && r[2] == decorator->xsize && r[3] == decorator->ysize &&
            r[4] == maximized)
            continue;
        // A maximised view keeps the place it goes back to.
        if (maximized && d)
            s->layout.views[v] = layout_from_pixels(d->saved_x, d->saved_y, d->saved_xsize, d->saved_ysize, 1,
                                                   s->area->xsize, s->area->ysize);
        else
            s->layout.views[v] = layout_from_pixels(decorator->x, decorator->y, decorator->xsize, decorator->ysize, 0,
                                                   s->area->xsize, s->area->ysize);
        remember(s, v, decorator);
    }
}

// Changes only visibility and stacking, not the rectangle, so a view comes back where it was. The
// flag is changed before the window is shown or hidden.
void screen_show_view(studio* s, studio_view view, int show) {
    window* decorator = screen_decorator(s, view);
    if (!decorator) return;
    if (show) {
        decorator->win_flags &= ~WIN_FLAG_KEEP_HIDDEN;
        show_window(decorator);
        decor_raise(decorator);
    } else {
        decorator->win_flags |= WIN_FLAG_KEEP_HIDDEN;
        hide_window(decorator);
    }
    recalc_regions(s->wm);
}

// Climbs from win through its parents and tests each one, so a control deep inside a view is found
// through the view's own window. A null win gives -1, and a missing view or decorator cannot match
// because win is never null inside the loop.
int screen_view_of(const studio* s, const window* win) {
    for (; win; win = win->parent)
        for (int v = 0; v < STUDIO_VIEWS; v++)
            if (win == s->views[v] || win == screen_decorator(s, static_cast<studio_view>(v))) return v;
    return -1;
}

// The desktop itself is not among the three windows tested, so it gives false, as does null.
bool screen_owns(const studio* s, const window* win) {
    for (; win; win = win->parent)
        if (win == s->toolbar || win == s->status || win == s->area) return true;
    return false;
}
