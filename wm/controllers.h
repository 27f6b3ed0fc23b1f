// SPDX-License-Identifier: MIT
// Layout controllers: four small programs per window (x, y, right edge,
// bottom edge) that the region pass runs before it places the window, so that
// edges follow the parent's size and other windows' edges.
#pragma once
#include <cstdint>

#include "wm/window_manager.h"

enum {
    WCTL_WINDOW = 30000,  // next item: a window pointer, the reference window
    WCTL_WIN_X1 = 30001,
    WCTL_WIN_X2 = 30002,
    WCTL_WIN_Y1 = 30003,
    WCTL_WIN_Y2 = 30004,
    WCTL_SUB = 30005,
    WCTL_ADD = 30006,
    WCTL_PERCENT = 30007,
    WCTL_FROM_START = 30008,
    WCTL_FROM_END = 30009,
    WCTL_MIN = 30010,
    WCTL_MAX = 30011,
    WCTL_SAVE = 30012,
    WCTL_RESTORE = 30013,
    WCTL_END = 30014,
};

enum { WCTL_X = 0, WCTL_Y = 1, WCTL_X2 = 2, WCTL_Y2 = 3 };

// Copies the items (ints; a window pointer after WCTL_WINDOW) up to and
// including WCTL_END into program number ctl (0-3) of the window. A window
// pointer takes as many 32-bit items in the stored program as it has bytes / 4.
void set_window_controller(window* win, int ctl, window_manager* wm, ...);

// Runs one stored program on value v with parent size s (exposed for tests).
int wctl_run_program(const int32_t* program, int v, int s, window_manager* wm);
