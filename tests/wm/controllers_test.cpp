// SPDX-License-Identifier: MIT
// Layout controller programs run by the region pass, without a display: every
// item kind, edges that follow the parent when it is resized (as after a
// screen resize), reference windows evaluated first, and reference cycles.
#include <gtest/gtest.h>

#include "wm/controllers.h"
#include "wm/headless_wm.h"
#include "wm/window_manager.h"

namespace {

class Controllers : public ::testing::Test {
  protected:
    window_manager wm{};
    window* desktop = nullptr;
    int32_t usage_before = 0;

    void SetUp() override {
        usage_before = headless_wm_open(&wm, 300, 200, nullptr);
        desktop = new_window("desktop", 0, 0, 300, 200, 0xFF000000, nullptr, nullptr, &wm);
    }
    void TearDown() override { headless_wm_close(&wm, usage_before, "controller programs left after win_close"); }
    window* child(int x, int y, int w, int h, window* parent = nullptr) {
        return new_window("child", x, y, w, h, 0xFF000000, parent ? parent : desktop, nullptr, &wm);
    }
    // The application's answer to a screen resize: the desktop takes the new size.
    void resize_desktop(int w, int h) {
        desktop->xsize = static_cast<int16_t>(w);
        desktop->ysize = static_cast<int16_t>(h);
        wm.screen_xsize = w;
        wm.screen_ysize = h;
        show_window(desktop);
        recalc_regions(&wm);
    }
    void layout() { resize_desktop(desktop->xsize, desktop->ysize); }
};

struct rect {
    int x, y, w, h;
};
void expect_rect(const window* w, rect r) {
    EXPECT_EQ(w->x, r.x);
    EXPECT_EQ(w->y, r.y);
    EXPECT_EQ(w->xsize, r.w);
    EXPECT_EQ(w->ysize, r.h);
}

TEST_F(Controllers, ExamplesOfTheSingleEdgePrograms) {
    // Right edge 10 from the parent's right side: 290 = 300 - 10.
    window* a = child(0, 0, 50, 20);
    set_window_controller(a, WCTL_X2, &wm, WCTL_FROM_END, 10, WCTL_END);
    // x at the parent's width minus 37: 263 = 300 * 100 / 100 - 37; the width stays 37 (x2 = 300 + 0 ... kept).
    window* b = child(0, 0, 37, 20);
    set_window_controller(b, WCTL_X, &wm, WCTL_PERCENT, 100, WCTL_SUB, 37, WCTL_END);
    set_window_controller(b, WCTL_X2, &wm, WCTL_PERCENT, 100, WCTL_END);
    // Bottom edge 20 above the parent's bottom: 180 = 200 - 20.
    window* c = child(0, 30, 10, 10);
    set_window_controller(c, WCTL_Y2, &wm, WCTL_FROM_END, 20, WCTL_END);
    layout();
    expect_rect(a, {0, 0, 290, 20});
    expect_rect(b, {263, 0, 37, 20});
    expect_rect(c, {0, 30, 10, 150});
    EXPECT_EQ(a->controllers_done, 1);
    EXPECT_EQ(a->controllers_set, 1);
}

TEST_F(Controllers, RightHalfFollowsTheParentWhenTheScreenIsResized) {
    window* w = child(5, 5, 5, 5);
    set_window_controller(w, WCTL_X, &wm, WCTL_PERCENT, 50, WCTL_END);
    set_window_controller(w, WCTL_X2, &wm, WCTL_PERCENT, 100, WCTL_END);
    set_window_controller(w, WCTL_Y, &wm, 0, WCTL_END);
    set_window_controller(w, WCTL_Y2, &wm, WCTL_FROM_END, 0, WCTL_END);
    // A nested window that keeps a 4-pixel margin inside the first one.
    window* inner = child(0, 0, 1, 1, w);
    set_window_controller(inner, WCTL_X, &wm, 4, WCTL_END);
    set_window_controller(inner, WCTL_X2, &wm, WCTL_FROM_END, 4, WCTL_END);
    layout();
    expect_rect(w, {150, 0, 150, 200});  // 150 = 300 * 50 / 100
    expect_rect(inner, {4, 0, 142, 1});  // 142 = 150 - 4 - 4
    resize_desktop(640, 480);
    expect_rect(w, {320, 0, 320, 480});
    expect_rect(inner, {4, 0, 312, 1});
    resize_desktop(101, 33);
    expect_rect(w, {50, 0, 51, 33});  // 50 = 101 * 50 / 100 (integer)
}

TEST_F(Controllers, ReferencedSiblingIsEvaluatedFirst) {
    // The region pass visits the topmost child first; the sibling lies below
    // w, so w's programs have to evaluate it on the spot.
    window* sibling = child(0, 0, 30, 10);
    window* w = child(0, 0, 20, 10);
    set_window_controller(w, WCTL_X, &wm, WCTL_WINDOW, sibling, WCTL_WIN_X2, WCTL_ADD, 4, WCTL_END);
    set_window_controller(w, WCTL_X2, &wm, WCTL_WINDOW, sibling, WCTL_WIN_X2, WCTL_ADD, 24, WCTL_END);
    set_window_controller(w, WCTL_Y, &wm, WCTL_WINDOW, sibling, WCTL_WIN_Y2, WCTL_END);
    set_window_controller(w, WCTL_Y2, &wm, WCTL_WINDOW, sibling, WCTL_WIN_Y1, WCTL_ADD, 50, WCTL_END);
    set_window_controller(sibling, WCTL_X, &wm, WCTL_FROM_END, 100, WCTL_END);
    set_window_controller(sibling, WCTL_X2, &wm, WCTL_FROM_END, 70, WCTL_END);
    set_window_controller(sibling, WCTL_Y, &wm, 7, WCTL_END);
    set_window_controller(sibling, WCTL_Y2, &wm, 17, WCTL_END);
    layout();
    expect_rect(sibling, {200, 7, 30, 10});  // 200 = 300 - 100, 230 = 300 - 70
    // 234 = 200 + 30 + 4; y from the sibling's bottom 17 to its top 7 + 50.
    expect_rect(w, {234, 17, 20, 40});
}

struct item_case {
    const char* what;
    std::vector<int> items;
    int start, parent_size, expected;
};

TEST_F(Controllers, ItemsOfOneProgram) {
    const item_case cases[] = {
        {"number sets", {42, WCTL_END}, 5, 300, 42},
        {"from end", {WCTL_FROM_END, 10, WCTL_END}, 0, 300, 290},
        {"from end stays until from start", {WCTL_FROM_END, 10, WCTL_SUB, 5, WCTL_END}, 0, 300, -5},  // 290 - (300 - 5)
        {"from start ends it", {WCTL_FROM_END, 10, WCTL_FROM_START, WCTL_SUB, 5, WCTL_END}, 0, 300, 285},
        {"percent ignores from end", {WCTL_FROM_END, WCTL_PERCENT, 25, WCTL_END}, 0, 300, 75},
        {"percent is cleared after one number", {WCTL_PERCENT, 50, WCTL_ADD, 7, WCTL_END}, 0, 300, 157},
        {"add and sub", {10, WCTL_ADD, 5, WCTL_SUB, 2, WCTL_END}, 0, 300, 13},
        {"min", {WCTL_PERCENT, 50, WCTL_MIN, 100, WCTL_END}, 0, 300, 100},
        {"min keeps the smaller", {WCTL_PERCENT, 50, WCTL_MIN, 100, WCTL_END}, 0, 150, 75},
        {"max", {20, WCTL_MAX, 30, WCTL_END}, 0, 300, 30},
        {"operation returns to set", {20, WCTL_MAX, 30, 4, WCTL_END}, 0, 300, 4},
        {"empty program keeps the value", {WCTL_END}, 77, 300, 77},
        {"percent of a large parent", {WCTL_PERCENT, 33, WCTL_END}, 0, 1001, 330},  // 1001 * 33 / 100 = 330.33
    };
    for (const item_case& c : cases) {
        std::vector<int32_t> program(c.items.begin(), c.items.end());
        auto* block = static_cast<int32_t*>(mem_new(0, static_cast<int32_t>(program.size() * 4), "test"));
        std::copy(program.begin(), program.end(), block);
        EXPECT_EQ(wctl_run_program(block, c.start, c.parent_size, &wm), c.expected) << c.what;
        mem_free(block);
    }
}

TEST_F(Controllers, SaveAndRestoreCarryAValueBetweenEdges) {
    // x1 is evaluated before x2, so x2 can start from x1's saved value.
    window* w = child(0, 0, 1, 1);
    set_window_controller(w, WCTL_X, &wm, WCTL_PERCENT, 10, WCTL_SAVE, WCTL_END);
    set_window_controller(w, WCTL_X2, &wm, WCTL_RESTORE, WCTL_ADD, 50, WCTL_END);
    layout();
    expect_rect(w, {30, 0, 50, 1});  // 30 = 300 * 10 / 100; 80 = 30 + 50
    EXPECT_EQ(wm.saved_value, 30);
}

TEST_F(Controllers, EdgesInReverseOrderGiveThePositiveRectangle) {
    window* w = child(0, 0, 1, 1);
    set_window_controller(w, WCTL_X, &wm, 90, WCTL_END);
    set_window_controller(w, WCTL_X2, &wm, 40, WCTL_END);
    layout();
    expect_rect(w, {40, 0, 50, 1});
}

TEST_F(Controllers, ProgramBlockGrowsAndIsReused) {
    window* w = child(0, 0, 1, 1);
    // 12 items = 48 bytes: three steps of 16 bytes.
    set_window_controller(w, WCTL_X, &wm, 1, WCTL_ADD, 1, WCTL_ADD, 1, WCTL_ADD, 1, WCTL_ADD, 1, WCTL_ADD, 1,
                          WCTL_END);
    EXPECT_EQ(mem_get_size(w->controllers[WCTL_X]), 48);
    int32_t* block = w->controllers[WCTL_X];
    set_window_controller(w, WCTL_X, &wm, 9, WCTL_END);
    EXPECT_EQ(w->controllers[WCTL_X], block);
    layout();
    expect_rect(w, {1, 0, 8, 1});  // x1 9, x2 the old x + xsize = 0 + 1
    set_window_controller(w, 4, &wm, 1, WCTL_END);  // no such controller: ignored
    EXPECT_EQ(w->controllers[3], nullptr);
}

TEST_F(Controllers, ReferenceCyclesEndAndReadThePresentGeometry) {
    // a refers to b and b back to a; the pass visits b (the upper one)
    // first, so a is evaluated from inside b's evaluation and reads b as it
    // stands.
    window* a = child(5, 0, 10, 10);
    window* b = child(100, 0, 10, 10);
    set_window_controller(a, WCTL_X, &wm, WCTL_WINDOW, b, WCTL_WIN_X1, WCTL_SUB, 50, WCTL_END);
    set_window_controller(b, WCTL_X, &wm, WCTL_WINDOW, a, WCTL_WIN_X2, WCTL_ADD, 2, WCTL_END);
    set_window_controller(b, WCTL_X2, &wm, WCTL_WINDOW, a, WCTL_WIN_X2, WCTL_ADD, 12, WCTL_END);
    // A window referring to itself.
    window* self = child(20, 0, 10, 10);
    set_window_controller(self, WCTL_X, &wm, WCTL_WINDOW, self, WCTL_WIN_X1, WCTL_ADD, 3, WCTL_END);
    layout();
    expect_rect(a, {15, 0, 35, 10});  // x1 = b's old x 100 - 50 = 50, x2 = 5 + 10 = 15
    expect_rect(b, {52, 0, 10, 10});  // 52 = a's x2 50 + 2, 62 = 50 + 12
    EXPECT_EQ(self->x, 23);
    EXPECT_EQ(a->controllers_done, 1);
    EXPECT_EQ(b->controllers_done, 1);
}

TEST_F(Controllers, HiddenWindowsAndTheDesktopAreNotEvaluated) {
    window* hidden = child(0, 0, 10, 10);
    set_window_controller(hidden, WCTL_X, &wm, 50, WCTL_END);
    set_window_controller(desktop, WCTL_X, &wm, 50, WCTL_END);
    layout();
    hide_window(hidden);
    hidden->x = 1;
    recalc_regions(&wm);
    EXPECT_EQ(hidden->x, 1);
    EXPECT_EQ(desktop->x, 0);
}

}  // namespace
