// SPDX-License-Identifier: MIT
// The views' drawing helpers.
#include "studio/view_draw.h"

#include "studio/palette.h"
#include "wm/decor.h"
#include "wm/draw.h"

namespace {

// Far enough outside any screen, near enough that sums stay in an int.
constexpr int64_t kFar = 1 << 20;

}  // namespace

void view_text(const char* text, int x, int y, wm_color color, window_manager* wm) {
    wm->wbd_color = color;
    // Colour, background and opacity are state kept in the window manager, so all three are set
    // here rather than left to whatever was drawn before.
    wm->wbd_back = 0;
    wm->wbd_alpha = 255;
    wbd_text(text, x, y, wm);
}

void view_fill(int x, int y, int w, int h, wm_color color, int alpha, window_manager* wm) {
    wm->wbd_alpha = alpha;
    wbd_fill_rect(x, y, w, h, color, wm);
    // The fill takes its opacity from the shared state, so full opacity is put back: view_outline
    // and view_box set none and would otherwise draw translucent.
    wm->wbd_alpha = 255;
}

void view_outline(int x, int y, int w, int h, wm_color color, window_manager* wm) {
    if (w <= 0 || h <= 0) return;
    wbd_fill_rect(x, y, w, 1, color, wm);
    wbd_fill_rect(x, y + h - 1, w, 1, color, wm);
    wbd_fill_rect(x, y, 1, h, color, wm);
    wbd_fill_rect(x + w - 1, y, 1, h, color, wm);
}

window* view_window_create(const char* name, window* area, win_handler_func handler, window_manager* wm) {
    int b = wm->decor_border_size, h = wm->decor_header_size;
    // At the area's corner and small; the layout gives it its place.
    window* decorator = new_decorated_window(name, b, b + h, 100, 60, palette::kView, area, handler, 0, wm);
    // A decorator without a child counts as a failure too, since the view handed back is that
    // child, not the decorator.
    if (!decorator || decorator->childs_num == 0) return nullptr;
    window* view = decorator->childs[0];
    view->win_flags |= WIN_FLAG_GRAB_MOUSE;
    return view;
}

void view_box(int x, int y, int w, int h, int border, wm_color fill, wm_color edge, window_manager* wm) {
    // No room for a fill: with border 2, a width of 4 is all edge, while 5 leaves one column
    // inside.
    if (w <= 2 * border || h <= 2 * border) {
        wbd_fill_rect(x, y, w, h, edge, wm);
        return;
    }
    wbd_fill_rect(x, y, w, border, edge, wm);
    wbd_fill_rect(x, y + h - border, w, border, edge, wm);
    // The sides leave out the rows the top and bottom strips took. A 10 x 8 box with border 1
    // draws 10 + 10 + 6 + 6 + 48 = 80 pixels, its exact area.
    wbd_fill_rect(x, y + border, border, h - 2 * border, edge, wm);
    wbd_fill_rect(x + w - border, y + border, border, h - 2 * border, edge, wm);
    wbd_fill_rect(x + border, y + border, w - 2 * border, h - 2 * border, fill, wm);
}

// The limits apply before the narrowing to int, so 5000000000 becomes 1048576 instead of wrapping.
int view_clamp(int64_t v) { return static_cast<int>(v < -kFar ? -kFar : v > kFar ? kFar : v); }
