// SPDX-License-Identifier: MIT
// Display device on a real X server: window properties, keys and buttons sent
// through XTest, pointer scaling, resizing, the window being destroyed from
// another client, and floods of pointer motion that must neither delay a key
// nor crowd one out of the event queue.
// gtest first: Xlib defines None as a macro.
#include "wm/x_fixture.h"

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>

#include "base/clock.h"
#include "wm/device.h"
#include "wm/draw.h"

namespace {

Display* dpy(window_manager& wm) { return static_cast<Display*>(wm.display); }

// Events of the given types, in order, from the recorded ones.
std::vector<wm_event> of_types(std::initializer_list<int> types) {
    std::vector<wm_event> out;
    for (const wm_event& e : g_x_events)
        for (int t : types)
            if (e.type == t) out.push_back(e);
    return out;
}

class DisplayDevice : public XWindow {
  protected:
    void SetUp() override {
        XWindow::SetUp();
        if (HasFatalFailure()) return;
        // Focus follows the pointer (there is no window manager).
        XTestFakeMotionEvent(dpy(wm), -1, 100, 100, 0);
        XSync(dpy(wm), False);
        settle(50);
        g_x_events.clear();
    }

    void key(KeySym sym, bool down) {
        KeyCode code = XKeysymToKeycode(dpy(wm), sym);
        ASSERT_NE(code, 0) << "no key code for symbol " << sym;
        XTestFakeKeyEvent(dpy(wm), code, down ? True : False, 0);
        XSync(dpy(wm), False);
    }

    void tap(KeySym sym) {
        key(sym, true);
        key(sym, false);
    }

    // Steps until count events of the key types have arrived.
    std::vector<wm_event> keys(size_t count) {
        int32_t start = time_ms();
        while (of_types({WM_EVENT_KEY_DOWN, WM_EVENT_KEY_UP}).size() < count && time_ms() - start < 3000) {
            wm_event ev;
            event_step(&ev, &wm);
        }
        settle(30);
        return of_types({WM_EVENT_KEY_DOWN, WM_EVENT_KEY_UP});
    }
};

}  // namespace

TEST_F(DisplayDevice, WindowHasTitleSizeCommandLineAndDoubleBuffer) {
    char* name = nullptr;
    ASSERT_NE(XFetchName(dpy(wm), wm.x_window, &name), 0);
    EXPECT_STREQ(name, "wm x test");
    XFree(name);
    Window root;
    int x, y;
    unsigned int w, h, border, depth;
    XGetGeometry(dpy(wm), wm.x_window, &root, &x, &y, &w, &h, &border, &depth);
    EXPECT_EQ(w, 200u);
    EXPECT_EQ(h, 160u);
    char** argv = nullptr;
    int argc = 0;
    ASSERT_NE(XGetCommand(dpy(wm), wm.x_window, &argv, &argc), 0);
    ASSERT_EQ(argc, 2);
    EXPECT_STREQ(argv[1], "--probe");
    XFreeStringList(argv);
    EXPECT_EQ(wm.double_buffer, 1);
    EXPECT_EQ(wm.viewport_xsize, 200);
    EXPECT_EQ(wm.default_font, 1);
    EXPECT_EQ(wm.big_screen, 0);  // 160 is not above 320
    EXPECT_EQ(wm.decor_header_size, 14);
    EXPECT_NE(log().find("MAIN: device start\nMAIN: screen_xsize = 200\nMAIN: screen_ysize = 160\n"
                         "MAIN: system palette init\nMAIN: wmanager initialized\n"),
              std::string::npos);
}

