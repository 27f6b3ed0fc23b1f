// SPDX-License-Identifier: MIT
// Window side of the window manager: start and close, the window tree with
// its trash of removed windows (reused with a new id), showing and hiding,
// the region pass that gives every window its disjoint visible region, and
// drawing of a subtree.
#include <cstring>

#include "base/clock.h"
#include "base/dprint.h"
#include "base/mem.h"
#include "base/mutex.h"
#include "wm/device.h"
#include "wm/draw.h"
#include "wm/region.h"
#include "wm/window_manager.h"

namespace {

// Both tables grow in fixed steps and keep no stored capacity: it is worked out from the byte size
// of the block. With 8-byte pointers a first trash block is 16 * 8 = 128 bytes, which trash_slots
// turns back into 16.
enum { TRASH_STEP = 16, CHILDS_STEP = 4 };

int trash_slots(window_manager* wm) {
    return wm->trash ? mem_get_size(wm->trash) / static_cast<int>(sizeof(window*)) : 0;
}

// Stores a removed window in the first free trash slot, growing the trash by
// 16 slots when it is full.
void move_to_trash(window* win, window_manager* wm) {
    int slots = trash_slots(wm);
    for (int i = 0; i < slots; i++) {
        if (!wm->trash[i]) {
            wm->trash[i] = win;
            return;
        }
    }
    int32_t bytes = static_cast<int32_t>((slots + TRASH_STEP) * sizeof(window*));
    window** grown = static_cast<window**>(wm->trash ? mem_resize(wm->trash, bytes)
                                                     : mem_new(0, bytes, "move_to_trash"));
    if (!grown) return;  // the block is lost to reuse but stays valid
    // A null entry marks a free slot, so a first block has to be cleared before it can be
    // searched.
    if (!wm->trash) mem_set(grown, bytes, 0);
    wm->trash = grown;
    wm->trash[slots] = win;
}

// Hands out the filled slot with the lowest index and empties it, so the block belongs to the
// caller alone. Null means nothing can be reused and new_window must allocate.
window* take_from_trash(window_manager* wm) {
    int slots = trash_slots(wm);
    for (int i = 0; i < slots; i++) {
        window* win = wm->trash[i];
        if (win) {
            wm->trash[i] = nullptr;
            return win;
        }
    }
    return nullptr;
}

// Calls the handler at once, bypassing the event queue. A window without a handler answers 0,
// which draw_window takes as not drawn and so fills the background.
int send_direct(window* win, int type, window_manager* wm) {
    if (!win->win_handler) return 0;
    wm_event event = {};
    event.type = static_cast<uint16_t>(type);
    event.time = static_cast<uint32_t>(time_ms());
    event.win = win;
    return win->win_handler(&event, wm);
}

// Puts child last, which is the top of the stacking order. A full list grows by 4 slots, so a
// fifth child takes it from 4 to 8. On failure it returns 1 and the parent's fields are unchanged.
int append_child(window* parent, window* child) {
    int slots = parent->childs ? mem_get_size(parent->childs) / static_cast<int>(sizeof(window*)) : 0;
    if (parent->childs_num >= slots) {
        int32_t bytes = static_cast<int32_t>((slots + CHILDS_STEP) * sizeof(window*));
        void* grown = parent->childs ? mem_resize(parent->childs, bytes) : mem_new(0, bytes, "childs");
        if (!grown) return 1;
        parent->childs = static_cast<window**>(grown);
    }
    parent->childs[parent->childs_num++] = child;
    return 0;
}

void detach_child(window* parent, window* child) {
    for (int i = 0; i < parent->childs_num; i++) {
        if (parent->childs[i] != child) continue;
        // Closing the gap, rather than swapping in the last entry, keeps the siblings' stacking
        // order. The ranges overlap, hence memmove. The block keeps its size, so append_child can
        // reuse the slot.
        std::memmove(&parent->childs[i], &parent->childs[i + 1],
                     static_cast<size_t>(parent->childs_num - i - 1) * sizeof(window*));
        parent->childs_num--;
        return;
    }
}

// The loop variable is a reference to the pointer, so the slot itself is nulled. That matters
// because remove_window calls this first and win_close calls it again for the same block in the
// trash.
void free_controllers(window* win) {
    for (int32_t*& program : win->controllers) {
        if (program) mem_free(program);
        program = nullptr;
    }
}

// The flag is tested before visible is set, so it also stops a show_window call made directly on
// the flagged window.
void show_subtree(window* win) {
    if (win->win_flags & WIN_FLAG_KEEP_HIDDEN) return;
    win->visible = 1;
    for (int i = 0; i < win->childs_num; i++) show_subtree(win->childs[i]);
}

// Empties the regions of the whole subtree before the pass. place does not descend into hidden or
// fully clipped windows, so without this their descendants would keep regions from the previous
// layout.
void clear_pass_state(window* win) {
    if (win->reg) region_set_rect(win->reg, 0, 0, 0, 0);
    win->controllers_done = 0;
    for (int i = 0; i < win->childs_num; i++) clear_pass_state(win->childs[i]);
}

// Keeps the desktop's on-top children above the others, each group in its
// own order.
void raise_on_top(window* desktop) {
    int n = desktop->childs_num;
    int placed = 0;
    for (int pass = 0; pass < 2; pass++) {
        // A stable partition in place: pass 0 collects the ordinary windows, pass 1 the on-top
        // ones, each moved to index placed while the skipped ones shift up by one. With A and C on
        // top, A B C D becomes B A C D, then B D A C.
        for (int i = placed; i < n; i++) {
            window* w = desktop->childs[i];
            bool on_top = (w->win_flags & WIN_FLAG_ON_TOP) != 0;
            if (on_top != (pass == 1)) continue;
            std::memmove(&desktop->childs[placed + 1], &desktop->childs[placed],
                         static_cast<size_t>(i - placed) * sizeof(window*));
            desktop->childs[placed++] = w;
        }
    }
}

// Places win inside clip (screen coordinates) at the given origin, gives the
// subtree its regions topmost first, and adds them to covered.
void place(window* win, region_rect clip, int origin_x, int origin_y, region* covered, window_manager* wm) {
    if (!win->visible) {
        region_free(win->reg);
        win->reg = nullptr;
        return;
    }
    // Runs before x, y and the sizes are read, since the controllers may change them. The parent
    // is already positioned, because place reaches children only after setting its own screen
    // coordinates.
    if (!win->controllers_done) win_eval_controllers(win, wm);
    win->screen_x = static_cast<int16_t>(origin_x + win->x);
    win->screen_y = static_cast<int16_t>(origin_y + win->y);
    region_rect r = {win->screen_x, win->screen_y, win->screen_x + win->xsize, win->screen_y + win->ysize};
    // The clip is the parent's already clipped rectangle, so a window never shows outside any
    // ancestor. In a parent spanning 0 to 100, a child at x 90 and 30 wide is cut to 90..100; at x
    // 100 it becomes empty.
    if (r.x1 < clip.x1) r.x1 = clip.x1;
    if (r.y1 < clip.y1) r.y1 = clip.y1;
    if (r.x2 > clip.x2) r.x2 = clip.x2;
    if (r.y2 > clip.y2) r.y2 = clip.y2;
    bool empty = r.x1 >= r.x2 || r.y1 >= r.y2;
    if (empty) r = {0, 0, 0, 0};
    else
        for (int i = win->childs_num - 1; i >= 0; i--) place(win->childs[i], r, win->screen_x, win->screen_y, covered, wm);
    if (win->reg) region_set_rect(win->reg, r.x1, r.y1, r.x2, r.y2);
    else win->reg = region_new_rect(r.x1, r.y1, r.x2, r.y2);
    // Without a region the window adds nothing to covered, and draw_window skips it along with its
    // children.
    if (!win->reg) return;
    // The children have already added their areas to covered, so a parent keeps only what they and
    // higher windows leave free. A 100 x 100 desktop with one 20 x 20 child inside it ends up with
    // 10000 - 400 = 9600 pixels.
    region_subtract(win->reg, win->reg, covered);
    region_union(covered, covered, win->reg);
}

}  // namespace

