// SPDX-License-Identifier: MIT
// Shared set-up of the X checks: a started window manager on the test's
// X server (DISPLAY), an app handler that records every routed event, and
// helpers to wait for events and read back pixels of the frame being drawn.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wm/window_manager.h"

extern std::vector<wm_event> g_x_events;  // recorded by app_event_handler

class XWindow : public ::testing::Test {
  protected:
    window_manager wm{};
    static constexpr int kWidth = 200, kHeight = 160;

    void SetUp() override;
    void TearDown() override;
    // Steps the manager until an event of type arrives (true) or timeout_ms
    // pass (false). Events stay recorded in g_x_events.
    bool wait_for(int type, int timeout_ms = 3000);
    // Steps for a while so that nothing is left pending.
    void settle(int ms = 100);
    // 0x00BBGGRR of the back buffer at screen pixel (x, y).
    uint32_t pixel(int x, int y);
    std::string log();
};
