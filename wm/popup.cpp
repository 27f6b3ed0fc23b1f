// SPDX-License-Identifier: MIT
// Pop-up menu: lines of text under an optional title; the line released on
// is the result, and the menu closes when it loses the focus.
#include "base/mem.h"
#include "wm/draw.h"
#include "wm/widgets.h"

namespace {

// Runs the menu as a nested event loop: popup_menu hands the text and the addresses of two of its
// locals to the handler through g_popup_options, creates the window and steps events until the
// menu is done. On creation the handler cuts the text into lines and sizes the window to them;
// pointer events then keep the hovered line up to date. A release on a line stores its index and
// hands the focus back, and the loss of focus sets the closed flag that ends the loop.
constexpr int kMaxLines = 128;
constexpr int kMargin = 6;

struct popup_data {
    char* text;  // copy of the menu text, lines cut by NULs
    // Offsets into text; the first `lines` entries are valid.
    int starts[kMaxLines];
    int lines;
    int hovered;  // -1 none
    widget_focus prev;
    // Both point at locals of popup_menu, so they may be used only while its loop runs.
    int* closed;
    int* result;
};

bool has_title(window* win) { return win->name && win->name[0]; }

// Drawing and hit testing both start from this y, which keeps the highlight under the pointer.
// With a 16-pixel font and a title it is 3 + 16 = 19, without a title 3.
int first_line_y(window* win) { return kMargin / 2 + (has_title(win) ? win_font_height(win) : 0); }

// Works in place on the copied text: "ab\r\ncd" yields the starts 0 and 4. A blank line in the
// middle keeps its own index, a final line feed adds no line, and text after kMaxLines lines is
// left out.
void cut_lines(popup_data* d) {
    char* t = d->text;
    d->lines = 0;
    int i = 0;
    while (t[i] && d->lines < kMaxLines) {
        d->starts[d->lines++] = i;
        int end = i;
        while (t[end] && t[end] != '\n') end++;
        // Read before the line feed is overwritten below; otherwise the last line could not be
        // told from the others.
        bool more = t[end] == '\n';
        // A carriage return ends the line's text; the line feed the line.
        for (int j = i; j < end; j++)
            if (t[j] == '\r') {
                t[j] = 0;
                break;
            }
        t[end] = 0;
        i = more ? end + 1 : end;
    }
}

void layout(window* win, popup_data* d) {
    int fh = win_font_height(win);
    int w = has_title(win) ? win_text_width(win, win->name) : 0;
    for (int i = 0; i < d->lines; i++) {
        int lw = win_text_width(win, d->text + d->starts[i]);
        if (lw > w) w = lw;
    }
    int xs = w + kMargin, ys = (d->lines + (has_title(win) ? 1 : 0)) * fh + kMargin;
    win->xsize = static_cast<int16_t>(xs);
    win->ysize = static_cast<int16_t>(ys);
    // The far edges are handled first and zero last, so a menu larger than its parent keeps its
    // top left corner in view.
    if (window* p = win->parent) {
        if (win->x + xs > p->xsize) win->x = static_cast<int16_t>(p->xsize - xs);
        if (win->y + ys > p->ysize) win->y = static_cast<int16_t>(p->ysize - ys);
        if (win->x < 0) win->x = 0;
        if (win->y < 0) win->y = 0;
    }
}

void draw_popup(window* win, popup_data* d, window_manager* wm) {
    screen_lock(wm);
    int fh = win_font_height(win);
    win_fill_rect(win, 0, 0, win->xsize, win->ysize, win->color, wm);
    if (has_title(win)) {
        wm_color band = blend_color(win->color, wm->black, 100);
        win_fill_rect(win, 0, 0, win->xsize, kMargin / 2 + fh, band, wm);
        win_text(win, win->name, kMargin / 2, kMargin / 2, wm->white, band, wm);
    }
    int y0 = first_line_y(win);
    for (int i = 0; i < d->lines; i++) {
        bool hot = i == d->hovered;
        wm_color back = hot ? wm->black : win->color;
        // One pixel stays free at each side for the frame.
        if (hot) win_fill_rect(win, 1, y0 + i * fh, win->xsize - 2, fh, back, wm);
        win_text(win, d->text + d->starts[i], kMargin / 2, y0 + i * fh, hot ? wm->white : wm->black, back, wm);
    }
    win_frame(win, 0, 0, win->xsize, win->ysize, wm->black, wm);
    screen_unlock(wm);
}

int line_at(wm_event* e, window* win, const popup_data* d) {
    int lx = e->x - win->screen_x, ly = e->y - win->screen_y - first_line_y(win);
    // A negative ly has to go before the division: -5 / 16 truncates to 0 and would hit the first
    // line.
    if (lx < 0 || lx >= win->xsize || ly < 0) return -1;
    int line = ly / win_font_height(win);
    return line < d->lines ? line : -1;
}

}  // namespace