int win_init(const char* name, int xsize, int ysize, int flags, int arg_count, char** arg_values,
             window_manager* wm) {
    wm->initialized = 0;
    wm->arg_count = arg_count;
    wm->arg_values = arg_values;
    wm->events_count = 0;
    wm->events_read = 0;
    std::memset(&wm->frame_evt, 0, sizeof(wm->frame_evt));
    mutex_create(&wm->events_mutex);

    wm->flags = flags;
    wm->exit_request = 0;
    wm->exit_code = 0;
    wm->desktop = nullptr;
    wm->trash = nullptr;
    wm->next_id = 0;
    std::memset(wm->timers, 0, sizeof(wm->timers));
    wm->timers_count = 0;
    wm->screen_lock = 0;
    wm->screen_lock_counter = 0;
    // Regions are clipped to the screen, which starts at 0, so find_window_at matches nothing
    // until a real pointer position is stored.
    wm->pointer_x = -1;
    wm->pointer_y = -1;
    wm->focus_win = nullptr;
    wm->focus_id = 0;
    wm->prev_focus_win = nullptr;
    wm->prev_focus_id = 0;
    wm->capture_win = nullptr;
    wm->text_scale = 256;
    wm->wbd_win = nullptr;
    wm->wbd_buffer = nullptr;
    wm->wbd_color = 0xFFFFFFFF;
    wm->wbd_back = 0;
    wm->wbd_back_color = 0;
    wm->wbd_alpha = 255;
    wm->wbd_scissor = 0;
    wm->wbd_texts = 0;

    dprint("MAIN: device start\n");
    wm->double_buffer = 1;
    // The manager's fields are set up first because the device receives wm. The screen sizes are
    // read only after this call, as nothing here sets them.
    int result = device_start(name, xsize, ysize, flags, wm);
    if (result != 0) {
        dprint("Error in device_start() %d\n", result);
        mutex_destroy(&wm->events_mutex);
        return 1;
    }
    dprint("MAIN: screen_xsize = %d\n", wm->screen_xsize);
    dprint("MAIN: screen_ysize = %d\n", wm->screen_ysize);

    dprint("MAIN: system palette init\n");
    // A grey ramp in steps of 0x10 per channel: entry 0 is 0xFF000000, entry 1 is 0xFF101010 and
    // entry 15 is 0xFFF0F0F0, just short of white.
    for (uint32_t i = 0; i < 16; i++) wm->colors[i] = 0xFF000000u + i * 0x101010u;
    wm->white = 0xFFFFFFFF;
    wm->black = 0xFF000000;
    wm->yellow = 0xFF00FFFF;
    wm->green = 0xFF00FF00;
    wm->red = 0xFF0000FF;
    wm->dialog_color = 0xFFFFFFFF;
    wm->decor_color = 0xFFD3D3D3;
    wm->decor_frame_color = 0xFF4A4A4A;
    static constexpr wm_color kWidgetColors[] = {0xFFC0C0C0, 0xFFE7E7E7, 0xFF6EFF6E, 0xFFD3D3D3,
                                                 0xFFD3D3D3, 0xFFD0D0D0, 0xFFB0B0B0};
    static_assert(sizeof(kWidgetColors) == sizeof(wm->widget_colors));
    std::memcpy(wm->widget_colors, kWidgetColors, sizeof(kWidgetColors));

    // Both sides must exceed 320, so 480 x 320 still gets the compact sizes.
    if (wm->screen_xsize > 320 && wm->screen_ysize > 320) {
        wm->big_screen = 1;
        wm->decor_border_size = 5;
        wm->decor_header_size = 15;
        wm->scroll_button_size = 22;
        wm->dialog_button_xsize = 90;
    } else {
        wm->big_screen = 0;
        wm->decor_border_size = 4;
        wm->decor_header_size = 14;
        wm->scroll_button_size = 18;
        wm->dialog_button_xsize = 70;
    }

    wm->default_font = 1;
    fonts_init();

    dprint("MAIN: wmanager initialized\n");
    wm->initialized = 1;
    return 0;
}