TEST_F(DisplayDevice, KeysMapToCodesAndModifiersChangeBeforeTheirOwnEvents) {
    tap(XK_Escape);
    key(XK_Shift_L, true);
    tap(XK_a);
    key(XK_Shift_L, false);
    key(XK_Control_R, true);
    tap(XK_Right);
    key(XK_Control_R, false);
    tap(XK_F12);
    tap(XK_Prior);
    std::vector<wm_event> got = keys(14);
    struct {
        int type, key, flags;
    } expected[] = {
        {WM_EVENT_KEY_DOWN, KEY_ESCAPE, 0},      {WM_EVENT_KEY_UP, KEY_ESCAPE, 0},
        {WM_EVENT_KEY_DOWN, KEY_SHIFT, MOD_SHIFT},  // the bit is set before its own event
        {WM_EVENT_KEY_DOWN, 'a', MOD_SHIFT},     {WM_EVENT_KEY_UP, 'a', MOD_SHIFT},
        {WM_EVENT_KEY_UP, KEY_SHIFT, 0},         // and cleared before its release
        {WM_EVENT_KEY_DOWN, KEY_CTRL, MOD_CTRL}, {WM_EVENT_KEY_DOWN, KEY_RIGHT, MOD_CTRL},
        {WM_EVENT_KEY_UP, KEY_RIGHT, MOD_CTRL},  {WM_EVENT_KEY_UP, KEY_CTRL, 0},
        {WM_EVENT_KEY_DOWN, 139, 0},             {WM_EVENT_KEY_UP, 139, 0},  // F12 = 128 + 11
        {WM_EVENT_KEY_DOWN, KEY_PAGEUP, 0},      {WM_EVENT_KEY_UP, KEY_PAGEUP, 0},
    };
    ASSERT_EQ(got.size(), std::size(expected));
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].type, expected[i].type) << i;
        EXPECT_EQ(got[i].key, expected[i].key) << i;
        EXPECT_EQ(got[i].event_flags, expected[i].flags) << i;
        EXPECT_EQ(got[i].pressure, 1024) << i;
        EXPECT_EQ(got[i].x, 0) << i;
        EXPECT_EQ(got[i].win, nullptr) << i;  // no focus window
    }
}

TEST_F(DisplayDevice, KeysWithoutCodePostNothing) {
    tap(XK_Num_Lock);
    tap(XK_Pause);
    tap(XK_b);
    std::vector<wm_event> got = keys(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].key, 'b');
}

TEST_F(DisplayDevice, ButtonsWheelAndMotionAreScaledToTheScreen) {
    window* d = new_window("desktop", 0, 0, kWidth, kHeight, 0xFF000000, nullptr, nullptr, &wm);
    show_window(d);
    recalc_regions(&wm);
    XTestFakeMotionEvent(dpy(wm), -1, 30, 40, 0);
    XTestFakeButtonEvent(dpy(wm), 1, True, 0);
    XTestFakeButtonEvent(dpy(wm), 1, False, 0);
    XTestFakeButtonEvent(dpy(wm), 4, True, 0);
    XTestFakeButtonEvent(dpy(wm), 4, False, 0);
    XTestFakeButtonEvent(dpy(wm), 5, True, 0);
    XTestFakeButtonEvent(dpy(wm), 5, False, 0);
    XTestFakeButtonEvent(dpy(wm), 3, True, 0);
    XTestFakeMotionEvent(dpy(wm), -1, 199, 159, 0);
    XTestFakeButtonEvent(dpy(wm), 3, False, 0);
    XSync(dpy(wm), False);
    settle(300);
    std::vector<wm_event> got = of_types({WM_EVENT_MOUSE_DOWN, WM_EVENT_MOUSE_UP, WM_EVENT_MOUSE_MOVE});
    // x 30 in a 200-wide window: (30 x 2048) / 200 = 307, 307 x 200 = 61400,
    // 61400 >> 11 = 29. y 40 of 160: 81920 / 160 = 512, x 160 >> 11 = 40.
    // x 199: 407552 / 200 = 2037, x 200 = 407400 >> 11 = 198;
    // y 159: 325632 / 160 = 2035, x 160 = 325600 >> 11 = 158.
    struct {
        int type, x, y, key;
    } expected[] = {
        {WM_EVENT_MOUSE_MOVE, 29, 40, 0},
        {WM_EVENT_MOUSE_DOWN, 29, 40, MOUSE_LEFT},
        {WM_EVENT_MOUSE_UP, 29, 40, MOUSE_LEFT},
        {WM_EVENT_MOUSE_DOWN, 29, 40, MOUSE_WHEEL_UP},
        {WM_EVENT_MOUSE_UP, 29, 40, 0},
        {WM_EVENT_MOUSE_DOWN, 29, 40, MOUSE_WHEEL_DOWN},
        {WM_EVENT_MOUSE_UP, 29, 40, 0},
        {WM_EVENT_MOUSE_DOWN, 29, 40, MOUSE_RIGHT},
        {WM_EVENT_MOUSE_MOVE, 198, 158, MOUSE_RIGHT},  // held-button mask
        {WM_EVENT_MOUSE_UP, 198, 158, MOUSE_RIGHT},
    };
    ASSERT_EQ(got.size(), std::size(expected));
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].type, expected[i].type) << i;
        EXPECT_EQ(got[i].x, expected[i].x) << i;
        EXPECT_EQ(got[i].y, expected[i].y) << i;
        EXPECT_EQ(got[i].key, expected[i].key) << i;
    }
    EXPECT_EQ(wm.focus_win, d);  // the left click focused the desktop
    EXPECT_EQ(device_scale_pointer(639, 640, 640), 638);
}