int popup_handler(wm_event* e, window_manager* wm) {
    if (e->type == WM_EVENT_DATA_SIZE) return sizeof(popup_data);
    auto* d = static_cast<popup_data*>(widget_data(e));
    if (!d) return 0;
    window* win = e->win;
    switch (e->type) {
        case WM_EVENT_CREATED:
            d->text = mem_strdup(g_popup_options.text ? g_popup_options.text : "");
            d->result = g_popup_options.result;
            d->closed = g_popup_options.closed;
            // Cleared at once, so that pointers to popup_menu's locals don't reach a later window.
            g_popup_options = {};
            d->hovered = -1;
            if (d->text) cut_lines(d);
            layout(win, d);
            return 1;
        case WM_EVENT_CLOSING:
            if (d->text) mem_free(d->text);
            d->text = nullptr;
            return 1;
        case WM_EVENT_DRAW:
            if (d->text) draw_popup(win, d, wm);
            return 1;
        case WM_EVENT_FOCUS_IN: widget_remember_focus(&d->prev, wm); return 1;
        case WM_EVENT_FOCUS_OUT:
            // Hidden here and removed by popup_menu once its loop has ended.
            if (d->closed) *d->closed = 1;
            hide_window(win);
            recalc_regions(wm);
            return 1;
        case WM_EVENT_MOUSE_DOWN:
        case WM_EVENT_MOUSE_MOVE:
            d->hovered = line_at(e, win, d);
            widget_redraw(win, wm);
            return 1;
        case WM_EVENT_MOUSE_UP:
            d->hovered = line_at(e, win, d);
            // A release off the lines leaves the menu open.
            if (d->hovered < 0) return 1;
            // Stored before the focus goes back, because losing the focus ends the loop.
            if (d->result) *d->result = d->hovered;
            widget_give_focus_back(&d->prev, wm);
            return 1;
        default: return 0;
    }
}

int popup_menu(const char* title, const char* text, int x, int y, wm_color color, window_manager* wm) {
    if (!wm->desktop) return -1;
    // The result stays -1 when the menu closes without a choice; lines count from 0.
    int result = -1, closed = 0;
    g_popup_options = {text, &result, &closed};
    // Size zero is enough here, since layout sets the real one during WM_EVENT_CREATED.
    window* win = new_window(title ? title : "", x, y, 0, 0, color, wm->desktop, popup_handler, wm);
    if (!win) return -1;
    // Kept to check later that win still is this menu.
    uint16_t id = win->id;
    show_window(win);
    recalc_regions(wm);
    // The menu closes when the focus moves elsewhere, so it starts with it.
    set_focus(win, wm);
    draw_window(wm->desktop, wm);
    wm_event event{};
    while (!wm->exit_request && !closed && win->visible && win->id == id) {
        event_step(&event, wm);
        frame_end(wm);
    }
    if (!(win->win_flags & WIN_FLAG_REMOVED) && win->id == id) remove_window(win, wm);
    recalc_regions(wm);
    return result;
}