// Frees the blocks parked in the trash but does not walk the live tree, so the desktop must be
// removed first for its windows to be freed here.
void win_close(window_manager* wm) {
    int slots = trash_slots(wm);
    for (int i = 0; i < slots; i++) {
        window* win = wm->trash[i];
        if (!win) continue;
        free_controllers(win);
        mem_free(win);
    }
    if (wm->trash) mem_free(wm->trash);
    wm->trash = nullptr;
    fonts_close();
    if (wm->wbd_buffer) mem_free(wm->wbd_buffer);
    wm->wbd_buffer = nullptr;
    if (wm->screen_lock > 0) {
        dprint("MAIN: WARNING. Screen is still locked (%d)\n", wm->screen_lock);
        wm->screen_lock = 0;
    }
    // Teardown mirrors win_init, where the event mutex exists before the device starts.
    device_end(wm);
    mutex_destroy(&wm->events_mutex);
    wm->initialized = 0;
}

// The window comes back hidden and without a region: it needs show_window and then recalc_regions
// before draw_window paints it. Returns null only when no block could be had.
window* new_window(const char* name, int x, int y, int xsize, int ysize, wm_color color, window* parent,
                   win_handler_func handler, window_manager* wm) {
    window* win = take_from_trash(wm);
    if (win) {
        // The id survives the clearing, raised by one, so a saved pointer and id pair can be told
        // from a later use of the same block. It wraps from 65535 to 0.
        uint16_t id = static_cast<uint16_t>(win->id + 1);
        std::memset(win, 0, sizeof(*win));
        win->id = id;
    } else {
        win = static_cast<window*>(mem_new(0, sizeof(window), name));
        if (!win) return nullptr;
        std::memset(win, 0, sizeof(*win));
        win->id = static_cast<uint16_t>(wm->next_id++);
    }
    // The first window is the desktop, the root of the tree.
    if (!wm->desktop) parent = nullptr;
    // Only the pointer is stored, so the string must outlive the window, even past its removal,
    // since remove_window prints it on a repeated call.
    win->name = name;
    win->x = static_cast<int16_t>(x);
    win->y = static_cast<int16_t>(y);
    win->xsize = static_cast<int16_t>(xsize);
    win->ysize = static_cast<int16_t>(ysize);
    win->color = color;
    win->parent = parent;
    win->win_handler = handler;
    win->font = wm->default_font;
    // Backdated by ten times ticks_per_second(). Unsigned arithmetic may wrap: 3000 - 10000 gives
    // 4294960296, yet subtracting that from the current time still yields 10000.
    win->click_time = static_cast<uint32_t>(time_ms()) - 10 * static_cast<uint32_t>(ticks_per_second());
    if (handler) {
        // The handler is asked for its data size before win->data exists. By WM_EVENT_CREATED the
        // block is there and zeroed, or null if the size was not positive or the allocation
        // failed.
        int size = send_direct(win, WM_EVENT_DATA_SIZE, wm);
        if (size > 0) {
            win->data = mem_new(0, size, "win data");
            if (win->data) mem_set(win->data, size, 0);
        }
        send_direct(win, WM_EVENT_CREATED, wm);
    }
    if (!wm->desktop) wm->desktop = win;
    // If the list cannot grow, the window is still returned but stays unlinked, so passes over the
    // tree do not reach it.
    if (parent && append_child(parent, win) != 0) win->parent = nullptr;
    return win;
}

