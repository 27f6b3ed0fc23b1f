// SPDX-License-Identifier: MIT
// Window manager without a display: event queue, routing (focus, capture,
// double clicks, wheel), delivery order, the window tree and its trash,
// region pass ordering, timers and the screen lock. The manager is set up by
// hand (as win_init leaves it) so no X server is needed; win_init itself is
// checked here only for its failure without a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/dprint.h"
#include "base/mem.h"
#include "base/mutex.h"
#include "support/capture.h"
#include "wm/headless_wm.h"
#include "wm/region.h"
#include "wm/window_manager.h"

namespace {

// Copies what a test compares, because the event object is reused and changed after the call. The
// window is kept as a pointer for comparison.
struct seen_event {
    int type;
    window* win;
    int key;
    int flags;
    bool by_app;  // seen by the global handler (else by a window handler)
};

// The global handler and the window handlers append to the same list, so its order is the order of
// delivery. Tests clear it after their setup to drop the events sent by creating, showing and
// focusing windows.
std::vector<seen_event> g_seen;
int g_app_result = 0;  // what the global handler answers

// dprint keeps the name's pointer, so the text must live as long as the tests.
const std::string& log_path() {
    static const std::string path = ::testing::TempDir() + "wm_test_log.txt";
    return path;
}

std::string read_log() { return read_file(log_path()); }

// Records every event; answers 1 (handled) except for DATA_SIZE (no data).
int recording_handler(wm_event* event, window_manager*) {
    // The size query is a question to the handler and no delivery, so it stays out of the record.
    if (event->type == WM_EVENT_DATA_SIZE) return 0;
    g_seen.push_back({event->type, event->win, event->key, event->event_flags, false});
    return 1;
}

// Answers 0 to what it records, so delivery goes on to the children. It stores the flags as 0, so
// a test that checks flags needs recording_handler.
int ignoring_handler(wm_event* event, window_manager*) {
    if (event->type == WM_EVENT_DRAW) return 1;  // no GL in these tests
    if (event->type != WM_EVENT_DATA_SIZE) g_seen.push_back({event->type, event->win, event->key, 0, false});
    return 0;
}

// Asks for 40 bytes of window data and claims every other event as handled.
int sized_handler(wm_event* event, window_manager*) { return event->type == WM_EVENT_DATA_SIZE ? 40 : 1; }

// Sets up a 640 x 480 manager without a display and clears the shared record for each test.
// Windows, regions and focus are left to the tests.
class WindowManager : public ::testing::Test {
  protected:
    window_manager wm{};
    int32_t usage_before = 0;

    void SetUp() override {
        usage_before = headless_wm_open(&wm, 640, 480, log_path().c_str());
        g_seen.clear();
        g_app_result = 0;
    }

    void TearDown() override { headless_wm_close(&wm, usage_before, "blocks left after win_close"); }

    // Desktop 640 x 480 with handler h, shown, regions computed.
    window* make_desktop(win_handler_func h = ignoring_handler) {
        // With no window before it, this one becomes wm.desktop. It is shown here, but a test that
        // looks up windows by position must call recalc_regions after adding its children.
        window* d = new_window("desktop", 0, 0, 640, 480, 0xFF000000, nullptr, h, &wm);
        show_window(d);
        return d;
    }

    window* child(const char* name, int x, int y, int w, int h, window* parent, win_handler_func handler) {
        // A new window is hidden, and a hidden one gets no region and cannot be hit by the
        // pointer, so it is shown at once.
        window* c = new_window(name, x, y, w, h, 0xFF808080, parent, handler, &wm);
        show_window(c);
        return c;
    }

    // Pushes a device-style event (no target) and runs one step.
    int step(int type, int x, int y, int key) {
        // The null target leaves the choice of window to the routing in event_step, as for real
        // input. The other arguments are flags 0, pressure 1024 and extra 0.
        push_event(nullptr, type, 0, x, y, key, 1024, 0, &wm);
        wm_event ev;
        return event_step(&ev, &wm);
    }

    // Empty trash slots hold null, so the used ones are counted. The number of slots comes from
    // the size of the block, as it grows, and there is no block before the first removal.
    int trash_count() {
        int n = 0;
        int slots = wm.trash ? mem_get_size(wm.trash) / static_cast<int>(sizeof(window*)) : 0;
        for (int i = 0; i < slots; i++) n += wm.trash[i] != nullptr;
        return n;
    }
};

}  // namespace

// The window manager calls this by name for each program, so it must stand outside the unnamed
// namespace. It sees events ahead of the windows, and a non-zero answer keeps them from the
// windows. Frame events are left out, since they would add entries no test asked for.
int app_event_handler(wm_event* event, window_manager*) {
    if (event->type == WM_EVENT_FRAME) return 0;
    g_seen.push_back({event->type, event->win, event->key, event->event_flags, true});
    return g_app_result;
}