TEST_F(DisplayDevice, ResizeFollowsTheWindowOnlyWhenTheSizeChanges) {
    window* d = new_window("desktop", 0, 0, kWidth, kHeight, 0xFF000000, nullptr, nullptr, &wm);
    show_window(d);
    XResizeWindow(dpy(wm), wm.x_window, 240, 180);
    XSync(dpy(wm), False);
    ASSERT_TRUE(wait_for(WM_EVENT_SCREEN_RESIZE));
    EXPECT_EQ(g_x_events.back().win, d);
    EXPECT_EQ(wm.screen_xsize, 240);
    EXPECT_EQ(wm.screen_ysize, 180);
    EXPECT_EQ(wm.viewport_xsize, 240);

    // A move is a configure notify with the same size: no resize event, but
    // the viewport is set again.
    g_x_events.clear();
    wm.viewport_xsize = 1;
    XMoveWindow(dpy(wm), wm.x_window, 5, 5);
    XSync(dpy(wm), False);
    settle(200);
    EXPECT_TRUE(of_types({WM_EVENT_SCREEN_RESIZE}).empty());
    EXPECT_EQ(wm.viewport_xsize, 240);

    // Without following, the screen keeps its size and the pointer is scaled:
    // x 150 of a 300-wide window on a 240-wide screen: 307200 / 300 = 1024,
    // x 240 = 245760 >> 11 = 120.
    wm.flags &= ~DEVICE_FLAG_FOLLOW_RESIZE;
    XResizeWindow(dpy(wm), wm.x_window, 300, 180);
    XSync(dpy(wm), False);
    settle(200);
    EXPECT_EQ(wm.screen_xsize, 240);
    g_x_events.clear();
    XTestFakeMotionEvent(dpy(wm), -1, 155, 50, 0);  // window at x 5
    XSync(dpy(wm), False);
    ASSERT_TRUE(wait_for(WM_EVENT_MOUSE_MOVE));
    EXPECT_EQ(of_types({WM_EVENT_MOUSE_MOVE}).back().x, 120);
}