void remove_window(window* win, window_manager* wm) {
    if (!win) return;
    if (win->win_flags & WIN_FLAG_REMOVED) {
        dprint("ERROR: can't remove already removed window (%s)\n", win->name);
        return;
    }
    // Sent before anything is torn down, so the handler can still use its data and its children.
    send_direct(win, WM_EVENT_CLOSING, wm);
    // Each child detaches itself from this list, which moves the next one to index 0.
    while (win->childs_num > 0) {
        window* child = win->childs[0];
        remove_window(child, wm);
        // A child that could not take itself out must not stall the loop.
        if (win->childs_num > 0 && win->childs[0] == child) detach_child(win, child);
    }
    if (win->childs) mem_free(win->childs);
    win->childs = nullptr;
    if (win->data) mem_free(win->data);
    win->data = nullptr;
    region_free(win->reg);
    win->reg = nullptr;
    free_controllers(win);
    if (wm->focus_win == win) wm->focus_win = nullptr;
    if (wm->capture_win == win) wm->capture_win = nullptr;
    if (wm->wbd_win == win) wm->wbd_win = nullptr;
    if (win != wm->desktop && win->parent) detach_child(win->parent, win);
    win->win_flags |= WIN_FLAG_REMOVED;
    win->visible = 0;
    move_to_trash(win, wm);
    // With no desktop, the next new_window call starts a new tree.
    if (win == wm->desktop) wm->desktop = nullptr;
}