TEST_F(WindowManager, QueueHolds32EventsAndRefusesThe33rd) {
    // 0 means queued and 1 means refused; a refused event leaves the count alone.
    for (int i = 0; i < WM_EVENTS; i++) EXPECT_EQ(push_event(nullptr, WM_EVENT_KEY_DOWN, 0, 0, 0, 'x', 1024, 0, &wm), 0);
    EXPECT_EQ(push_event(nullptr, WM_EVENT_KEY_DOWN, 0, 0, 0, 'x', 1024, 0, &wm), 1);
    EXPECT_EQ(wm.events_count, 32);
    // Reading one frees a slot; the ring wraps to index 0.
    wm_event ev;
    // With no focus the key has no window to go to, yet the step takes it from the queue and
    // answers 1.
    EXPECT_EQ(event_step(&ev, &wm), 1);
    // The write position is (read + count) % 32 = (1 + 31) % 32 = 0, the slot just read.
    EXPECT_EQ(push_event(nullptr, WM_EVENT_KEY_UP, 0, 0, 0, 'y', 1024, 0, &wm), 0);
    EXPECT_EQ(wm.events[0].type, WM_EVENT_KEY_UP);
}

TEST_F(WindowManager, PostersOnSeveralThreadsFillTheQueueExactly) {
    // 4 threads x 10 posts: 32 are queued, 8 refused, no slot written twice.
    int refused[4] = {};
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; t++)
        posters.emplace_back([this, t, &refused] {
            // The x of each event carries the thread's number for the count below. Each thread
            // adds to its own element of refused, so that array needs no lock.
            for (int i = 0; i < 10; i++)
                refused[t] += push_event(nullptr, WM_EVENT_KEY_DOWN, 0, t, i, 'x', 1024, 0, &wm);
        });
    // The totals may be read only after all threads have ended.
    for (auto& p : posters) p.join();
    EXPECT_EQ(refused[0] + refused[1] + refused[2] + refused[3], 8);
    EXPECT_EQ(wm.events_count, 32);
    int per_thread[4] = {};
    // An event lost to a slot written twice would show here as too few for one thread, while the
    // total alone could still be 32.
    for (const wm_event& e : wm.events) per_thread[e.x]++;
    for (int t = 0; t < 4; t++) EXPECT_EQ(per_thread[t], 10 - refused[t]) << t;
}

TEST_F(WindowManager, ConsecutiveMotionsTakeOnePlaceInTheQueue) {
    // Moves merge into the newest queued move while target, flags and held
    // buttons are the same; any other event, or other buttons, start afresh.
    EXPECT_EQ(push_motion_event(nullptr, 0, 1, 1, 0, &wm), 0);
    // The 499 later moves overwrite the position in the one queued move, so a fast mouse cannot
    // fill the queue.
    for (int i = 2; i <= 500; i++) EXPECT_EQ(push_motion_event(nullptr, 0, i, i + 1, 0, &wm), 0);
    EXPECT_EQ(wm.events_count, 1);
    EXPECT_EQ(wm.events[0].x, 500);
    EXPECT_EQ(wm.events[0].y, 501);
    EXPECT_EQ(wm.events[0].pressure, WM_DEVICE_PRESSURE);
    // The key separates the moves. Merging a later move into the one before it would make the
    // pointer arrive ahead of the key.
    push_event(nullptr, WM_EVENT_KEY_DOWN, 0, 0, 0, 'k', WM_DEVICE_PRESSURE, 0, &wm);
    push_motion_event(nullptr, 0, 7, 7, 0, &wm);             // after the key: a new place
    push_motion_event(nullptr, 0, 8, 8, MOUSE_LEFT, &wm);    // a button held now
    push_motion_event(nullptr, MOD_SHIFT, 9, 9, MOUSE_LEFT, &wm);  // a modifier now
    // Same flags and buttons as the move to 9, so that place now holds 10 and the count stays at
    // 5.
    push_motion_event(nullptr, MOD_SHIFT, 10, 10, MOUSE_LEFT, &wm);
    ASSERT_EQ(wm.events_count, 5);
    const struct { int type, x, key, flags; } expected[] = {
        {WM_EVENT_MOUSE_MOVE, 500, 0, 0},         {WM_EVENT_KEY_DOWN, 0, 'k', 0},
        {WM_EVENT_MOUSE_MOVE, 7, 0, 0},           {WM_EVENT_MOUSE_MOVE, 8, MOUSE_LEFT, 0},
        {WM_EVENT_MOUSE_MOVE, 10, MOUSE_LEFT, MOD_SHIFT},
    };
    for (int i = 0; i < 5; i++) {
        // The queue is looked at directly without taking events out, so the first event is still
        // in slot 0.
        EXPECT_EQ(wm.events[i].type, expected[i].type) << i;
        EXPECT_EQ(wm.events[i].x, expected[i].x) << i;
        EXPECT_EQ(wm.events[i].key, expected[i].key) << i;
        EXPECT_EQ(wm.events[i].event_flags, expected[i].flags) << i;
    }
    EXPECT_EQ(events_free(&wm), WM_EVENTS - 5);
    // A full queue refuses a move after a key, but one whose newest event is
    // a move still takes the pointer into it.
    while (wm.events_count < WM_EVENTS - 1)
        push_event(nullptr, WM_EVENT_KEY_UP, 0, 0, 0, 'k', WM_DEVICE_PRESSURE, 0, &wm);
    // The filling stopped at 31 with a key as the newest event, so this move takes the last free
    // place.
    EXPECT_EQ(push_motion_event(nullptr, 0, 3, 3, 0, &wm), 0);
    EXPECT_EQ(events_free(&wm), 0);
    // The queue is full, but merging needs no new place, so the move is accepted.
    EXPECT_EQ(push_motion_event(nullptr, 0, 4, 5, 0, &wm), 0);
    // The newest event sits one before the write position. With 32 queued and reading at 0 this is
    // slot 31.
    const wm_event& newest = wm.events[(wm.events_read + WM_EVENTS - 1) % WM_EVENTS];
    EXPECT_EQ(newest.type, WM_EVENT_MOUSE_MOVE);
    EXPECT_EQ(newest.x, 4);
    EXPECT_EQ(newest.y, 5);
    EXPECT_EQ(push_motion_event(nullptr, 0, 6, 6, MOUSE_LEFT, &wm), 1);  // other buttons: no place left
    EXPECT_EQ(events_free(&wm), 0);
}

