// SPDX-License-Identifier: MIT
// Item list: lines of a string list with one selected line, a flat vertical
// scroll bar on the right edge, and action codes for keys and clicks.
#include "wm/controllers.h"
#include "wm/draw.h"
#include "wm/widgets.h"

namespace {

// Turns mouse, wheel and key events on one list window into a selected line, a first visible line
// and an action code. list_handler receives the events, and select_line and clamp_first bring the
// two positions back into range. act stores the code before it calls the window's action, so the
// action can read it through list_get_action. The scroll position goes both ways: draw_list hands
// it to the bar, and bar_action takes the bar's value back. An action may call list_clear, and the
// click fields carry that fact over to a following double click.
struct list_data {
    string_list* items;  // selected and scroll (first visible line) live here
    int last_selected;   // -999 before the first selection
    window* bar;
    int action_code;
    // The double click as one gesture: whether the lines were replaced (by
    // list_clear) during the last click's action, the selection before the
    // latest mouse-down, and whether the mouse-up that ends a swallowed
    // double click is still to come.
    int replaced;
    int replaced_by_click;
    int selected_before_down;
    int swallow_up;
};

list_data* data_of(window* win) {
    // The handler identifies the window's type, so the cast is made only for windows whose data is
    // a list_data. Others, and null, give null.
    return win && win->win_handler == list_handler ? static_cast<list_data*>(win->data) : nullptr;
}

int visible_lines(window* win) {
    // Only whole lines count: a height of 103 with a 10 pixel font gives 10. The minimum of 1
    // keeps paging moving in a window too low for a line.
    int n = (win->ysize - 3) / win_font_height(win);
    return n > 0 ? n : 1;
}

int max_first(window* win, const list_data* d) {
    // The last page is full: 25 lines with 10 visible give 15 as the highest first line.
    int m = d->items->count - visible_lines(win);
    return m > 0 ? m : 0;
}

void clamp_first(window* win, list_data* d) {
    int m = max_first(win, d);
    if (d->items->scroll > m) d->items->scroll = m;
    if (d->items->scroll < 0) d->items->scroll = 0;
}

void scroll_into_view(window* win, list_data* d) {
    string_list* l = d->items;
    int vis = visible_lines(win);
    if (l->selected >= 0 && l->selected < l->scroll) l->scroll = l->selected;
    if (l->selected >= l->scroll + vis) l->scroll = l->selected - vis + 1;
    clamp_first(win, d);
}

void select_line(window* win, list_data* d, int line) {
    int count = d->items->count;
    if (line > count - 1) line = count - 1;
    if (line < 0) line = count > 0 ? 0 : -1;
    d->items->selected = line;
    d->last_selected = line;
    scroll_into_view(win, d);
}

void draw_list(window* win, list_data* d, window_manager* wm) {
    string_list* l = d->items;
    int vis = visible_lines(win);
    // Callers can change the lines through list_get_items, so the scroll position may be out of
    // range by now.
    clamp_first(win, d);
    int m = l->count - vis;
    scrollbar_set_values(d->bar, l->scroll, m > 0 ? m : 0, vis, 1);
    screen_lock(wm);
    int fh = win_font_height(win);
    int text_w = win->xsize - (d->bar ? d->bar->xsize + 1 : 0);
    win_fill_rect(win, 0, 0, win->xsize, win->ysize, win->color, wm);
    wm_color band = blend_color(win->color, wm->black, 128);
    wm_color dir_color = blend_color(wm->black, win->color, 130);
    for (int i = 0; i < vis; i++) {
        int item = l->scroll + i;
        if (item >= l->count) break;
        int y = 2 + i * fh;
        bool selected = item == l->selected;
        wm_color back = selected ? band : win->color;
        wm_color fore = selected ? wm->white : list_get_attr(item, l) != 0 ? dir_color : wm->black;
        if (selected) win_fill_rect(win, 1, y, text_w - 1, fh, band, wm);
        win_text(win, list_get_item(item, l), 2, y, fore, back, wm);
    }
    wm_color parent = win->parent ? win->parent->color : win->color;
    win_frame(win, 0, 0, win->xsize, win->ysize, blend_color(win->color, parent, 128), wm);
    screen_unlock(wm);
    // Comes after the background fill, which covers the full width including the bar's strip.
    if (d->bar) draw_window(d->bar, wm);
}

void act(window* win, list_data* d, int code, window_manager* wm) {
    d->action_code = code;
    widget_redraw(win, wm);
    widget_call_action(win, wm);
}

int bar_action(void* action_data, window* bar, window_manager* wm) {
    auto* win = static_cast<window*>(action_data);
    list_data* d = data_of(win);
    if (!d) return 0;
    // Scrolling by the bar leaves the selection alone, so the selected line may move out of view.
    d->items->scroll = scrollbar_get_value(bar);
    clamp_first(win, d);
    widget_redraw(win, wm);
    return 1;
}

// Moves the selection before returning the code, so the action that act calls already sees the new
// line.
int key_code_of(list_data* d, window* win, int key) {
    int vis = visible_lines(win);
    int sel = d->items->selected;
    switch (key) {
        case KEY_UP: select_line(win, d, sel - 1); return LIST_ACTION_MOVE;
        case KEY_DOWN: select_line(win, d, sel + 1); return LIST_ACTION_MOVE;
        case KEY_PAGEUP: select_line(win, d, sel - vis); return LIST_ACTION_MOVE;
        case KEY_PAGEDOWN: select_line(win, d, sel + vis); return LIST_ACTION_MOVE;
        case KEY_ENTER:
        case ' ': return LIST_ACTION_ENTER;
        case KEY_ESCAPE: return LIST_ACTION_ESCAPE;
        default: return LIST_ACTION_OTHER_KEY;
    }
}

}  // namespace

