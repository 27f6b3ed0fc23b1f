// SPDX-License-Identifier: MIT
// Key table, pointer scaling and window sizes of the display device (pure
// functions; the X event path itself is checked under Xvfb by wm_x_tests).
#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/dprint.h"
#include "support/capture.h"
#include "wm/device.h"
#include "wm/window_manager.h"

// Runs four pure functions of the display device over tables of inputs and expected results, one
// table and one loop per test. The two tests that take a configured text also check what is
// logged: they point the debug output at a scratch file, make one call, detach the output and
// compare the whole file with the expected line. The checks do not stop at a failure, so one run
// reports every wrong row.
TEST(DeviceKeys, SymbolsMapToKeyCodes) {
    struct {
        unsigned long sym;
        int code;
    } cases[] = {
        {XK_space, 32},  {XK_asciitilde, 126}, {XK_a, 'a'},     {XK_A, 'A'},  // the queue lowers letters later
        {XK_BackSpace, KEY_BACKSPACE}, {XK_Tab, KEY_TAB},       {XK_Return, KEY_ENTER},
        {XK_Escape, KEY_ESCAPE},       {XK_F1, 128},            {XK_F12, 139},
        {XK_Up, KEY_UP},               {XK_Down, KEY_DOWN},     {XK_Left, KEY_LEFT},
        {XK_Right, KEY_RIGHT},         {XK_Insert, KEY_INSERT}, {XK_Delete, KEY_DELETE},
        {XK_Home, KEY_HOME},           {XK_End, KEY_END},       {XK_Prior, KEY_PAGEUP},
        {XK_Next, KEY_PAGEDOWN},       {XK_Caps_Lock, KEY_CAPSLOCK},
        {XK_Shift_L, KEY_SHIFT},       {XK_Shift_R, KEY_SHIFT}, {XK_Control_L, KEY_CTRL},
        {XK_Control_R, KEY_CTRL},      {XK_Alt_L, KEY_ALT},     {XK_Alt_R, KEY_ALT},
        {XF86XK_AudioPlay, KEY_MEDIA_PLAY}, {XF86XK_AudioPause, KEY_MEDIA_PAUSE},
        {XF86XK_AudioStop, KEY_MEDIA_STOP}, {XF86XK_AudioNext, KEY_MEDIA_NEXT}, {XF86XK_AudioPrev, KEY_MEDIA_PREV},
        // No event for these.
        {XK_F13, 0}, {XK_Num_Lock, 0}, {XK_Pause, 0}, {XK_KP_Enter, 0}, {31, 0}, {127, 0}, {XK_eacute, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(device_key_code(c.sym), c.code) << std::hex << c.sym;
}

// The rate passed in is 75 in every row and no row configures 75, so a result of 75 can only be
// the fallback. A trailing blank is accepted, trailing letters are not.
TEST(DeviceFrames, TheLimitComesFromMaxfpsOrTheRefreshRate) {
    const std::string log = ::testing::TempDir() + "device_frames_log.txt";
    struct {
        const char* configured;
        int limit;
        bool logged;
    } cases[] = {
        {nullptr, 75, false},  // not configured: the display's rate
        {"30", 30, false},      {"0", 0, false},  // 0: unbounded
        {"240 ", 240, false},   {"1000000", 1000000, false},
        {"-1", 75, true},       {"abc", 75, true}, {"", 75, true}, {"60fps", 75, true},
        {"99999999999", 75, true},  // beyond an int
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configured ? c.configured : "(none)");
        // Each row starts without a file, so a line found afterwards comes from this row's call.
        std::remove(log.c_str());
        dprint_set_file(log.c_str());
        EXPECT_EQ(device_frame_limit_for(c.configured, 75), c.limit);
        // The debug output leaves the file before it is read here and deleted for the next row.
        dprint_set_file(nullptr);
        // The string is built only for logged rows: a std::string must not be made from null, so
        // the null row has to stay unlogged.
        EXPECT_EQ(read_file(log), c.logged ? "MAIN: maxfps \"" + std::string(c.configured) + "\" is not a frame rate, using 75\n"
                                           : "");
    }
    std::remove(log.c_str());
}

// The quotient is truncated before the multiplication, so a pixel can be lost even at equal sizes:
// 639 of 640 gives 638, where 639 x 640 / 640 would give 639.
TEST(DevicePointer, ScaledInFixedPointWith11FractionBits) {
    struct {
        int pos, window, screen, scaled;
    } cases[] = {
        {0, 640, 640, 0},
        {639, 640, 640, 638},  // 1308672 / 640 = 2044.8 -> 2044; 2044 x 640 = 1308160 >> 11 = 638
        {320, 640, 640, 320},  // 655360 / 640 = 1024; x 640 >> 11 = 320
        {400, 800, 640, 320},  // 819200 / 800 = 1024; x 640 >> 11 = 320
        {10, 0, 640, 0},       // a window of no size
    };
    for (const auto& c : cases)
        EXPECT_EQ(device_scale_pointer(c.pos, c.window, c.screen), c.scaled) << c.pos << " of " << c.window;
}

// The upper bound is raised to 16 when the limit is lower, as in the row with limit 10. A number
// beyond an int saturates at 2147483647 and is then cut to the limit, whereas the frame limit
// refuses the same text.
TEST(DeviceWindowSize, ConfiguredSizesAreKeptWithinRangeAndReported) {
    const std::string log = ::testing::TempDir() + "device_size_log.txt";
    struct {
        const char* configured;
        int limit, size;
        const char* line;  // logged, or null for nothing
    } cases[] = {
        {nullptr, 1024, 640, nullptr},  // not configured: the wished 640
        {"800", 1024, 800, nullptr},
        {"16", 1024, 16, nullptr},
        {"0", 1024, 16, "MAIN: width 0 is out of range 16..1024, using 16\n"},
        {"-5", 1024, 16, "MAIN: width -5 is out of range 16..1024, using 16\n"},
        {"1", 1024, 16, "MAIN: width 1 is out of range 16..1024, using 16\n"},
        {"100000", 1024, 1024, "MAIN: width 100000 is out of range 16..1024, using 1024\n"},
        {"99999999999", 8192, 8192, "MAIN: width 2147483647 is out of range 16..8192, using 8192\n"},
        {"abc", 1024, 640, "MAIN: width \"abc\" is not a number, using 640\n"},
        {"12abc", 1024, 640, "MAIN: width \"12abc\" is not a number, using 640\n"},
        {"", 1024, 640, "MAIN: width \"\" is not a number, using 640\n"},
        {" 300 ", 1024, 300, nullptr},
        {"100", 10, 16, "MAIN: width 100 is out of range 16..16, using 16\n"},  // a screen below 16
    };
    for (const auto& c : cases) {
        std::remove(log.c_str());
        dprint_set_file(log.c_str());
        // The null row needs no guard in the message, as gtest prints a null pointer as (null).
        EXPECT_EQ(device_window_size("width", c.configured, 640, c.limit), c.size) << c.configured;
        dprint_set_file(nullptr);
        // Null becomes empty text because comparing a std::string with a null pointer is
        // undefined.
        EXPECT_EQ(read_file(log), c.line ? c.line : "") << c.configured;
    }
    std::remove(log.c_str());
}