TEST_F(WindowManager, UpperCaseLettersBecomeLowerCaseForKeyEventsOnly) {
    // 'A'..'Z' are 65..90 and become 97..122 by adding 32. The keys 64 and 91 check both edges,
    // and the mouse cases show that button codes in the same range are left alone.
    struct {
        int type, key, queued;
    } cases[] = {
        {WM_EVENT_KEY_DOWN, 65, 97},    // 'A' -> 'a'
        {WM_EVENT_KEY_UP, 90, 122},     // 'Z' -> 'z'
        {WM_EVENT_KEY_DOWN, 64, 64},    // '@' just below the range
        {WM_EVENT_KEY_DOWN, 91, 91},    // '[' just above it
        {WM_EVENT_MOUSE_DOWN, 65, 65},  // not a key event
        {WM_EVENT_MOUSE_MOVE, 90, 90},
    };
    for (const auto& c : cases) {
        push_event(nullptr, c.type, 0, 1, 2, c.key, 1024, 7, &wm);
        // No event is taken out in this loop, so the newest one is at read + count - 1.
        const wm_event& ev = wm.events[(wm.events_read + wm.events_count - 1) % WM_EVENTS];
        EXPECT_EQ(ev.key, c.queued) << "type " << c.type << " key " << c.key;
        EXPECT_EQ(ev.extra, 7u);
    }
}

TEST_F(WindowManager, KeyWithoutFocusReachesOnlyTheGlobalHandler) {
    window* d = make_desktop(recording_handler);
    recalc_regions(&wm);
    g_seen.clear();
    // The answer is 1 although the global handler declined and no window got the key: the event
    // was taken, not dropped.
    EXPECT_EQ(step(WM_EVENT_KEY_DOWN, 0, 0, 'q'), 1);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_TRUE(g_seen[0].by_app);
    EXPECT_EQ(g_seen[0].win, nullptr);

    // With the focus, the window gets it after the global handler declined...
    set_focus(d, &wm);
    g_seen.clear();
    step(WM_EVENT_KEY_DOWN, 0, 0, 'q');
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_TRUE(g_seen[0].by_app);
    EXPECT_FALSE(g_seen[1].by_app);
    EXPECT_EQ(g_seen[1].win, d);
    // ...and not when the global handler took it.
    g_app_result = 1;
    g_seen.clear();
    step(WM_EVENT_KEY_DOWN, 0, 0, 'q');
    // One entry, from the global handler: its answer of 1 stopped the key before the focused
    // window.
    EXPECT_EQ(g_seen.size(), 1u);
}