int list_handler(wm_event* e, window_manager* wm) {
    if (e->type == WM_EVENT_DATA_SIZE) return sizeof(list_data);
    auto* d = static_cast<list_data*>(widget_data(e));
    if (!d) return 0;
    window* win = e->win;
    // Closing sets items to null, and events arriving after that stop here.
    if (e->type != WM_EVENT_CREATED && !d->items) return 0;
    switch (e->type) {
        case WM_EVENT_CREATED: {
            d->items = list_new("list_handler");
            d->last_selected = -999;
            g_scrollbar_options = {1, 1};
            int bs = wm->scroll_button_size;
            d->bar = new_window("scroll", 0, 0, bs - 1, 10, win->color, win, scrollbar_handler, wm);
            if (d->bar) {
                set_window_action(d->bar, bar_action, win);
                set_window_controller(d->bar, WCTL_X, wm, WCTL_FROM_END, bs, WCTL_END);
                set_window_controller(d->bar, WCTL_X2, wm, WCTL_FROM_END, 1, WCTL_END);
                set_window_controller(d->bar, WCTL_Y, wm, 1, WCTL_END);
                set_window_controller(d->bar, WCTL_Y2, wm, WCTL_FROM_END, 1, WCTL_END);
            }
            return 1;
        }
        case WM_EVENT_CLOSING:
            list_close(d->items);
            d->items = nullptr;
            return 1;
        case WM_EVENT_DRAW: draw_list(win, d, wm); return 1;
        case WM_EVENT_MOUSE_DOWN:
        case WM_EVENT_MOUSE_MOVE: {
            if (e->type == WM_EVENT_MOUSE_DOWN && (e->key & (MOUSE_WHEEL_UP | MOUSE_WHEEL_DOWN))) {
                d->items->scroll += e->key & MOUSE_WHEEL_UP ? -2 : 2;
                clamp_first(win, d);
                widget_redraw(win, wm);
                return 1;
            }
            if (!(e->key & MOUSE_LEFT)) return e->type == WM_EVENT_MOUSE_MOVE ? 0 : 1;
            // While the button of a swallowed double click is still held, dragging must not select
            // among the new lines.
            if (d->swallow_up) return 1;
            if (e->type == WM_EVENT_MOUSE_DOWN) d->selected_before_down = d->items->selected;
            int line = (e->y - win->screen_y - 2) / win_font_height(win) + d->items->scroll;
            // Division rounds towards zero, so 5 pixels above the text would still give the first
            // visible line. Taking the line before it lets a drag above the top scroll upwards.
            if (e->y - win->screen_y - 2 < 0) line = d->items->scroll - 1;
            select_line(win, d, line);
            widget_redraw(win, wm);
            return 1;
        }
        case WM_EVENT_DOUBLE_CLICK:
            if (e->key != MOUSE_LEFT) return 0;
            if (d->replaced_by_click) {
                // The first click already acted and the lines it acted on are
                // gone: the second one selects nothing and does nothing.
                d->replaced_by_click = 0;
                // Without this the coming mouse-up would send a click action for the new contents.
                d->swallow_up = 1;
                d->items->selected = d->selected_before_down;
                widget_redraw(win, wm);
                return 1;
            }
            act(win, d, LIST_ACTION_ENTER, wm);
            return 1;
        case WM_EVENT_MOUSE_UP:
            if (e->key != MOUSE_LEFT) return 1;
            if (d->swallow_up) {
                d->swallow_up = 0;
                return 1;
            }
            // Cleared right before the action, so that only a list_clear made during it counts,
            // not one made between clicks.
            d->replaced = 0;
            if (d->items->selected >= 0 && d->items->selected < d->items->count) act(win, d, LIST_ACTION_CLICK, wm);
            d->replaced_by_click = d->replaced;
            return 1;
        case WM_EVENT_KEY_DOWN: act(win, d, key_code_of(d, win, e->key), wm); return 1;
        default: return 0;
    }
}

string_list* list_get_items(window* win) {
    list_data* d = data_of(win);
    return d ? d->items : nullptr;
}

// Resets the count and both positions together, since old positions would point past the end. It
// does not redraw.
void list_clear(window* win) {
    list_data* d = data_of(win);
    if (!d || !d->items) return;
    d->items->count = 0;
    d->items->selected = -1;
    d->items->scroll = 0;
    d->replaced = 1;
}

void list_set_selected(window* win, int line, window_manager* wm) {
    list_data* d = data_of(win);
    if (!d || !d->items) return;
    select_line(win, d, line);
    // Centred when the list is long enough.
    d->items->scroll = d->items->selected - visible_lines(win) / 2;
    clamp_first(win, d);
    widget_redraw(win, wm);
}

int list_get_selected_line(window* win) {
    list_data* d = data_of(win);
    return d && d->items ? d->items->selected : -1;
}

// Unlike the selection, the last code stays readable after the items are closed.
int list_get_action(window* win) {
    list_data* d = data_of(win);
    return d ? d->action_code : -1;
}