TEST_F(DisplayDevice, WindowDestroyedFromOutsideEndsCleanly) {
    Display* other = XOpenDisplay(std::getenv("DISPLAY"));
    ASSERT_NE(other, nullptr);
    XDestroyWindow(other, wm.x_window);
    XCloseDisplay(other);
    // Frames drawn before the notice arrives must not kill the process.
    gl_fill_rect(0, 0, 10, 10, 0xFFFFFFFF);
    frame_end(&wm);
    ASSERT_TRUE(wait_for(WM_EVENT_DISPLAY_CLOSED));
    EXPECT_EQ(device_window_closed(), 1);
    EXPECT_EQ(g_x_events.back().win, nullptr);
    gl_fill_rect(0, 0, 10, 10, 0xFFFFFFFF);
    frame_end(&wm);
    frame_end(&wm);
    win_close(&wm);
    EXPECT_NE(log().find("device_end(): stage 1\ndevice_end(): stage 3\ndevice_end(): stage 4\n"), std::string::npos);
}

// The window manager's close button sends WM_DELETE_WINDOW through the
// protocol the window announces; it arrives as a close request, and a
// program that does not handle it quits as it would on Escape.
TEST_F(DisplayDevice, WindowManagerCloseArrivesAsCloseRequest) {
    Display* d = dpy(wm);
    Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False), del = XInternAtom(d, "WM_DELETE_WINDOW", False);
    Atom* announced = nullptr;
    int count = 0;
    ASSERT_NE(XGetWMProtocols(d, wm.x_window, &announced, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(announced[0], del);
    XFree(announced);

    Display* other = XOpenDisplay(std::getenv("DISPLAY"));
    ASSERT_NE(other, nullptr);
    XEvent message = {};
    message.xclient.type = ClientMessage;
    message.xclient.window = wm.x_window;
    message.xclient.message_type = protocols;
    message.xclient.format = 32;
    message.xclient.data.l[0] = static_cast<long>(del);
    message.xclient.data.l[1] = CurrentTime;
    XSendEvent(other, wm.x_window, False, NoEventMask, &message);
    XCloseDisplay(other);
    ASSERT_EQ(wm.exit_request, 0);
    ASSERT_TRUE(wait_for(WM_EVENT_CLOSE_REQUEST));
    EXPECT_EQ(wm.exit_request, 1);
    // The window itself stays until the program closes it.
    EXPECT_EQ(device_window_closed(), 0);
}

TEST_F(DisplayDevice, EndLogsItsStagesAndReleasesTheDisplay) {
    win_close(&wm);
    EXPECT_EQ(wm.display, nullptr);
    std::string text = log();
    EXPECT_NE(text.find("device_end(): stage 1\ndevice_end(): stage 3\ndevice_end(): stage 4\n"), std::string::npos);
    EXPECT_EQ(text.find("stage 2"), std::string::npos);
    EXPECT_EQ(text.find("X error"), std::string::npos);
}

TEST_F(DisplayDevice, HeldKeyRepeatsKeyDownsWithOneKeyUp) {
    // The test server starts with its repeat off; turn it on for this test.
    XKeyboardControl on = {};
    on.auto_repeat_mode = AutoRepeatModeOn;
    XChangeKeyboardControl(dpy(wm), KBAutoRepeatMode, &on);
    unsigned int delay = 0, interval = 0;
    XkbGetAutoRepeatRate(dpy(wm), XkbUseCoreKbd, &delay, &interval);
    XkbSetAutoRepeatRate(dpy(wm), XkbUseCoreKbd, 100, 20);
    key(XK_g, true);
    settle(400);  // about (400 - 100) / 20 = 15 repeats
    key(XK_g, false);
    std::vector<wm_event> got = keys(2);
    XkbSetAutoRepeatRate(dpy(wm), XkbUseCoreKbd, delay, interval);
    ASSERT_GE(got.size(), 4u);
    for (size_t i = 0; i + 1 < got.size(); i++) {
        EXPECT_EQ(got[i].type, WM_EVENT_KEY_DOWN) << i;
        EXPECT_EQ(got[i].key, 'g') << i;
    }
    EXPECT_EQ(got.back().type, WM_EVENT_KEY_UP);
}

namespace {

// Main-loop steps (event step and frame end, as the program entry runs
// them) until a key-down has been dispatched; -1 after `limit` steps.
int steps_to_key_down(window_manager& wm, int limit) {
    for (int step = 1; step <= limit; step++) {
        wm_event ev;
        event_step(&ev, &wm);
        frame_end(&wm);
        if (!of_types({WM_EVENT_KEY_DOWN}).empty()) return step;
    }
    return -1;
}

}  // namespace

TEST_F(DisplayDevice, KeyAfterAMotionFloodActsWithinAFewFrames) {
    window* d = new_window("desktop", 0, 0, kWidth, kHeight, 0xFF000000, nullptr, nullptr, &wm);
    show_window(d);
    recalc_regions(&wm);
    // 5000 moves over the window, then a key; XSync makes the server send
    // them all before the test goes on.
    constexpr int kMoves = 5000;
    for (int i = 0; i < kMoves; i++) XTestFakeMotionEvent(dpy(wm), -1, 10 + i % 180, 10 + i % 140, 0);
    key(XK_Return, true);
    key(XK_Return, false);
    // One pump takes the whole flood as one move, the next step the key.
    int steps = steps_to_key_down(wm, 100);
    EXPECT_GE(steps, 1);
    EXPECT_LE(steps, 3);
    std::vector<wm_event> moves = of_types({WM_EVENT_MOUSE_MOVE});
    ASSERT_FALSE(moves.empty());
    EXPECT_LE(moves.size(), 3u);
    // The latest position: move 4999 at (10 + 4999 % 180, 10 + 4999 % 140) =
    // (10 + 139, 10 + 99) = (149, 109); 149 x 2048 / 200 = 1525, x 200 >> 11 =
    // 148; 109 x 2048 / 160 = 1395, x 160 >> 11 = 108.
    EXPECT_EQ(moves.back().x, 148);
    EXPECT_EQ(moves.back().y, 108);
}

TEST_F(DisplayDevice, MoreInputThanTheQueueHoldsLosesNoKeyOrButton) {
    window* d = new_window("desktop", 0, 0, kWidth, kHeight, 0xFF000000, nullptr, nullptr, &wm);
    show_window(d);
    recalc_regions(&wm);
    // 40 rounds of a burst of moves, a key tap and a click: 160 key and
    // button events, five times what the queue holds, all pending at once.
    constexpr int kRounds = 40;
    for (int r = 0; r < kRounds; r++) {
        for (int i = 0; i < 50; i++) XTestFakeMotionEvent(dpy(wm), -1, 20 + i, 20 + r, 0);
        KeyCode code = XKeysymToKeycode(dpy(wm), r % 2 ? XK_a : XK_b);
        XTestFakeKeyEvent(dpy(wm), code, True, 0);
        XTestFakeKeyEvent(dpy(wm), code, False, 0);
        XTestFakeButtonEvent(dpy(wm), 1, True, 0);
        XTestFakeButtonEvent(dpy(wm), 1, False, 0);
    }
    XSync(dpy(wm), False);
    settle(500);
    std::vector<wm_event> got = of_types({WM_EVENT_KEY_DOWN, WM_EVENT_KEY_UP, WM_EVENT_MOUSE_DOWN, WM_EVENT_MOUSE_UP});
    ASSERT_EQ(got.size(), 4u * kRounds);
    const int order[] = {WM_EVENT_KEY_DOWN, WM_EVENT_KEY_UP, WM_EVENT_MOUSE_DOWN, WM_EVENT_MOUSE_UP};
    for (int r = 0; r < kRounds; r++)
        for (int k = 0; k < 4; k++) {
            const wm_event& e = got[4 * r + k];
            EXPECT_EQ(e.type, order[k]) << r << " " << k;
            if (k < 2) EXPECT_EQ(e.key, r % 2 ? 'a' : 'b') << r;
            else EXPECT_EQ(e.key, MOUSE_LEFT) << r;
        }
    // Each round's burst arrived as one move.
    EXPECT_LE(of_types({WM_EVENT_MOUSE_MOVE}).size(), static_cast<size_t>(kRounds) + 1);
}