TEST_F(WindowManager, EventsBeforeStartWithoutTargetAreDropped) {
    wm.initialized = 0;
    // While the manager is not initialised an event without a target is dropped before the global
    // handler sees it.
    EXPECT_EQ(step(WM_EVENT_KEY_DOWN, 0, 0, 'q'), 0);
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(WindowManager, MouseDownFocusesTheWindowUnderThePointer) {
    window* d = make_desktop();
    window* a = child("a", 10, 10, 100, 100, d, recording_handler);
    window* b = child("b", 200, 10, 100, 100, d, recording_handler);
    recalc_regions(&wm);
    g_seen.clear();
    // The point (50, 50) lies in a, which covers 10..109 both ways.
    EXPECT_EQ(step(WM_EVENT_MOUSE_DOWN, 50, 50, MOUSE_LEFT), 1);
    EXPECT_EQ(wm.focus_win, a);
    // The id is kept beside the pointer because a removed window's memory is used again under a
    // new id, so the pointer alone does not identify a window.
    EXPECT_EQ(wm.focus_id, a->id);
    EXPECT_EQ(wm.pointer_x, 50);
    // FOCUS_IN (global handler, then the window), then the mouse-down.
    ASSERT_EQ(g_seen.size(), 4u);
    // The even entries are the global handler's and the odd ones the window's, so 1 and 3 are what
    // a received.
    EXPECT_EQ(g_seen[1].type, WM_EVENT_FOCUS_IN);
    EXPECT_EQ(g_seen[3].type, WM_EVENT_MOUSE_DOWN);
    EXPECT_EQ(g_seen[3].win, a);

    g_seen.clear();
    step(WM_EVENT_MOUSE_DOWN, 250, 50, MOUSE_LEFT);
    EXPECT_EQ(wm.focus_win, b);
    EXPECT_EQ(wm.prev_focus_win, a);
    std::vector<int> window_types;
    for (const auto& s : g_seen)
        if (!s.by_app) window_types.push_back(s.type);
    // The new window learns of the focus before the old one loses it, and the press comes last.
    // Handlers may rely on having the focus when the press arrives.
    EXPECT_EQ(window_types, (std::vector<int>{WM_EVENT_FOCUS_IN, WM_EVENT_FOCUS_OUT, WM_EVENT_MOUSE_DOWN}));

    // Moves go to the focus window, wherever the pointer is.
    g_seen.clear();
    // (20, 20) is over a, but b took the focus with the last press.
    step(WM_EVENT_MOUSE_MOVE, 20, 20, 0);
    EXPECT_EQ(g_seen.back().win, b);
}

TEST_F(WindowManager, MouseEventsOutsideTheScreenAreDropped) {
    window* d = make_desktop(recording_handler);
    recalc_regions(&wm);
    // With the focus set, a move has a window to go to, so the drops below come from the position
    // alone.
    set_focus(d, &wm);
    g_seen.clear();
    struct {
        // Valid positions are 0..639 and 0..479, and each case is one pixel outside on one side.
        int x, y;
    } outside[] = {{-1, 5}, {5, -1}, {640, 5}, {5, 480}};
    for (const auto& p : outside) EXPECT_EQ(step(WM_EVENT_MOUSE_MOVE, p.x, p.y, 0), 0);
    EXPECT_TRUE(g_seen.empty());
    // The last dropped event was at x 5, so -1 here shows that a dropped event does not store its
    // position.
    EXPECT_EQ(wm.pointer_x, -1);
    EXPECT_EQ(step(WM_EVENT_MOUSE_MOVE, 639, 479, 0), 1);
}

TEST_F(WindowManager, WheelGoesToTheWindowUnderThePointerWithoutFocusChange) {
    window* d = make_desktop();
    window* a = child("a", 10, 10, 100, 100, d, recording_handler);
    window* b = child("b", 200, 10, 100, 100, d, recording_handler);
    recalc_regions(&wm);
    set_focus(a, &wm);
    g_seen.clear();
    // The wheel comes as a mouse-down with its own button code. It must be told apart from a real
    // press, or scrolling would move the focus from a to b.
    step(WM_EVENT_MOUSE_DOWN, 250, 50, MOUSE_WHEEL_DOWN);
    EXPECT_EQ(wm.focus_win, a);
    EXPECT_EQ(g_seen.back().win, b);
    EXPECT_EQ(g_seen.back().key, MOUSE_WHEEL_DOWN);
}

TEST_F(WindowManager, GrabbingWindowGetsTheMouseUntilTheMouseUp) {
    window* d = make_desktop();
    window* a = child("a", 10, 10, 100, 100, d, recording_handler);
    window* g = child("grab", 200, 10, 100, 100, d, recording_handler);
    g->win_flags |= WIN_FLAG_GRAB_MOUSE;
    recalc_regions(&wm);
    set_focus(a, &wm);
    g_seen.clear();
    step(WM_EVENT_MOUSE_DOWN, 250, 50, MOUSE_LEFT);
    // The flag makes the press capture the mouse for this window in place of focusing it.
    EXPECT_EQ(wm.capture_win, g);
    EXPECT_EQ(wm.focus_win, a);  // no focus change
    step(WM_EVENT_MOUSE_MOVE, 50, 50, MOUSE_LEFT);  // over a
    EXPECT_EQ(g_seen.back().win, g);
    step(WM_EVENT_MOUSE_UP, 50, 50, MOUSE_LEFT);
    // The release itself still goes to the capturing window, which needs it to end its drag; the
    // capture is cleared after that.
    EXPECT_EQ(g_seen.back().win, g);
    EXPECT_EQ(wm.capture_win, nullptr);
    step(WM_EVENT_MOUSE_MOVE, 50, 50, 0);
    // With the capture gone, moves follow the focus again, which stayed with a.
    EXPECT_EQ(g_seen.back().win, a);
}

TEST_F(WindowManager, DoubleClickWithin200ms) {
    window* d = make_desktop();
    window* a = child("a", 10, 10, 100, 100, d, recording_handler);
    recalc_regions(&wm);
    // Three mouse-downs at t, t + 150 and t + 300 ms (times set in the queue).
    uint32_t t = static_cast<uint32_t>(time_ms());
    std::vector<std::vector<int>> expected = {
        {WM_EVENT_MOUSE_DOWN},                         // first click
        {WM_EVENT_MOUSE_DOWN, WM_EVENT_DOUBLE_CLICK},  // 150 < 200
        {WM_EVENT_MOUSE_DOWN},                         // click_time was moved 10 s back
    };
    for (int i = 0; i < 3; i++) {
        push_event(nullptr, WM_EVENT_MOUSE_DOWN, 0, 50, 50, MOUSE_LEFT, 1024, 0, &wm);
        // Overwrites the time that push_event stamped, so the gaps are exact however slowly the
        // test runs.
        wm.events[(wm.events_read + wm.events_count - 1) % WM_EVENTS].time = t + 150u * static_cast<uint32_t>(i);
        // Cleared for each click, as the first press also gives a the focus.
        g_seen.clear();
        wm_event ev;
        event_step(&ev, &wm);
        std::vector<int> types;
        for (const auto& s : g_seen)
            if (!s.by_app && s.win == a && s.type != WM_EVENT_FOCUS_IN) types.push_back(s.type);
        // The second press reaches the window twice, as a plain press and then as a double click.
        // The third comes 150 ms later but counts as a new first click, so three quick clicks do
        // not make two double clicks.
        EXPECT_EQ(types, expected[i]) << "click " << i;
    }
    // 199 ms after a fresh click is still a double click, 200 ms is not.
    struct {
        uint32_t gap;
        int type;
    } gaps[] = {{199, WM_EVENT_DOUBLE_CLICK}, {200, WM_EVENT_MOUSE_DOWN}};
    for (const auto& g : gaps) {
        // Set by hand so that the clicks before this one have no say in the gap.
        a->click_time = t;
        push_event(nullptr, WM_EVENT_MOUSE_DOWN, 0, 50, 50, MOUSE_LEFT, 1024, 0, &wm);
        wm.events[(wm.events_read + wm.events_count - 1) % WM_EVENTS].time = t + g.gap;
        wm_event ev;
        event_step(&ev, &wm);
        // event_step changes the type in the caller's event, so ev tells which kind was delivered
        // last.
        EXPECT_EQ(ev.type, g.type) << g.gap;
    }
}

TEST_F(WindowManager, AWindowThatHoldsTheMouseGetsDoubleClicksToo) {
    window* d = make_desktop();
    window* g = child("grab", 10, 10, 100, 100, d, recording_handler);
    g->win_flags |= WIN_FLAG_GRAB_MOUSE;
    recalc_regions(&wm);
    uint32_t t = static_cast<uint32_t>(time_ms());
    const int expected[] = {WM_EVENT_MOUSE_DOWN, WM_EVENT_DOUBLE_CLICK};  // 150 ms apart
    // Each round is a full click. The release ends the capture, so the second press has to take it
    // again, also when it turns into a double click.
    for (int i = 0; i < 2; i++) {
        push_event(nullptr, WM_EVENT_MOUSE_DOWN, 0, 50, 50, MOUSE_LEFT, 1024, 0, &wm);
        wm.events[(wm.events_read + wm.events_count - 1) % WM_EVENTS].time = t + 150u * static_cast<uint32_t>(i);
        wm_event ev;
        event_step(&ev, &wm);
        EXPECT_EQ(ev.type, expected[i]) << "click " << i;
        EXPECT_EQ(ev.win, g);
        EXPECT_EQ(wm.capture_win, g) << "the press holds the mouse as before";
        push_event(nullptr, WM_EVENT_MOUSE_UP, 0, 50, 50, MOUSE_LEFT, 1024, 0, &wm);
        event_step(&ev, &wm);
    }
}

TEST_F(WindowManager, ForwardedEventsReachEveryChildOthersStopAtTheFirst) {
    window* d = make_desktop(ignoring_handler);
    window* a = child("a", 0, 0, 10, 10, d, recording_handler);
    window* b = child("b", 20, 0, 10, 10, d, recording_handler);
    wm_event ev = {};
    ev.type = WM_EVENT_KEY_DOWN;
    ev.win = d;
    g_seen.clear();
    // Called directly, without the queue, so the global handler is not asked and adds no entry.
    EXPECT_EQ(handle_event(&ev, &wm), 1);
    ASSERT_EQ(g_seen.size(), 2u);  // the desktop, then a, which handled it
    EXPECT_EQ(g_seen[1].win, a);
    // The target was a during the delivery to the child and must be put back for the caller.
    EXPECT_EQ(ev.win, d);

    ev.event_flags = WM_EVENT_FLAG_FORWARD;
    g_seen.clear();
    // A forwarded event goes to each child whatever the children answer, and the result is 0
    // although both of them said 1.
    EXPECT_EQ(handle_event(&ev, &wm), 0);
    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[2].win, b);
}

