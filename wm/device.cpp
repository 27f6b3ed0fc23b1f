// SPDX-License-Identifier: MIT
// Display device on Xlib and GLX: one top-level window with a GLX context made
// current for the whole run, a 2D pixel projection, every pending X event
// translated per pump call (pointer motions compressed to the latest), and a
// clean stop even when the window was destroyed from outside.
//
// Frames are paced: GLX is asked for a swap interval of 1 where it offers
// one, and since a software renderer draws far faster than any display shows
// (and ignores the interval), device_flip also sleeps until the next frame
// time of the frame limit. A window that is unmapped or fully covered gets no
// frames at all, only the wait, so that a hidden program costs next to
// nothing while its sound goes on.
#include "wm/device.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <sched.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <initializer_list>

#include "base/dprint.h"
#include "base/mem.h"
#include "base/profile.h"
#include "base/textconv.h"
#include "wm/window_manager.h"

namespace {

// One device per process.
struct device_state {
    GLXContext context;
    XVisualInfo* visual;
    Colormap colormap;
    int modifiers;             // MOD_* bits of the held modifier keys
    Bool autorepeat_supported;  // as reported by the server at start
    int window_xsize, window_ysize;  // the X window's current size
    int window_gone;  // the X window was destroyed: no more X or GL calls on it
    XErrorHandler previous_handler;
    unsigned long last_error_serial;  // request number of the latest X error (0 for none)
    Atom wm_protocols, wm_delete_window;  // the close protocol the window takes part in
    int mapped;    // asked to be mapped at the start, or MapNotify seen; 0 after UnmapNotify
    int obscured;  // the last VisibilityNotify said fully covered
    int frame_limit;       // frames per second, 0 = unbounded
    int64_t next_frame_ns;  // CLOCK_MONOTONIC time of the next frame, 0 before the first
};

constexpr int64_t kNanoseconds = 1000000000;

// Window sizes: at least 16 pixels, at most 8192 and what the X screen shows
// (and what the GL driver's viewport takes); larger windows only cost memory
// and time (20000 x 20000 took 2.8 GB and 80 s to react to a key).
constexpr int kMinWindowSize = 16;
constexpr int kMaxWindowSize = 8192;

device_state g_device;

Display* display_of(window_manager* wm) { return static_cast<Display*>(wm->display); }

// A request on a window that was destroyed behind our back (or any other
// protocol error) must not end the process: log it and go on.
int x_error_handler(Display*, XErrorEvent* error) {
    dprint("X error %d (request %d)\n", error->error_code, error->request_code);
    g_device.last_error_serial = error->serial;
    return 0;
}

void post(int type, int x, int y, int key, window_manager* wm) {
    push_event(nullptr, type, g_device.modifiers, x, y, key, WM_DEVICE_PRESSURE, 0, wm);
}

int modifier_bit(int key_code) {
    switch (key_code) {
        case KEY_SHIFT: return MOD_SHIFT;
        case KEY_CTRL: return MOD_CTRL;
        case KEY_ALT: return MOD_ALT;
        default: return 0;
    }
}

void handle_key(XKeyEvent* xkey, int pressed, window_manager* wm) {
    KeySym sym = XkbKeycodeToKeysym(xkey->display, static_cast<KeyCode>(xkey->keycode), 0, 0);
    int code = device_key_code(sym);
    if (code == 0) return;
    // The modifier key's own events already carry the new state.
    if (pressed) g_device.modifiers |= modifier_bit(code);
    else g_device.modifiers &= ~modifier_bit(code);
    post(pressed ? WM_EVENT_KEY_DOWN : WM_EVENT_KEY_UP, 0, 0, code, wm);
}

int button_code(unsigned int button, int pressed) {
    switch (button) {
        case 1: return MOUSE_LEFT;
        case 2: return MOUSE_MIDDLE;
        case 3: return MOUSE_RIGHT;
        case 4: return pressed ? MOUSE_WHEEL_UP : 0;
        case 5: return pressed ? MOUSE_WHEEL_DOWN : 0;
        default: return 0;
    }
}

int scaled_x(int x, window_manager* wm) {
    return device_scale_pointer(x, g_device.window_xsize, wm->screen_xsize);
}
int scaled_y(int y, window_manager* wm) {
    return device_scale_pointer(y, g_device.window_ysize, wm->screen_ysize);
}

void handle_configure(XConfigureEvent* ev, window_manager* wm) {
    g_device.window_xsize = ev->width;
    g_device.window_ysize = ev->height;
    if ((wm->flags & DEVICE_FLAG_FOLLOW_RESIZE) && (ev->width != wm->screen_xsize || ev->height != wm->screen_ysize)) {
        wm->screen_xsize = ev->width;
        wm->screen_ysize = ev->height;
        push_event(wm->desktop, WM_EVENT_SCREEN_RESIZE, 0, 0, 0, 0, WM_DEVICE_PRESSURE, 0, wm);
    }
    wm->viewport_xsize = wm->screen_xsize;
    wm->viewport_ysize = wm->screen_ysize;
    device_viewport(wm);
}

// The window is gone: release the context so that stray GL calls of the
// application go nowhere, and never touch the window again.
void handle_destroy(window_manager* wm) {
    if (!g_device.window_gone) {
        g_device.window_gone = 1;
        glXMakeCurrent(display_of(wm), None, nullptr);
    }
    post(WM_EVENT_DISPLAY_CLOSED, 0, 0, 0, wm);
}

void translate(XEvent* ev, window_manager* wm) {
    Window own = static_cast<Window>(wm->x_window);
    switch (ev->type) {
        case KeyPress: handle_key(&ev->xkey, 1, wm); break;
        case KeyRelease: handle_key(&ev->xkey, 0, wm); break;
        case ButtonPress:
        case ButtonRelease:
            if (ev->xbutton.window != own) break;
            post(ev->type == ButtonPress ? WM_EVENT_MOUSE_DOWN : WM_EVENT_MOUSE_UP, scaled_x(ev->xbutton.x, wm),
                 scaled_y(ev->xbutton.y, wm), button_code(ev->xbutton.button, ev->type == ButtonPress), wm);
            break;
        case MotionNotify: {
            if (ev->xmotion.window != own) break;
            unsigned int state = ev->xmotion.state;
            int mask = ((state & Button1Mask) ? MOUSE_LEFT : 0) | ((state & Button2Mask) ? MOUSE_MIDDLE : 0) |
                       ((state & Button3Mask) ? MOUSE_RIGHT : 0);
            push_motion_event(nullptr, g_device.modifiers, scaled_x(ev->xmotion.x, wm), scaled_y(ev->xmotion.y, wm),
                              mask, wm);
            break;
        }
        case MapNotify:
            if (ev->xmap.window != own) break;
            g_device.mapped = 1;
            push_event(wm->desktop, WM_EVENT_DRAW, WM_EVENT_FLAG_FORWARD, 0, 0, 0, WM_DEVICE_PRESSURE, 0, wm);
            break;
        case Expose:
            push_event(wm->desktop, WM_EVENT_DRAW, WM_EVENT_FLAG_FORWARD, 0, 0, 0, WM_DEVICE_PRESSURE, 0, wm);
            break;
        case UnmapNotify:
            if (ev->xunmap.window == own) g_device.mapped = 0;
            break;
        case VisibilityNotify:
            if (ev->xvisibility.window == own) g_device.obscured = ev->xvisibility.state == VisibilityFullyObscured;
            break;
        case DestroyNotify:
            if (ev->xdestroywindow.window == own) handle_destroy(wm);
            break;
        case ConfigureNotify:
            if (ev->xconfigure.window == own) handle_configure(&ev->xconfigure, wm);
            break;
        case ClientMessage:
            // The window manager asks instead of destroying the window, so
            // the application can shut down in order (or ask to save first).
            if (ev->xclient.window == own && ev->xclient.message_type == g_device.wm_protocols &&
                ev->xclient.format == 32 && static_cast<Atom>(ev->xclient.data.l[0]) == g_device.wm_delete_window)
                post(WM_EVENT_CLOSE_REQUEST, 0, 0, 0, wm);
            break;
        default: break;
    }
}

void set_projection(window_manager* wm) {
    glViewport(0, 0, wm->viewport_xsize, wm->viewport_ysize);
    // The pixel projection lives in the model-view matrix (the projection
    // matrix stays the identity), so that a client which replaces the
    // model-view matrix by the identity draws in -1..1 screen units.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glOrtho(0, wm->viewport_xsize, wm->viewport_ysize, 0, -1, 1);
    // Integer coordinates land on pixel centres.
    glTranslatef(0.375f, 0.375f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

XVisualInfo* choose_visual(Display* display, window_manager* wm) {
    int with_double[] = {GLX_RGBA, GLX_DEPTH_SIZE, 16, GLX_DOUBLEBUFFER, GLX_STENCIL_SIZE, 8, None};
    int single[] = {GLX_RGBA, GLX_DEPTH_SIZE, 16, GLX_STENCIL_SIZE, 8, None};
    XVisualInfo* visual = nullptr;
    if (wm->double_buffer == 1) visual = glXChooseVisual(display, DefaultScreen(display), with_double);
    if (!visual) {
        visual = glXChooseVisual(display, DefaultScreen(display), single);
        wm->double_buffer = 0;
    }
    return visual;
}

// The sizes from the configuration within what the screen shows, into wm.
void choose_size(Display* display, int xsize, int ysize, window_manager* wm) {
    int screen = DefaultScreen(display);
    int limit_x = DisplayWidth(display, screen), limit_y = DisplayHeight(display, screen);
    xsize = device_window_size("width", profile_get_str("width", nullptr), xsize,
                               limit_x < kMaxWindowSize ? limit_x : kMaxWindowSize);
    ysize = device_window_size("height", profile_get_str("height", nullptr), ysize,
                               limit_y < kMaxWindowSize ? limit_y : kMaxWindowSize);
    wm->screen_xsize = wm->viewport_xsize = g_device.window_xsize = xsize;
    wm->screen_ysize = wm->viewport_ysize = g_device.window_ysize = ysize;
}

// A window larger than the GL driver's viewport is made smaller.
void fit_viewport(Display* display, window_manager* wm) {
    GLint dims[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    int xsize = wm->screen_xsize, ysize = wm->screen_ysize;
    if (dims[0] >= kMinWindowSize && xsize > dims[0]) xsize = dims[0];
    if (dims[1] >= kMinWindowSize && ysize > dims[1]) ysize = dims[1];
    if (xsize == wm->screen_xsize && ysize == wm->screen_ysize) return;
    dprint("MAIN: window %d x %d is more than the GL viewport takes, using %d x %d\n", wm->screen_xsize,
           wm->screen_ysize, xsize, ysize);
    XResizeWindow(display, static_cast<Window>(wm->x_window), static_cast<unsigned int>(xsize),
                  static_cast<unsigned int>(ysize));
    wm->screen_xsize = wm->viewport_xsize = g_device.window_xsize = xsize;
    wm->screen_ysize = wm->viewport_ysize = g_device.window_ysize = ysize;
}

// Names the window's program and class after the program file (velmora ->
// "velmora", "Velmora"), so a desktop can match the window to its menu entry
// and icon.
void set_class_hint(Display* display, Window window, window_manager* wm) {
    const char* program = wm->arg_count > 0 && wm->arg_values && wm->arg_values[0] ? wm->arg_values[0] : "";
    if (const char* slash = std::strrchr(program, '/')) program = slash + 1;
    if (!program[0]) return;
    char res_name[64], res_class[64];
    std::snprintf(res_name, sizeof res_name, "%s", program);
    std::snprintf(res_class, sizeof res_class, "%s", program);
    res_class[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(res_class[0])));
    XClassHint hint = {res_name, res_class};
    XSetClassHint(display, window, &hint);
}

Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

// A message to the window manager about our window (EWMH: sent to the root
// window, which the manager listens on).
void send_to_window_manager(window_manager* wm, const char* message, long l0, long l1, long l2, long l3) {
    Display* display = display_of(wm);
    XEvent ev = {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = static_cast<Window>(wm->x_window);
    ev.xclient.message_type = atom(display, message);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = l0;
    ev.xclient.data.l[1] = l1;
    ev.xclient.data.l[2] = l2;
    ev.xclient.data.l[3] = l3;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XFlush(display);
}

// The process and machine the window belongs to, so that a desktop can tie
// the window to its program (and kill a hung one). A process number means
// nothing without its machine, so there is none without a host name.
void set_process_properties(Display* display, Window window) {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0 && host[0]) {
        char* list[] = {host};
        XTextProperty text;
        if (XStringListToTextProperty(list, 1, &text)) {
            XSetWMClientMachine(display, window, &text);
            XFree(text.value);
        }
        long pid = static_cast<long>(getpid());
        XChangeProperty(display, window, atom(display, "_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&pid), 1);
    }
}

// The UTF-8 text as Latin-1 bytes into out (size bytes); false when a
// character has no Latin-1 form or the text does not fit.
bool latin1_text(const char* text, char* out, size_t size) {
    size_t n = 0;
    for (;;) {
        uint32_t code = 0;
        text += utf8_char_decode(text, &code);
        if (code == 0) break;
        if (code > 0xFF || n + 1 >= size) return false;
        out[n++] = static_cast<char>(code);
    }
    out[n] = 0;
    return true;
}

bool has_extension(const char* extensions, const char* name) {
    size_t n = std::strlen(name);
    for (const char* p = extensions; p && (p = std::strstr(p, name)); p += n)
        if ((p == extensions || p[-1] == ' ') && (p[n] == ' ' || p[n] == 0)) return true;
    return false;
}

// The display's refresh rate where GLX tells it, else the default.
int refresh_rate(Display* display, Window window, const char* extensions) {
    typedef Bool (*msc_rate_func)(Display*, GLXDrawable, int32_t*, int32_t*);
    if (has_extension(extensions, "GLX_OML_sync_control")) {
        auto rate = reinterpret_cast<msc_rate_func>(
            glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXGetMscRateOML")));
        int32_t numerator = 0, denominator = 0;
        if (rate && rate(display, window, &numerator, &denominator) && numerator > 0 && denominator > 0) {
            int hz = static_cast<int>((numerator + denominator / 2) / denominator);
            if (hz >= 1) return hz;
        }
    }
    return DEVICE_DEFAULT_REFRESH;
}

// Asks the driver to show each frame once (swap interval 1), through the
// first of the two GLX extensions that offers it.
void ask_swap_interval(Display* display, Window window, const char* extensions) {
    typedef void (*ext_interval_func)(Display*, GLXDrawable, int);
    typedef int (*mesa_interval_func)(unsigned int);
    auto address = [](const char* name) {
        return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name));
    };
    if (has_extension(extensions, "GLX_EXT_swap_control")) {
        if (auto set = reinterpret_cast<ext_interval_func>(address("glXSwapIntervalEXT"))) {
            set(display, window, 1);
            return;
        }
    }
    if (has_extension(extensions, "GLX_MESA_swap_control")) {
        if (auto set = reinterpret_cast<mesa_interval_func>(address("glXSwapIntervalMESA"))) {
            set(1);
            return;
        }
    }
}

// The frame pacing and the swap interval, once the context is current.
void set_up_pacing(Display* display, Window window) {
    const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
    int refresh = refresh_rate(display, window, extensions);
    g_device.frame_limit = device_frame_limit_for(profile_get_str("maxfps", nullptr), refresh);
    if (g_device.frame_limit > 0) ask_swap_interval(display, window, extensions);
}

int64_t monotonic_ns() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * kNanoseconds + now.tv_nsec;
}

// Sleeps until the next frame time at fps frames per second. A frame that
// comes late starts the count again from now, so that a slow frame is not
// made up for by a burst of fast ones.
void wait_for_next_frame(int fps) {
    if (fps <= 0) return;
    int64_t period = kNanoseconds / fps;
    int64_t now = monotonic_ns();
    int64_t next = g_device.next_frame_ns + period;
    if (g_device.next_frame_ns == 0 || next < now - period) next = now;
    g_device.next_frame_ns = next;
    if (next <= now) return;
    timespec until = {static_cast<time_t>(next / kNanoseconds), static_cast<long>(next % kNanoseconds)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

// Undoes a partial start, in reverse order.
void close_connection(window_manager* wm) {
    Display* display = display_of(wm);
    if (g_device.context) glXDestroyContext(display, g_device.context);
    if (g_device.visual) XFree(g_device.visual);
    g_device.context = nullptr;
    g_device.visual = nullptr;
    XCloseDisplay(display);
    XSetErrorHandler(g_device.previous_handler);
    wm->display = nullptr;
}

}  // namespace

int device_key_code(unsigned long keysym) {
    if (keysym >= 32 && keysym <= 126) return static_cast<int>(keysym);
    if (keysym >= XK_F1 && keysym <= XK_F12) return KEY_F1 + static_cast<int>(keysym - XK_F1);
    switch (keysym) {
        case XK_BackSpace: return KEY_BACKSPACE;
        case XK_Tab: return KEY_TAB;
        case XK_Return: return KEY_ENTER;
        case XK_Escape: return KEY_ESCAPE;
        case XK_Up: return KEY_UP;
        case XK_Down: return KEY_DOWN;
        case XK_Left: return KEY_LEFT;
        case XK_Right: return KEY_RIGHT;
        case XK_Insert: return KEY_INSERT;
        case XK_Delete: return KEY_DELETE;
        case XK_Home: return KEY_HOME;
        case XK_End: return KEY_END;
        case XK_Prior: return KEY_PAGEUP;
        case XK_Next: return KEY_PAGEDOWN;
        case XK_Caps_Lock: return KEY_CAPSLOCK;
        case XK_Shift_L:
        case XK_Shift_R: return KEY_SHIFT;
        case XK_Control_L:
        case XK_Control_R: return KEY_CTRL;
        case XK_Alt_L:
        case XK_Alt_R: return KEY_ALT;
        case XF86XK_AudioPlay: return KEY_MEDIA_PLAY;
        case XF86XK_AudioPause: return KEY_MEDIA_PAUSE;
        case XF86XK_AudioStop: return KEY_MEDIA_STOP;
        case XF86XK_AudioNext: return KEY_MEDIA_NEXT;
        case XF86XK_AudioPrev: return KEY_MEDIA_PREV;
        default: return 0;
    }
}

// Fixed point with 11 fraction bits; a window of zero size maps to 0.
int device_scale_pointer(int pos, int window_size, int screen_size) {
    if (window_size <= 0) return 0;
    return static_cast<int>((static_cast<int64_t>(pos) * 2048 / window_size * screen_size) >> 11);
}

int device_window_closed() { return g_device.window_gone; }

int device_window_shown() { return g_device.mapped && !g_device.obscured && !g_device.window_gone; }

int device_frame_limit_for(const char* configured, int refresh) {
    if (!configured) return refresh;
    char* end = nullptr;
    long value = std::strtol(configured, &end, 10);
    while (end && (*end == ' ' || *end == '\t')) end++;
    if (end == configured || !end || *end || value < 0 || value > INT_MAX) {
        dprint("MAIN: maxfps \"%s\" is not a frame rate, using %d\n", configured, refresh);
        return refresh;
    }
    return static_cast<int>(value);
}

void device_set_title(window_manager* wm, const char* title) {
    Display* display = display_of(wm);
    if (!display || g_device.window_gone || !title) return;
    Window window = static_cast<Window>(wm->x_window);
    Atom utf8 = atom(display, "UTF8_STRING");
    int n = static_cast<int>(std::strlen(title));
    // WM_NAME and WM_ICON_NAME as Latin-1 text where the title is that
    // (every X client reads it), else as UTF-8: never with characters lost,
    // whatever the process's locale.
    char latin1[512];
    bool is_latin1 = latin1_text(title, latin1, sizeof latin1);
    for (Atom property : {XA_WM_NAME, XA_WM_ICON_NAME}) {
        if (is_latin1)
            XChangeProperty(display, window, property, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(latin1), static_cast<int>(std::strlen(latin1)));
        else
            XChangeProperty(display, window, property, utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(title), n);
    }
    for (const char* property : {"_NET_WM_NAME", "_NET_WM_ICON_NAME"})
        XChangeProperty(display, window, atom(display, property), utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title), n);
    XFlush(display);
}

void device_set_icon(window_manager* wm, const uint32_t* icon, int count) {
    Display* display = display_of(wm);
    if (!display || g_device.window_gone || !icon || count <= 0) return;
    // Xlib takes 32-bit property items as longs, whatever a long's width.
    auto* items = static_cast<long*>(mem_new(0, count * static_cast<int32_t>(sizeof(long)), "device_set_icon"));
    if (!items) return;
    for (int i = 0; i < count; i++) items[i] = static_cast<long>(icon[i]);
    XChangeProperty(display, static_cast<Window>(wm->x_window), atom(display, "_NET_WM_ICON"), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(items), count);
    mem_free(items);
    XFlush(display);
}

void device_toggle_fullscreen(window_manager* wm) {
    if (!wm->display || g_device.window_gone) return;
    constexpr long kToggle = 2, kFromApplication = 1;
    send_to_window_manager(wm, "_NET_WM_STATE", kToggle,
                           static_cast<long>(atom(display_of(wm), "_NET_WM_STATE_FULLSCREEN")), 0, kFromApplication);
}

void device_raise(window_manager* wm) {
    Display* display = display_of(wm);
    if (!display || g_device.window_gone) return;
    XRaiseWindow(display, static_cast<Window>(wm->x_window));
    // Asked for by the user through the desktop, as a pager would.
    constexpr long kFromPager = 2;
    send_to_window_manager(wm, "_NET_ACTIVE_WINDOW", kFromPager, CurrentTime, 0, 0);
}

int device_window_size(const char* axis, const char* configured, int wished, int limit) {
    int size = wished;
    if (configured) {
        char* end = nullptr;
        long value = std::strtol(configured, &end, 10);
        while (end && (*end == ' ' || *end == '\t')) end++;
        if (end == configured || !end || *end) {
            dprint("MAIN: %s \"%s\" is not a number, using %d\n", axis, configured, wished);
        } else {
            size = value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
        }
    }
    if (limit < kMinWindowSize) limit = kMinWindowSize;
    int kept = size < kMinWindowSize ? kMinWindowSize : size > limit ? limit : size;
    if (kept != size) {
        // %d only: a value beyond int shows as its clamped int.
        dprint("MAIN: %s %d is out of range %d..%d, using %d\n", axis, size, kMinWindowSize, limit, kept);
    }
    return kept;
}

int device_start(const char* name, int xsize, int ysize, int flags, window_manager* wm) {
    g_device = device_state{};
    wm->flags = flags;
    wm->display = nullptr;
    wm->screen_xsize = wm->viewport_xsize = xsize;
    wm->screen_ysize = wm->viewport_ysize = ysize;

    const char* display_name = std::getenv("DISPLAY");
    if (!display_name) display_name = ":0";
    Display* display = XOpenDisplay(display_name);
    if (!display) {
        dprint("could not open display\n");
        return 1;
    }
    wm->display = display;
    g_device.previous_handler = XSetErrorHandler(x_error_handler);
    choose_size(display, xsize, ysize, wm);
    xsize = wm->screen_xsize;
    ysize = wm->screen_ysize;

    int error_base = 0, event_base = 0;
    if (!glXQueryExtension(display, &error_base, &event_base)) {
        dprint("X server has no OpenGL GLX extension\n");
        close_connection(wm);
        return 2;
    }
    g_device.visual = choose_visual(display, wm);
    if (!g_device.visual) {
        dprint("no RGB visual with depth buffer\n");
        close_connection(wm);
        return 3;
    }
    g_device.context = glXCreateContext(display, g_device.visual, nullptr, True);
    if (!g_device.context) {
        dprint("could not create rendering context\n");
        close_connection(wm);
        return 4;
    }

    XVisualInfo* visual = g_device.visual;
    Window root = RootWindow(display, visual->screen);
    g_device.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
    XSetWindowAttributes attributes = {};
    attributes.border_pixel = 0;
    attributes.colormap = g_device.colormap;
    attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            ExposureMask | StructureNotifyMask | FocusChangeMask | VisibilityChangeMask;
    // X reports a refused window later, as an error: wait for the answer to
    // the creation alone, so that an error of a later request is not taken
    // for it.
    unsigned long first_request = NextRequest(display);
    Window window = XCreateWindow(display, root, 0, 0, static_cast<unsigned int>(xsize),
                                  static_cast<unsigned int>(ysize), 0, visual->depth, InputOutput, visual->visual,
                                  CWBorderPixel | CWColormap | CWEventMask, &attributes);
    XSync(display, False);
    bool created = g_device.last_error_serial < first_request;
    wm->x_window = window;
    if (created) {
        XSetStandardProperties(display, window, name, name, None, wm->arg_values, wm->arg_count, nullptr);
        device_set_title(wm, name);
        set_class_hint(display, window, wm);
        set_process_properties(display, window);
        g_device.wm_protocols = XInternAtom(display, "WM_PROTOCOLS", False);
        g_device.wm_delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(display, window, &g_device.wm_delete_window, 1);
        // Asked for before mapping, the window manager shows the window in
        // full screen from the start.
        if (flags & DEVICE_FLAG_FULLSCREEN) {
            Atom fullscreen = atom(display, "_NET_WM_STATE_FULLSCREEN");
            XChangeProperty(display, window, atom(display, "_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&fullscreen), 1);
        }
        XMapWindow(display, window);
        g_device.mapped = 1;
    }
    if (!created || !glXMakeCurrent(display, window, g_device.context)) {
        dprint(created ? "could not make the rendering context current\n" : "could not create window\n");
        if (created) XDestroyWindow(display, window);
        XFreeColormap(display, g_device.colormap);
        close_connection(wm);
        wm->x_window = 0;
        return created ? 6 : 5;
    }
    fit_viewport(display, wm);
    set_up_pacing(display, window);

    device_gl_init(wm);
    set_projection(wm);

    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);
    g_device.autorepeat_supported = supported;
    return 0;
}

void device_gl_init(window_manager*) {
    glMatrixMode(GL_MODELVIEW);
    glClearDepth(1.0);
    glClearStencil(0);
    glDepthFunc(GL_LESS);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void device_viewport(window_manager* wm) {
    if (!wm->display || g_device.window_gone) return;
    set_projection(wm);
}

void device_flip(window_manager* wm) {
    Display* display = display_of(wm);
    if (!display || g_device.window_gone) return;
    if (device_window_shown()) {
        XSync(display, False);
        glFlush();
        glXSwapBuffers(display, static_cast<Window>(wm->x_window));
        wait_for_next_frame(g_device.frame_limit);
    } else {
        // Nothing to show: the loop only keeps time (also when unbounded).
        XFlush(display);
        wait_for_next_frame(g_device.frame_limit > 0 ? g_device.frame_limit : DEVICE_DEFAULT_REFRESH);
    }
}

int device_event_pump(window_manager* wm) {
    Display* display = display_of(wm);
    if (!display) return wm->exit_request;
    int pending = XPending(display);
    if (pending > 0) {
        // Every event pending now, while the queue has room: what does not
        // fit waits in Xlib's queue for the next call, so none is dropped.
        for (int i = 0; i < pending && events_free(wm) > 0; i++) {
            XEvent ev;
            XNextEvent(display, &ev);
            if (ev.type == MotionNotify && i + 1 < pending) {
                // A pointer motion followed by another is superseded by it.
                XEvent next;
                XPeekEvent(display, &next);
                if (next.type == MotionNotify && next.xmotion.window == ev.xmotion.window) continue;
            }
            translate(&ev, wm);
        }
        return wm->exit_request;
    }
    if (events_free(wm) < WM_EVENTS) return wm->exit_request;
    if (wm->flags & DEVICE_FLAG_YIELD) {
        sched_yield();
    } else {
        XFlush(display);
        timeval wait = {0, 1000};
        select(0, nullptr, nullptr, nullptr, &wait);
    }
    return wm->exit_request;
}

void device_end(window_manager* wm) {
    Display* display = display_of(wm);
    if (!display) return;
    dprint("device_end(): stage 1\n");
    XkbSetDetectableAutoRepeat(display, g_device.autorepeat_supported, nullptr);
    dprint("device_end(): stage 3\n");
    glXMakeCurrent(display, None, nullptr);
    if (!g_device.window_gone) XDestroyWindow(display, static_cast<Window>(wm->x_window));
    XFreeColormap(display, g_device.colormap);
    dprint("device_end(): stage 4\n");
    close_connection(wm);
    wm->x_window = 0;
}
