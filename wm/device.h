// Display device: the one X11 window with its GLX context. Puts OpenGL into
// the 2D pixel state all drawing relies on, turns X events into window-manager
// events, presents frames and closes everything at the end.
#pragma once

struct window_manager;

enum {
    DEVICE_FLAG_FOLLOW_RESIZE = 1,
    DEVICE_FLAG_NO_BORDER = 2,  // stored only; the X window manager decides about borders
    DEVICE_FLAG_YIELD = 4,      // an idle pump yields instead of sleeping 1 ms
};

// Opens the display and the window; 0 on success, non-zero after a logged
// failure (nothing stays open then): no display, no GLX, no visual, no
// context, the window refused (5) or the context not made current on it (6).
// The configuration's width and height replace xsize and ysize
// (device_window_size).
int device_start(const char* name, int xsize, int ysize, int flags, window_manager* wm);
// Safe after the window was destroyed from outside and after a failed start.
void device_end(window_manager* wm);
// Translates every X event pending at the call into window-manager events,
// as many as the event queue has room for (the rest stay pending); of
// consecutive pointer motions only the latest is posted. When nothing was
// pending and nothing is queued, sleeps 1 ms (or yields). Returns
// wm->exit_request.
int device_event_pump(window_manager* wm);
// Presents the frame; does nothing once the window is gone.
void device_flip(window_manager* wm);
void device_gl_init(window_manager* wm);
void device_viewport(window_manager* wm);
// 1 after the X window was destroyed (drawing has stopped), else 0.
int device_window_closed();

// Key code of an X key symbol (0 when the key posts no event), and the pointer
// scaling from window to screen pixels; exposed for tests.
int device_key_code(unsigned long keysym);
int device_scale_pointer(int pos, int window_size, int screen_size);
// The window size along one axis ("width" or "height"): the configured text
// when it is a whole number, else `wished`, kept within 16 .. limit (limit
// below 16 counts as 16). A text that is no number and a size out of range
// are logged with the size used.
int device_window_size(const char* axis, const char* configured, int wished, int limit);
