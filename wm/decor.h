// SPDX-License-Identifier: MIT
// Decorated windows: a window inside a frame with a header that the user drags,
// resizes from the left, right and bottom edges and maximises by a double
// click; and the modal loop that runs a dialog in such a window to its end.
#pragma once
#include "wm/window_manager.h"

enum { DECOR_FLAG_CENTER = 1, DECOR_FLAG_FIT = 2 };
enum { DRAG_LEFT = 1, DRAG_RIGHT = 2, DRAG_BOTTOM = 8, DRAG_MOVE = 16 };
enum { DECOR_MIN_SIDE = 16 };

struct decor_data {
    int saved_x, saved_y, saved_xsize, saved_ysize;  // rectangle before maximising
    int start_px, start_py;                          // pointer at the start of a drag
    int start_x, start_y, start_xsize, start_ysize;  // decorator at the start of a drag
    int drag_mode;
    int maximized;
};

// Returns the decorator; the new window (name, colour, handler) is its only
// child. Null when a window could not be created.
window* new_decorated_window(const char* name, int x, int y, int xsize, int ysize, wm_color color, window* parent,
                             win_handler_func handler, int decor_flags, window_manager* wm);
int decor_handler(wm_event* event, window_manager* wm);
// Moves the window above its siblings (as a click on a decorator's frame
// does); true when it moved (then the regions need a new pass).
bool decor_raise(window* win);

// Focus to give back when a modal dialog ends.
struct modal_focus {
    window* win;
    uint16_t id;
};
modal_focus modal_remember_focus(window_manager* wm);
// Shows the decorator and runs the main loop's steps until the exit request
// is set or the decorator is hidden or removed; then removes the decorator
// (when still there) and gives the focus back.
void modal_run(window* decorator, modal_focus back, window_manager* wm);