TEST_F(WindowManager, FirstWindowIsTheDesktopEvenWithAParent) {
    window outsider{};
    // This parent does not belong to the manager. The first window must ignore it, and the check
    // below shows that it gained no child.
    window* d = new_window("desktop", 0, 0, 640, 480, 0, &outsider, nullptr, &wm);
    EXPECT_EQ(wm.desktop, d);
    EXPECT_EQ(d->parent, nullptr);
    EXPECT_EQ(outsider.childs_num, 0);
    EXPECT_EQ(d->font, 1);
    EXPECT_EQ(d->visible, 0);
    // There is no region until the first region pass, so code that reads it must allow for null.
    EXPECT_EQ(d->reg, nullptr);
}

TEST_F(WindowManager, HandlerGetsItsDataThenCreatedThenClosing) {
    window* d = make_desktop();
    // Creation asks the handler for its data size and allocates what it answers, here 40 bytes.
    window* w = new_window("sized", 0, 0, 10, 10, 0, d, sized_handler, &wm);
    ASSERT_NE(w->data, nullptr);
    EXPECT_EQ(mem_get_size(w->data), 40);
    // The block arrives cleared, so a handler may take zero as the start value of its fields.
    for (int i = 0; i < 40; i++) EXPECT_EQ(static_cast<uint8_t*>(w->data)[i], 0);
    remove_window(w, &wm);
    // Removal gives the data back and clears the pointer; the window object itself stays in the
    // trash and can still be read.
    EXPECT_EQ(w->data, nullptr);
}

