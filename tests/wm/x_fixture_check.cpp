// SPDX-License-Identifier: MIT
// The X checks' fixture (see x_fixture.h).
#include "wm/x_fixture.h"

#include <GL/gl.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/clock.h"
#include "base/dprint.h"

// Runs a fresh window manager around each test and lets the test observe it. Stepping the manager
// routes events to the handler, which appends them to one global list that wait_for() searches;
// SetUp() empties that list, so tests don't see each other's events.
std::vector<wm_event> g_x_events;

int app_event_handler(wm_event* event, window_manager*) {
    if (event->type != WM_EVENT_FRAME) g_x_events.push_back(*event);
    return 0;
}

namespace {
const std::string& log_path() {
    static const std::string path = ::testing::TempDir() + "wm_x_log.txt";
    return path;
}
}  // namespace

void XWindow::SetUp() {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under tests/e2e/wm_x_test.sh";
    std::remove(log_path().c_str());
    dprint_set_file(log_path().c_str());
    static char prog[] = "wm_x_tests", arg[] = "--probe";
    static char* argv[] = {prog, arg, nullptr};
    ASSERT_EQ(win_init("wm x test", kWidth, kHeight, 1, 2, argv, &wm), 0);
    g_x_events.clear();
}

void XWindow::TearDown() {
    // The desktop goes first, while the manager is still open.
    if (wm.desktop) remove_window(wm.desktop, &wm);
    if (wm.initialized) win_close(&wm);
    dprint_free_buffer();
    dprint_set_file(nullptr);
}

bool XWindow::wait_for(int type, int timeout_ms) {
    int32_t start = time_ms();
    size_t seen = 0;
    while (time_ms() - start < timeout_ms) {
        wm_event ev;
        event_step(&ev, &wm);
        // The scan starts at 0, so an event recorded before the call also counts; seen then keeps
        // later steps from rescanning old entries.
        for (; seen < g_x_events.size(); seen++)
            if (g_x_events[seen].type == type) return true;
    }
    return false;
}

void XWindow::settle(int ms) {
    int32_t start = time_ms();
    while (time_ms() - start < ms) {
        wm_event ev;
        event_step(&ev, &wm);
    }
}

uint32_t XWindow::pixel(int x, int y) {
    unsigned char p[4] = {};
    glReadBuffer(GL_BACK);
    // GL counts rows from the bottom: with 160 rows, y 0 reads row 159.
    glReadPixels(x, wm.screen_ysize - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return p[0] | p[1] << 8 | p[2] << 16;
}

std::string XWindow::log() {
    std::ifstream in(log_path());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
