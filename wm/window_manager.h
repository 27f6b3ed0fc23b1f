// SPDX-License-Identifier: MIT
// Window manager: a tree of rectangular windows on the display device's screen,
// each with one handler that answers numbered events, plus the event queue,
// input routing (focus, mouse capture, double clicks), timers, the visible
// region of every window and the per-frame hook of the application.
#pragma once
#include <pthread.h>

#include <cstdint>

struct region;
struct window;
struct window_manager;

typedef uint32_t wm_color;  // 0xAABBGGRR

enum {
    WM_EVENT_FRAME = 0,
    WM_EVENT_DATA_SIZE = 1,
    WM_EVENT_CREATED = 2,
    WM_EVENT_CLOSING = 3,
    WM_EVENT_DRAW = 4,
    WM_EVENT_FOCUS_IN = 5,
    WM_EVENT_FOCUS_OUT = 6,
    WM_EVENT_DOUBLE_CLICK = 7,
    WM_EVENT_MOUSE_DOWN = 8,
    WM_EVENT_MOUSE_UP = 9,
    WM_EVENT_KEY_DOWN = 10,
    WM_EVENT_KEY_UP = 11,
    WM_EVENT_MOUSE_MOVE = 12,
    WM_EVENT_SCREEN_RESIZE = 13,
    WM_EVENT_DISPLAY_CLOSED = 16,
    // The desktop's window manager asks to close the X window (its close
    // button, Alt+F4). An application that leaves it unhandled quits.
    WM_EVENT_CLOSE_REQUEST = 17,
};

// event_flags: bit 0 forwards the event to every child; bits 1-3 carry the
// modifier keys held when a device event was posted.
enum {
    WM_EVENT_FLAG_FORWARD = 1,
    MOD_SHIFT = 2,
    MOD_CTRL = 4,
    MOD_ALT = 8,
};

enum {
    KEY_BACKSPACE = 8,
    KEY_TAB = 9,
    KEY_ENTER = 13,
    KEY_ESCAPE = 27,
    KEY_F1 = 128,
    KEY_F12 = 139,
    KEY_UP = 140,
    KEY_DOWN = 141,
    KEY_LEFT = 142,
    KEY_RIGHT = 143,
    KEY_INSERT = 144,
    KEY_DELETE = 145,
    KEY_HOME = 146,
    KEY_END = 147,
    KEY_PAGEUP = 148,
    KEY_PAGEDOWN = 149,
    KEY_CAPSLOCK = 150,
    KEY_SHIFT = 151,
    KEY_CTRL = 152,
    KEY_ALT = 153,
    // The media keys of a keyboard (when the desktop leaves them to the
    // focused window).
    KEY_MEDIA_PLAY = 154,
    KEY_MEDIA_PAUSE = 155,
    KEY_MEDIA_STOP = 156,
    KEY_MEDIA_NEXT = 157,
    KEY_MEDIA_PREV = 158,
};

enum {
    MOUSE_LEFT = 1,
    MOUSE_MIDDLE = 2,
    MOUSE_RIGHT = 4,
    MOUSE_WHEEL_UP = 8,
    MOUSE_WHEEL_DOWN = 16,
};

enum {
    WIN_FLAG_KEEP_HIDDEN = 1,  // showing an ancestor leaves this subtree hidden
    WIN_FLAG_ON_TOP = 2,       // a desktop child kept above its siblings
    WIN_FLAG_GRAB_MOUSE = 4,   // a mouse-down captures the mouse until the mouse-up
    WIN_FLAG_REMOVED = 8,      // sitting in the trash
};

enum { WM_EVENTS = 32, WM_TIMERS = 4 };
constexpr int WM_DEVICE_PRESSURE = 1024;  // the pressure of every event a device posts

struct wm_event {
    uint16_t type;
    uint16_t event_flags;
    uint32_t time;  // time_ms when posted
    window* win;    // target, or null to let the manager choose
    int16_t x, y;
    uint16_t key;  // key code, mouse button code or held-button mask
    uint16_t pressure;
    uint32_t extra;
};

typedef int (*win_handler_func)(wm_event* event, window_manager* wm);
typedef int (*win_action_func)(void* action_data, window* win, window_manager* wm);

struct wm_timer;
typedef void (*wm_timer_func)(void* user_data, wm_timer* timer, window_manager* wm);

struct wm_timer {
    wm_timer_func callback;  // null: free slot
    void* user_data;
    uint32_t next_time;  // due time in time_ms units
    int period;          // milliseconds
};