TEST_F(WindowManager, RemovedWindowGoesToTheTrashAndComesBackWithTheNextId) {
    window* d = make_desktop();
    window* a = child("a", 0, 0, 10, 10, d, nullptr);
    window* b = child("b", 0, 0, 10, 10, a, nullptr);
    a->win_flags |= WIN_FLAG_ON_TOP;
    // Saved now, because the same object gets a new id when it is used again.
    uint16_t id_b = b->id;
    set_focus(b, &wm);
    remove_window(a, &wm);  // takes b with it
    EXPECT_EQ(d->childs_num, 0);
    // The focus was on b, which went with its parent; left alone, the focus would point at a
    // removed window.
    EXPECT_EQ(wm.focus_win, nullptr);
    EXPECT_TRUE(a->win_flags & WIN_FLAG_REMOVED);
    EXPECT_TRUE(b->win_flags & WIN_FLAG_REMOVED);
    EXPECT_EQ(trash_count(), 2);

    remove_window(a, &wm);
    // A second removal logs an error and takes no further slot. Two slots for one window would
    // hand the same memory out twice.
    EXPECT_EQ(trash_count(), 2);
    std::string log = read_log();
    size_t first = log.find("ERROR: can't remove already removed window (a)\n");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("ERROR: can't remove", first + 1), std::string::npos);

    // The children go first, so b sits in the first trash slot and is reused.
    window* again = new_window("again", 0, 0, 5, 5, 0, d, nullptr, &wm);
    EXPECT_EQ(again, b);
    // The new id tells the reused window from the old one at the same address. The flags are
    // cleared too, or the removed mark would stay on it.
    EXPECT_EQ(again->id, id_b + 1);
    EXPECT_EQ(again->win_flags, 0);
    EXPECT_EQ(again->childs_num, 0);
    EXPECT_EQ(trash_count(), 1);

    // Events for a removed window are refused.
    wm_event ev = {};
    ev.type = WM_EVENT_KEY_DOWN;
    ev.win = a;
    // The event counts as handled, so that nobody passes it on. Reading a is still valid because
    // it waits in the trash.
    EXPECT_EQ(handle_event(&ev, &wm), 1);
    EXPECT_NE(read_log().find("ERROR: can't handle event by removed window (a)\n"), std::string::npos);
}

