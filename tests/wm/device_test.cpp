// Key table and pointer scaling of the display device (pure functions; the
// X event path itself is checked under Xvfb by wm_x_tests).
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "wm/device.h"
#include "wm/window_manager.h"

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
        // No event for these.
        {XK_F13, 0}, {XK_Num_Lock, 0}, {XK_Pause, 0}, {XK_KP_Enter, 0}, {31, 0}, {127, 0}, {XK_eacute, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(device_key_code(c.sym), c.code) << std::hex << c.sym;
}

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
