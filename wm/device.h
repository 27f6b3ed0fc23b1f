// SPDX-License-Identifier: MIT
// Display device: the one X11 window with its GLX context. Puts OpenGL into
// the 2D pixel state all drawing relies on, turns X events into window-manager
// events, presents frames at a pace the display can show (and none while the
// window cannot be seen), tells the desktop's window manager what the window
// is (title, icon, process, full screen) and closes everything at the end.
#pragma once
#include <cstdint>

struct window_manager;

enum {
    DEVICE_FLAG_FOLLOW_RESIZE = 1,
    DEVICE_FLAG_NO_BORDER = 2,  // stored only; the X window manager decides about borders
    DEVICE_FLAG_YIELD = 4,      // an idle pump yields instead of sleeping 1 ms
    DEVICE_FLAG_FULLSCREEN = 8,  // the window asks the window manager for the full screen from the start
};

// Frames per second when the display's refresh rate is unknown.
constexpr int DEVICE_DEFAULT_REFRESH = 60;

// Opens the display and the window; 0 on success, non-zero after a logged
// failure (nothing stays open then): no display, no GLX, no visual, no
// context, the window refused (5) or the context not made current on it (6).
// The configuration's width and height replace xsize and ysize
// (device_window_size); its maxfps sets the frame limit (device_flip).
// name is the title in UTF-8. The window names its process and machine
// (_NET_WM_PID, WM_CLIENT_MACHINE) and takes part in the close protocol.
int device_start(const char* name, int xsize, int ysize, int flags, window_manager* wm);
// Safe after the window was destroyed from outside and after a failed start.
void device_end(window_manager* wm);
// Translates every X event pending at the call into window-manager events,
// as many as the event queue has room for (the rest stay pending); of
// consecutive pointer motions only the latest is posted. When nothing was
// pending and nothing is queued, sleeps 1 ms (or yields). Returns
// wm->exit_request.
int device_event_pump(window_manager* wm);
// Presents the frame, then waits so that frames come no faster than the
// frame limit: the configuration's maxfps when it is a whole number (0 =
// unbounded: no swap interval asked for and no waiting), else the display's
// refresh rate (DEVICE_DEFAULT_REFRESH when unknown); where GLX offers it, a
// swap interval of 1 is asked for as well, so that the driver shows each
// frame once. While the window cannot be seen (device_window_shown is 0) it
// presents nothing and only waits one frame period; once the window is
// gone it does nothing.
void device_flip(window_manager* wm);
// 1 while the window can be seen: mapped and not fully covered by other
// windows, and not destroyed. Drawing while it is 0 is wasted.
int device_window_shown();
// Sets the window's title, UTF-8: WM_NAME and WM_ICON_NAME, and
// _NET_WM_NAME and _NET_WM_ICON_NAME, which desktops read as UTF-8.
void device_set_title(window_manager* wm, const char* title);
// Gives the window its icon (_NET_WM_ICON): count values, one or more images
// each as its width, its height and width x height pixels 0xAARRGGBB, row by
// row from the top.
void device_set_icon(window_manager* wm, const uint32_t* icon, int count);
// Asks the window manager to switch the window between full screen and its
// own size (_NET_WM_STATE_FULLSCREEN). Without a window manager nothing
// changes.
void device_toggle_fullscreen(window_manager* wm);
// Asks the window manager to raise the window and give it the focus.
void device_raise(window_manager* wm);
void device_gl_init(window_manager* wm);
void device_viewport(window_manager* wm);
// 1 after the X window was destroyed (drawing has stopped), else 0.
int device_window_closed();

// Key code of an X key symbol (0 when the key posts no event), and the pointer
// scaling from window to screen pixels; exposed for tests.
int device_key_code(unsigned long keysym);
int device_scale_pointer(int pos, int window_size, int screen_size);
// The frame limit for a configured maxfps text (null when absent): a whole
// number from 0 up is taken, anything else gives refresh, with a log line.
int device_frame_limit_for(const char* configured, int refresh);
// The window size along one axis ("width" or "height"): the configured text
// when it is a whole number, else `wished`, kept within 16 .. limit (limit
// below 16 counts as 16). A text that is no number and a size out of range
// are logged with the size used.
int device_window_size(const char* axis, const char* configured, int wished, int limit);