TEST_F(WindowManager, TrashGrowsBeyondSixteenSlots) {
    window* d = make_desktop();
    std::vector<window*> made;
    for (int i = 0; i < 20; i++) made.push_back(child("c", i, 0, 1, 1, d, nullptr));
    EXPECT_EQ(d->childs_num, 20);
    // Always the first child: later siblings move down.
    for (int i = 0; i < 20; i++) {
        // Removal closes the gap in the child array, so the next window made is at index 0 each
        // time.
        EXPECT_EQ(d->childs[0], made[i]);
        remove_window(made[i], &wm);
    }
    EXPECT_EQ(trash_count(), 20);
    // The trash starts with 16 slots and doubled to 32 when the 17th window came.
    EXPECT_EQ(mem_get_size(wm.trash), static_cast<int32_t>(32 * sizeof(window*)));
    remove_window(d, &wm);
    // Removing the desktop also clears the manager's pointer to it.
    EXPECT_EQ(wm.desktop, nullptr);
    EXPECT_EQ(trash_count(), 21);
}

TEST_F(WindowManager, OnTopChildrenEndAboveTheOthersInTheirOrder) {
    window* d = make_desktop();
    window* t1 = child("t1", 0, 0, 100, 100, d, nullptr);
    window* n1 = child("n1", 0, 0, 100, 100, d, nullptr);
    window* t2 = child("t2", 50, 0, 100, 100, d, nullptr);
    window* n2 = child("n2", 0, 0, 100, 100, d, nullptr);
    // Setting the flag does not move the windows; the next region pass sorts them.
    t1->win_flags |= WIN_FLAG_ON_TOP;
    t2->win_flags |= WIN_FLAG_ON_TOP;
    recalc_regions(&wm);
    std::vector<window*> order(d->childs, d->childs + d->childs_num);
    // The sort keeps the order inside each group: t1, n1, t2, n2 becomes n1, n2, t1, t2. Later
    // children lie above earlier ones.
    EXPECT_EQ(order, (std::vector<window*>{n1, n2, t1, t2}));
    // t2 is topmost; t1 keeps what t2 leaves of it; n1 and n2 nothing.
    EXPECT_TRUE(region_contains_point(t2->reg, 60, 10));
    // t1 covers x 0..99 and t2 covers x 50..149, so t1 keeps 0..49. Together they hide all of n1
    // and n2.
    EXPECT_TRUE(region_contains_point(t1->reg, 10, 10));
    EXPECT_FALSE(region_contains_point(t1->reg, 60, 10));
    // A window that is shown but fully covered has an empty region, not a null one.
    EXPECT_EQ(n1->reg->region_type, REGION_EMPTY);
    EXPECT_EQ(n2->reg->region_type, REGION_EMPTY);
    EXPECT_FALSE(region_contains_point(d->reg, 10, 10));
    EXPECT_TRUE(region_contains_point(d->reg, 200, 200));
}

TEST_F(WindowManager, RegionPassClipsToParentsAndDropsHiddenWindows) {
    window* d = make_desktop();
    window* p = child("p", 100, 100, 50, 50, d, nullptr);
    window* c = child("c", 40, 40, 30, 30, p, nullptr);  // sticks out of p
    window* k = child("k", 0, 0, 10, 10, p, nullptr);
    // k was shown by child(), so the flag matters at the hide and show of p: the parent's show
    // must pass over it.
    k->win_flags |= WIN_FLAG_KEEP_HIDDEN;
    hide_window(p);
    show_window(p);
    EXPECT_EQ(k->visible, 0);
    recalc_regions(&wm);
    EXPECT_EQ(c->screen_x, 140);
    ASSERT_NE(c->reg, nullptr);
    // c starts at 100 + 40 = 140 and would reach 170. The right and lower bounds are exclusive, so
    // 150 is the first pixel outside p.
    EXPECT_EQ(c->reg->extents.x1, 140);
    EXPECT_EQ(c->reg->extents.x2, 150);  // cut at p's right edge
    EXPECT_EQ(c->reg->extents.y2, 150);
    // A hidden window has no region at all.
    EXPECT_EQ(k->reg, nullptr);
    EXPECT_TRUE(region_contains_point(p->reg, 100, 100));
    EXPECT_FALSE(region_contains_point(p->reg, 145, 145));
    // Every point belongs to exactly one window.
    window* found = nullptr;
    // find_window_at reads the position from the manager, so it is set there first.
    wm.pointer_x = 145;
    wm.pointer_y = 145;
    EXPECT_EQ(find_window_at(d, &found, &wm), 1);
    EXPECT_EQ(found, c);

    hide_window(p);
    // The space of a hidden window returns to what lies below it, and here that is the desktop.
    recalc_regions(&wm);
    EXPECT_EQ(p->reg, nullptr);
    EXPECT_TRUE(region_contains_point(d->reg, 145, 145));
    // c itself is not hidden by the test, but it lies under p, and the pass does not go below a
    // hidden window.
    EXPECT_EQ(c->controllers_done, 0);  // not visited
    EXPECT_EQ(d->controllers_done, 1);
}

