// SPDX-License-Identifier: MIT
// What the views share: their decorated windows, and drawing helpers on top of the window system's stencil-
// clipped window buffer drawing (wbd_): a view locks its window once per
// frame and then draws unclipped primitives, which suits views of many small
// items. Nothing here allocates.
#pragma once
#include <cstdint>

#include "wm/window_manager.h"

// A view's window: the only child of a decorated window in area (placed by
// the studio's layout), named as its header shows, holding the mouse from a
// press until the release (so a drag may leave it); null when it could not
// be made.
window* view_window_create(const char* name, window* area, win_handler_func handler, window_manager* wm);

// Text in colour at (x, y) of the locked window, without a background.
void view_text(const char* text, int x, int y, wm_color color, window_manager* wm);
// A rectangle filled with colour at opacity alpha (0..255).
void view_fill(int x, int y, int w, int h, wm_color color, int alpha, window_manager* wm);
// A one-pixel outline inside the rectangle.
void view_outline(int x, int y, int w, int h, wm_color color, window_manager* wm);
// A box: its fill inside an edge `border` pixels wide. Each pixel is drawn
// once (a software renderer pays per pixel).
void view_box(int x, int y, int w, int h, int border, wm_color fill, wm_color edge, window_manager* wm);
// A pixel coordinate of a view, kept to a range a 16-bit window coordinate
// and the drawing can take.
int view_clamp(int64_t v);