struct window {
    int visible;
    uint16_t win_flags;
    uint16_t id;  // incremented each time the block is reused from the trash
    const char* name;
    int16_t x, y;  // relative to the parent
    int16_t screen_x, screen_y;
    int16_t xsize, ysize;
    wm_color color;
    int font;  // 0 fixed 8 x 8, 1 proportional 12-pixel
    region* reg;  // visible part in screen coordinates, or null
    window* parent;
    window** childs;  // stacking order, lowest first
    int childs_num;
    win_handler_func win_handler;
    void* data;
    int32_t* controllers[4];  // layout programs: x, y, right edge, bottom edge
    int16_t controllers_set;
    int16_t controllers_done;
    win_action_func action_handler;
    void* action_data;
    uint32_t click_time;
};

struct window_manager {
    int flags;  // device flags
    int events_count;
    int events_read;
    wm_event events[WM_EVENTS];
    pthread_mutex_t events_mutex;  // guards the three fields above
    wm_event frame_evt;
    window** trash;
    int next_id;
    window* desktop;
    int saved_value;
    wm_timer timers[WM_TIMERS];
    int timers_count;

    // Display device state.
    int screen_xsize, screen_ysize;
    int viewport_xsize, viewport_ysize;
    int arg_count;
    char** arg_values;
    int double_buffer;
    void* display;           // X display connection (Display*)
    unsigned long x_window;  // X window id

    int screen_lock;
    int screen_lock_counter;
    int default_font;
    wm_color colors[16];
    wm_color white, black, yellow, green, red, dialog_color, decor_color, decor_frame_color;
    wm_color widget_colors[7];
    int decor_border_size, decor_header_size, scroll_button_size, dialog_button_xsize, big_screen;
    int initialized;
    int exit_request;
    int exit_code;
    int text_scale;  // 256 = 1.0
    int pointer_x, pointer_y;
    window* focus_win;
    uint16_t focus_id;
    window* prev_focus_win;
    uint16_t prev_focus_id;
    window* capture_win;

    // Window buffer drawing state.
    window* wbd_win;
    uint32_t* wbd_buffer;
    wm_color wbd_color;
    int wbd_back;
    wm_color wbd_back_color;
    int wbd_alpha;
    int wbd_scissor;  // the locked window is clipped by the scissor box, not the stencil
    int wbd_texts;    // a batch of texts is open (wbd_texts_begin)
};

// The application's global handler: sees every routed event before the target
// window and gets WM_EVENT_FRAME once per frame. Non-zero = handled.
int app_event_handler(wm_event* event, window_manager* wm);

// Starts the display device and the manager; 0 on success, 1 on failure (then
// nothing stays allocated).
int win_init(const char* name, int xsize, int ysize, int flags, int arg_count, char** arg_values,
             window_manager* wm);
void win_close(window_manager* wm);

window* new_window(const char* name, int x, int y, int xsize, int ysize, wm_color color, window* parent,
                   win_handler_func handler, window_manager* wm);
void remove_window(window* win, window_manager* wm);
void show_window(window* win);
void hide_window(window* win);
void recalc_regions(window_manager* wm);
void draw_window(window* win, window_manager* wm);
void set_window_action(window* win, win_action_func handler, void* action_data);
// Layout controllers of one window, run by the region pass before the window
// is placed; marks them done for this pass.
void win_eval_controllers(window* win, window_manager* wm);

// Queues an event (any thread); 0 when queued, 1 when the queue was full.
int push_event(window* win, int type, int event_flags, int x, int y, int key, int pressure, uint32_t extra,
               window_manager* wm);
// Queues a device mouse move, or, when the newest queued event is a mouse
// move with the same target, flags and held buttons, moves that one to (x, y)
// instead: a moving pointer takes one place in the queue however fast it
// moves. 0 when queued or merged, 1 when the queue was full.
int push_motion_event(window* win, int event_flags, int x, int y, int key, window_manager* wm);
// Free places in the event queue (a snapshot: other threads may post).
int events_free(window_manager* wm);
// Runs due timers, pumps the device's pending events and dispatches one queued
// event into *event; 1 when an event was dispatched, else 0.
int event_step(wm_event* event, window_manager* wm);
// Offers an event to its target window and then to the target's children;
// non-zero when handled.
int handle_event(wm_event* event, window_manager* wm);
// Calls the frame hook and presents the frame; returns exit_request.
int frame_end(window_manager* wm);

// Slot 0-3, or -1 when all are in use. The first call comes period ms from now.
int add_timer(wm_timer_func callback, void* user_data, int period, window_manager* wm);
void remove_timer(int slot, window_manager* wm);

void screen_lock(window_manager* wm);
void screen_unlock(window_manager* wm);

// 1 and *out set when a window of win's subtree has (pointer_x, pointer_y) in
// its visible region, else 0.
int find_window_at(window* win, window** out, window_manager* wm);
void set_focus(window* win, window_manager* wm);