void show_window(window* win) {
    if (win) show_subtree(win);
}

// Marks every descendant as well, so a later show_window reveals them all except subtrees flagged
// to stay hidden. Regions keep their old shape until recalc_regions runs.
void hide_window(window* win) {
    if (!win) return;
    win->visible = 0;
    for (int i = 0; i < win->childs_num; i++) hide_window(win->childs[i]);
}

void set_window_action(window* win, win_action_func handler, void* action_data) {
    if (!win) return;
    win->action_handler = handler;
    win->action_data = action_data;
}

void recalc_regions(window_manager* wm) {
    window* desktop = wm->desktop;
    if (!desktop) return;
    // Scratch region that collects the area already given out during the pass. If it cannot be
    // allocated, the old regions stay in force.
    region* covered = GdAllocRegion();
    if (!covered) return;
    raise_on_top(desktop);
    clear_pass_state(desktop);
    place(desktop, region_rect{0, 0, wm->screen_xsize, wm->screen_ysize}, 0, 0, covered, wm);
    region_free(covered);
}

void draw_window(window* win, window_manager* wm) {
    if (!win) return;
    screen_lock(wm);
    if (win->visible && win->reg) {
        // An empty region skips only this window's own drawing. Its children are still visited,
        // because a parent completely covered by them has nothing left for itself.
        if (win->reg->count > 0 && send_direct(win, WM_EVENT_DRAW, wm) == 0)
            win_fill_rect(win, 0, 0, win->xsize, win->ysize, win->color, wm);
        for (int i = 0; i < win->childs_num; i++) draw_window(win->childs[i], wm);
    }
    screen_unlock(wm);
}

// A nesting depth rather than a blocking lock: draw_window raises it once per recursion level.
// screen_lock_counter is not lowered on unlock, so it counts the locks taken.
void screen_lock(window_manager* wm) {
    wm->screen_lock++;
    wm->screen_lock_counter++;
}

void screen_unlock(window_manager* wm) {
    // An unmatched unlock leaves the depth at 0 instead of making it negative.
    if (wm->screen_lock > 0) wm->screen_lock--;
}

int find_window_at(window* win, window** out, window_manager* wm) {
    if (!win || !win->visible) return 0;
    // Searches the topmost child first and the window itself last. A hidden window ends the search
    // of its whole subtree, and *out is untouched when 0 is returned.
    for (int i = win->childs_num - 1; i >= 0; i--)
        if (find_window_at(win->childs[i], out, wm)) return 1;
    if (win->reg && region_contains_point(win->reg, wm->pointer_x, wm->pointer_y)) {
        *out = win;
        return 1;
    }
    return 0;
}
