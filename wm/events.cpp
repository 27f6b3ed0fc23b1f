// SPDX-License-Identifier: MIT
// Event side of the window manager: the 32-event queue that any thread may
// post into, routing of target-less events (pointer, capture, focus, double
// clicks), delivery through the application's global handler, timers, and
// the event step and frame end of the main loop.
#include <cstring>

#include "base/clock.h"
#include "base/dprint.h"
#include "base/mutex.h"
#include "wm/device.h"
#include "wm/region.h"
#include "wm/window_manager.h"

namespace {

// Splits pointer events, which route sends by position or capture, from the rest, which go to the
// focused window.
bool is_mouse(int type) {
    return type == WM_EVENT_MOUSE_DOWN || type == WM_EVENT_MOUSE_UP || type == WM_EVENT_MOUSE_MOVE;
}

// The global handler first; the target window only when the global handler
// left the event alone or the event is forwarded.
void deliver(wm_event* event, window_manager* wm) {
    int handled = app_event_handler(event, wm);
    // Closing the window must work in every program, also one that does not
    // know the request.
    if (!handled && event->type == WM_EVENT_CLOSE_REQUEST) {
        wm->exit_request = 1;
        return;
    }
    if (handled == 0 || (event->event_flags & WM_EVENT_FLAG_FORWARD)) handle_event(event, wm);
}

// A double click reaches its target as two events, a press and then the double click, so a handler
// that knows only presses still sees the second one. The press is a copy, so what a handler writes
// into it does not leak into the double click.
void dispatch(wm_event* event, window_manager* wm) {
    if (event->type == WM_EVENT_DOUBLE_CLICK) {
        wm_event down = *event;
        down.type = WM_EVENT_MOUSE_DOWN;
        deliver(&down, wm);
    }
    deliver(event, wm);
}

// A press soon after the last one on the same window is a double click, also
// on a window that holds the mouse.
void count_click(wm_event* event) {
    window* w = event->win;
    uint32_t limit = static_cast<uint32_t>(ticks_per_second()) * 200 / 1000;
    if (event->time - w->click_time < limit) {
        event->type = WM_EVENT_DOUBLE_CLICK;
        // A third click starts afresh.
        w->click_time = event->time - 10 * static_cast<uint32_t>(ticks_per_second());
    } else {
        w->click_time = event->time;
    }
}

// Chooses event->win for an event posted without a target; false when the
// event is to be dropped.
bool route(wm_event* event, window_manager* wm) {
    if (event->win) return true;
    if (!wm->initialized) return false;
    if (is_mouse(event->type)) {
        if (event->x < 0 || event->y < 0 || event->x >= wm->screen_xsize || event->y >= wm->screen_ysize)
            return false;
        wm->pointer_x = event->x;
        wm->pointer_y = event->y;
        if (wm->capture_win) {
            event->win = wm->capture_win;
            if (event->type == WM_EVENT_MOUSE_UP) wm->capture_win = nullptr;
            return true;
        }
        if (event->type == WM_EVENT_MOUSE_DOWN) {
            window* under = nullptr;
            if (!find_window_at(wm->desktop, &under, wm)) return false;
            if (event->key & (MOUSE_WHEEL_UP | MOUSE_WHEEL_DOWN)) {
                event->win = under;
                return true;
            }
            if (under->win_flags & WIN_FLAG_GRAB_MOUSE) {
                event->win = under;
                wm->capture_win = under;
                count_click(event);
                return true;
            }
            set_focus(under, wm);
        }
    }
    event->win = wm->focus_win;
    if (event->type == WM_EVENT_MOUSE_DOWN && event->win) count_click(event);
    return true;
}

// Delivered at once and not queued, so the handlers have run by the time set_focus goes on.
void send_focus_event(window* win, int type, window_manager* wm) {
    wm_event event = {};
    event.type = static_cast<uint16_t>(type);
    event.time = static_cast<uint32_t>(time_ms());
    event.win = win;
    deliver(&event, wm);
}

}  // namespace

