// SPDX-License-Identifier: MIT
// Test support for the window-manager tests that run without a display: the
// manager filled in by hand as win_init leaves it, and the close that checks
// every block went back to the memory manager.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>

#include "base/dprint.h"
#include "base/mem.h"
#include "base/mutex.h"
#include "wm/window_manager.h"

// A screen of xsize x ysize, the default font at scale 1, the pointer off the
// screen. Debug output goes to log (emptied first), or where it goes by
// default when log is null. Returns the memory usage before, for the close.
inline int32_t headless_wm_open(window_manager* wm, int xsize, int ysize, const char* log) {
    dprint_set_file(nullptr);
    int32_t usage_before = mem_get_usage(0);
    if (log) {
        std::remove(log);
        dprint_set_file(log);
    }
    mutex_create(&wm->events_mutex);
    wm->initialized = 1;
    wm->screen_xsize = xsize;
    wm->screen_ysize = ysize;
    wm->default_font = 1;
    wm->text_scale = 256;
    wm->pointer_x = wm->pointer_y = -1;
    return usage_before;
}

// Removes the desktop and closes the manager; `leak` names what a block
// still in use at the end means.
inline void headless_wm_close(window_manager* wm, int32_t usage_before, const char* leak) {
    if (wm->desktop) remove_window(wm->desktop, wm);
    win_close(wm);
    dprint_free_buffer();
    EXPECT_EQ(mem_get_usage(0), usage_before) << leak;
    dprint_set_file(nullptr);
}