namespace {
int g_timer_calls[WM_TIMERS];
// The user data points to the caller's index, so that integer must exist for as long as the timer
// can fire.
void count_timer(void* user_data, wm_timer*, window_manager*) { g_timer_calls[*static_cast<int*>(user_data)]++; }
}  // namespace

TEST_F(WindowManager, TimersFourSlotsAndLateTimerFiresOnce) {
    int ids[WM_TIMERS] = {0, 1, 2, 3};
    for (int& c : g_timer_calls) c = 0;
    // A period of 100 seconds keeps these timers from firing during the test. The result is the
    // slot number.
    for (int i = 0; i < WM_TIMERS; i++) EXPECT_EQ(add_timer(count_timer, &ids[i], 100000, &wm), i);
    EXPECT_EQ(add_timer(count_timer, &ids[0], 10, &wm), -1);
    remove_timer(2, &wm);
    EXPECT_EQ(wm.timers_count, 3);
    // The freed slot is filled again while the other timers keep their numbers, so a stored number
    // stays valid until its own timer is removed.
    EXPECT_EQ(add_timer(count_timer, &ids[2], 100000, &wm), 2);

    // Slot 1 is 50 ms late with a period of 1000 ms.
    uint32_t due = static_cast<uint32_t>(time_ms()) - 50;
    // The due time is moved into the past by hand, which saves the test from waiting.
    wm.timers[1].next_time = due;
    wm.timers[1].period = 1000;
    wm_event ev;
    event_step(&ev, &wm);
    // The second step comes long before the next due time, so it must not fire the timer again.
    event_step(&ev, &wm);
    EXPECT_EQ(g_timer_calls[1], 1);
    // The next time is counted from the due time and not from the late call, so a delay does not
    // shift the later calls.
    EXPECT_EQ(wm.timers[1].next_time, due + 1000);
    EXPECT_EQ(g_timer_calls[0] + g_timer_calls[2] + g_timer_calls[3], 0);
}

TEST_F(WindowManager, ScreenLockNeverGoesBelowZero) {
    // An unlock without a lock has to leave 0; at -1 the next lock would have no effect.
    screen_unlock(&wm);
    EXPECT_EQ(wm.screen_lock, 0);
    screen_lock(&wm);
    screen_lock(&wm);
    screen_unlock(&wm);
    EXPECT_EQ(wm.screen_lock, 1);
    // Locks nest in screen_lock, 2 - 1 = 1, while this counter adds up the locks and does not go
    // down at an unlock.
    EXPECT_EQ(wm.screen_lock_counter, 2);
    // win_close reports and clears a lock left over.
    win_close(&wm);
    EXPECT_EQ(wm.screen_lock, 0);
    EXPECT_NE(read_log().find("MAIN: WARNING. Screen is still locked (1)\n"), std::string::npos);
    mutex_create(&wm.events_mutex);  // for TearDown's close
}

TEST_F(WindowManager, SetFocusTwiceOnTheSameWindowSendsNothing) {
    window* d = make_desktop();
    window* a = child("a", 0, 0, 10, 10, d, recording_handler);
    set_focus(a, &wm);
    g_seen.clear();
    set_focus(a, &wm);
    EXPECT_TRUE(g_seen.empty());
    set_focus(nullptr, &wm);
    EXPECT_EQ(wm.focus_id, 0);
    // Dropping the focus sends the old window its event and leaves the id at 0, which stands for
    // no window.
    EXPECT_EQ(g_seen.back().type, WM_EVENT_FOCUS_OUT);
}

// Uses no fixture, because win_init must set up the manager itself and the whole log is compared.
TEST(WindowManagerStart, NoDisplayFailsCleanly) {
    std::string log = ::testing::TempDir() + "wm_nodisplay_log.txt";
    // A log left by an earlier run would break the exact comparison at the end.
    std::remove(log.c_str());
    dprint_set_file(log.c_str());
    const char* old = std::getenv("DISPLAY");
    // Copied because setenv may invalidate the pointer that getenv returned.
    std::string saved = old ? old : "";
    // A display number no test server takes.
    setenv("DISPLAY", ":4093", 1);
    int32_t before = mem_get_usage(0);
    window_manager wm{};
    EXPECT_EQ(win_init("t", 64, 64, 1, 0, nullptr, &wm), 1);
    EXPECT_EQ(wm.initialized, 0);
    // The log's own buffer counts as used memory, so it is freed before the comparison with the
    // figure from before win_init.
    dprint_free_buffer();
    EXPECT_EQ(mem_get_usage(0), before);
    // The environment belongs to the whole process, so later tests need the old value, or none if
    // there was none.
    if (old) setenv("DISPLAY", saved.c_str(), 1);
    else unsetenv("DISPLAY");
    // Detached before the file is read, and also before the local path string ends, since dprint
    // keeps the pointer.
    dprint_set_file(nullptr);
    EXPECT_EQ(read_file(log), "MAIN: device start\ncould not open display\nError in device_start() 1\n");
}