// Returns 0 when the event was queued and 1 when the queue was full and the event was dropped.
// Only the queue is touched under the mutex; routing waits until event_step takes the event out.
int push_event(window* win, int type, int event_flags, int x, int y, int key, int pressure, uint32_t extra,
               window_manager* wm) {
    mutex_lock(&wm->events_mutex);
    if (wm->events_count >= WM_EVENTS) {
        mutex_unlock(&wm->events_mutex);
        return 1;
    }
    // The queue is a ring: with 32 places, events_read 30 and events_count 5, the new event goes
    // to place 35 % 32 = 3.
    wm_event* event = &wm->events[(wm->events_read + wm->events_count) % WM_EVENTS];
    event->type = static_cast<uint16_t>(type);
    event->event_flags = static_cast<uint16_t>(event_flags);
    event->time = static_cast<uint32_t>(time_ms());
    event->win = win;
    event->x = static_cast<int16_t>(x);
    event->y = static_cast<int16_t>(y);
    // Letters are folded to lower case for key events only, since mouse events carry button and
    // wheel bits in key.
    if ((type == WM_EVENT_KEY_DOWN || type == WM_EVENT_KEY_UP) && key >= 'A' && key <= 'Z') key += 'a' - 'A';
    event->key = static_cast<uint16_t>(key);
    event->pressure = static_cast<uint16_t>(pressure);
    event->extra = extra;
    wm->events_count++;
    mutex_unlock(&wm->events_mutex);
    return 0;
}

// Overwrites the newest queued event when it is a move with the same target, flags and key, so a
// burst of motion takes one place. Only the newest is looked at, which keeps moves in order with
// the presses and releases between them.
int push_motion_event(window* win, int event_flags, int x, int y, int key, window_manager* wm) {
    mutex_lock(&wm->events_mutex);
    if (wm->events_count > 0) {
        wm_event* newest = &wm->events[(wm->events_read + wm->events_count - 1) % WM_EVENTS];
        if (newest->type == WM_EVENT_MOUSE_MOVE && newest->win == win && newest->event_flags == event_flags &&
            newest->key == key && newest->pressure == WM_DEVICE_PRESSURE && newest->extra == 0) {
            newest->time = static_cast<uint32_t>(time_ms());
            newest->x = static_cast<int16_t>(x);
            newest->y = static_cast<int16_t>(y);
            mutex_unlock(&wm->events_mutex);
            return 0;
        }
    }
    // Unlocked first because push_event takes the same mutex itself.
    mutex_unlock(&wm->events_mutex);
    return push_event(win, WM_EVENT_MOUSE_MOVE, event_flags, x, y, key, WM_DEVICE_PRESSURE, 0, wm);
}

// The number is a snapshot: another thread may post before the caller uses it.
int events_free(window_manager* wm) {
    mutex_lock(&wm->events_mutex);
    int free_places = WM_EVENTS - wm->events_count;
    mutex_unlock(&wm->events_mutex);
    return free_places;
}

// Offers the event to the target and then, depth first, to its children until one returns nonzero.
// A forwarded event visits them all and gives 0. A target without a handler does not pass the
// event on to its children.
int handle_event(wm_event* event, window_manager* wm) {
    window* target = event->win;
    if (!target) return 0;
    if (target->win_flags & WIN_FLAG_REMOVED) {
        dprint("ERROR: can't handle event by removed window (%s)\n", target->name);
        return 1;
    }
    if (event->type == WM_EVENT_DRAW) {
        draw_window(target, wm);
        return 1;
    }
    int result = 0;
    if (target->win_handler) {
        bool forward = (event->event_flags & WM_EVENT_FLAG_FORWARD) != 0;
        if (target->win_handler(event, wm) != 0 && !forward) {
            result = 1;
        } else {
            // Handlers may remove children, so the count is read every time.
            for (int i = 0; i < target->childs_num; i++) {
                // Handlers find their own window in event->win, so it is switched for each child
                // and put back afterwards for the caller.
                event->win = target->childs[i];
                if (handle_event(event, wm) != 0 && !forward) {
                    result = 1;
                    break;
                }
            }
            event->win = target;
        }
    }
    // Comes after the handlers have seen the new size, and happens whatever they returned.
    if (target == wm->desktop && event->type == WM_EVENT_SCREEN_RESIZE) {
        recalc_regions(wm);
        draw_window(wm->desktop, wm);
    }
    return result;
}

void set_focus(window* win, window_manager* wm) {
    if (win && (win->win_flags & WIN_FLAG_REMOVED)) win = nullptr;
    // Windows are compared by pointer and id together, because the same window memory can come
    // back under a new id.
    uint16_t id = win ? win->id : 0;
    if (win == wm->focus_win && id == wm->focus_id) return;
    window* old = wm->focus_win;
    uint16_t old_id = wm->focus_id;
    wm->prev_focus_win = old;
    wm->prev_focus_id = old_id;
    // The focus fields are complete before any event goes out, so handlers already see the new
    // state.
    wm->focus_win = win;
    wm->focus_id = id;
    if (win) send_focus_event(win, WM_EVENT_FOCUS_IN, wm);
    // A window reused since it got the focus is someone else now.
    if (old && old != win && old->id == old_id && !(old->win_flags & WIN_FLAG_REMOVED))
        send_focus_event(old, WM_EVENT_FOCUS_OUT, wm);
}

int add_timer(wm_timer_func callback, void* user_data, int period, window_manager* wm) {
    if (!callback) return -1;
    for (int slot = 0; slot < WM_TIMERS; slot++) {
        wm_timer* t = &wm->timers[slot];
        // A null callback marks a free slot, so the lowest free one is reused. The first call
        // comes one full period from now.
        if (t->callback) continue;
        t->callback = callback;
        t->user_data = user_data;
        t->period = period;
        t->next_time = static_cast<uint32_t>(time_ms()) + static_cast<uint32_t>(period);
        wm->timers_count++;
        return slot;
    }
    return -1;
}

void remove_timer(int slot, window_manager* wm) {
    // Bad and already empty slots are ignored, which keeps timers_count equal to the slots in use.
    if (slot < 0 || slot >= WM_TIMERS || !wm->timers[slot].callback) return;
    wm->timers[slot] = wm_timer{};
    wm->timers_count--;
}

// One step runs the due timers, pumps the device and delivers at most one event. It returns 0 for
// an empty queue and also for an event that route dropped, so 0 does not prove the queue is empty.
int event_step(wm_event* event, window_manager* wm) {
    if (wm->timers_count != 0) {
        uint32_t now = static_cast<uint32_t>(time_ms());
        for (int slot = 0; slot < WM_TIMERS; slot++) {
            wm_timer* t = &wm->timers[slot];
            // Compared by difference so that the clock may wrap.
            if (!t->callback || static_cast<int32_t>(t->next_time - now) > 0) continue;
            t->callback(t->user_data, t, wm);
            // Once, however late: a late timer fires a single time.
            t->next_time += static_cast<uint32_t>(t->period);
        }
    }
    device_event_pump(wm);
    mutex_lock(&wm->events_mutex);
    if (wm->events_count == 0) {
        mutex_unlock(&wm->events_mutex);
        return 0;
    }
    *event = wm->events[wm->events_read];
    wm->events_count--;
    wm->events_read = (wm->events_read + 1) % WM_EVENTS;
    // Released before delivery so that handlers can post events. The event was copied out first,
    // since its place may now be overwritten.
    mutex_unlock(&wm->events_mutex);
    if (!route(event, wm)) return 0;
    dispatch(event, wm);
    return 1;
}

int frame_end(window_manager* wm) {
    // The zeroed event goes to the application handler alone, as its once-a-frame call before the
    // flip; windows do not get it.
    std::memset(&wm->frame_evt, 0, sizeof(wm->frame_evt));
    app_event_handler(&wm->frame_evt, wm);
    device_flip(wm);
    return wm->exit_request;
}
