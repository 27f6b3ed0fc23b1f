// SPDX-License-Identifier: MIT
// The help window, drawn from the key table and a small table of what the
// mouse does, in three columns: what works everywhere and in the module view
// on the left, what works in the timeline and the network in the middle, the
// pattern grid's keys on the right.
#include "studio/help_window.h"

#include "studio/keys.h"
#include "wm/controllers.h"
#include "wm/decor.h"
#include "wm/draw.h"
#include "wm/widgets.h"

namespace {

// Shows a modal page of keys and mouse gestures, grouped by scope. help_window_run first asks
// rows() how many lines the fullest column needs and sizes the window from that; each draw event
// then lays the scopes out again with draw_scope, which returns where the next one may start.
// rows() and draw_scope walk the same two tables with the same filters, so a change to what one
// skips or how scopes are stacked must be made in the other too. The keys and the Close button
// both end it by hiding the decorator.
struct mouse_help {
    key_scope scope;
    const char* gesture;
    const char* help;
};

// Rows of one scope appear in table order, but the scopes may be mixed: draw_scope picks by scope,
// so the timeline row among the network ones still lands under the timeline's title. A new row
// needs no other change, as rows() counts this table too.
constexpr mouse_help kMouse[] = {
    {KEYS_GLOBAL, "drag a title", "move a window"},
    {KEYS_GLOBAL, "drag an edge", "resize a window"},
    {KEYS_GLOBAL, "double-click a title", "maximise a window, or back"},
    {KEYS_TIMELINE, "click", "cursor there; select a pattern"},
    {KEYS_TIMELINE, "Shift+click", "select or unselect a pattern too"},
    {KEYS_TIMELINE, "drag", "select the patterns in a band"},
    {KEYS_TIMELINE, "double-click", "a new pattern there"},
    {KEYS_TIMELINE, "drag a pattern", "move it with the selected ones"},
    {KEYS_TIMELINE, "Ctrl+drag a pattern", "clone them there"},
    {KEYS_TIMELINE, "drag a right edge", "make a pattern longer or shorter"},
    {KEYS_TIMELINE, "drag on the ruler", "mark lines to loop"},
    {KEYS_TIMELINE, "middle drag, wheel", "scroll (Shift+wheel: sideways)"},
    {KEYS_NETWORK, "click", "select a module (the Module view shows it)"},
    {KEYS_NETWORK, "drag a module", "move it"},
    {KEYS_NETWORK, "drag, middle drag", "move the view"},
    {KEYS_NETWORK, "wheel", "zoom"},
    {KEYS_NETWORK, "right click", "add a module there"},
    {KEYS_NETWORK, "drag from a box's right edge", "link it into the module let go on"},
    {KEYS_NETWORK, "click a link", "unlink it"},
    {KEYS_TIMELINE, "double-click a pattern", "open it in the Pattern view"},
    {KEYS_PATTERN, "click", "cursor there"},
    {KEYS_PATTERN, "drag, Shift+click", "mark a block"},
    {KEYS_PATTERN, "wheel", "scroll (Shift+wheel: the tracks)"},
    {KEYS_MODULE, "drag a slider", "set its controller (one undo step)"},
    {KEYS_MODULE, "wheel on a slider", "turn it (Shift+wheel: one step)"},
    {KEYS_MODULE, "double-click a slider", "its default value"},
    {KEYS_MODULE, "click a value", "type a value into it"},
};

// Within a column the help text starts 150 pixels in, which leaves 240 before the next column
// begins. Nothing here wraps or clips a text, so a longer one runs into its neighbour. The full
// width comes to 3 * 390 + 20 = 1190.
constexpr int kMargin = 10, kColumn = 390, kKeyColumn = 150, kLineGap = 1;
constexpr int kWidth = 3 * kColumn + 2 * kMargin;

int line_height(window* win) { return win_font_height(win) + kLineGap; }

// Draws one scope's keys and mouse gestures from y down; the y after them.
int draw_scope(window* win, key_scope scope, int x, int y, window_manager* wm) {
    int lh = line_height(win);
    win_text(win, key_scope_title(scope), x, y, wm->black, win->color, wm);
    win_fill_rect(win, x, y + lh, kColumn - 2 * kMargin, 1, blend_color(win->color, wm->black, 90), wm);
    y += lh + 4;
    for (int i = 0; i < kKeyBindingsCount; i++) {
        const key_binding& b = kKeyBindings[i];
        // A binding with an empty help text works as a key but is left off the page. The text is
        // read without a null test, so a binding needs at least an empty string.
        if (b.scope != scope || !b.help[0]) continue;
        win_text(win, b.keys, x, y, blend_color(wm->black, win->color, 90), win->color, wm);
        win_text(win, b.help, x + kKeyColumn, y, wm->black, win->color, wm);
        y += lh;
    }
    for (const mouse_help& m : kMouse) {
        if (m.scope != scope) continue;
        win_text(win, m.gesture, x, y, blend_color(wm->black, win->color, 90), win->color, wm);
        win_text(win, m.help, x + kKeyColumn, y, wm->black, win->color, wm);
        y += lh;
    }
    // One blank line separates this scope from the next. A scope with 5 rows takes 7 lines and 4
    // pixels in all, which fits in the 8 lines that rows() counts for it.
    return y + lh;
}

int help_handler(wm_event* e, window_manager* wm) {
    window* win = e->win;
    switch (e->type) {
        case WM_EVENT_DRAW: {
            screen_lock(wm);
            win_fill_rect(win, 0, 0, win->xsize, win->ysize, win->color, wm);
            // The inner call runs first, as it is an argument: it draws the global scope and its
            // result is the y where the module scope starts below it.
            draw_scope(win, KEYS_MODULE, kMargin, draw_scope(win, KEYS_GLOBAL, kMargin, kMargin, wm), wm);
            int y = draw_scope(win, KEYS_TIMELINE, kMargin + kColumn, kMargin, wm);
            draw_scope(win, KEYS_NETWORK, kMargin + kColumn, y, wm);
            draw_scope(win, KEYS_PATTERN, kMargin + 2 * kColumn, kMargin, wm);
            screen_unlock(wm);
            return 1;
        }
        case WM_EVENT_KEY_DOWN:
            // Other keys return 0, so they count as not handled here.
            if (e->key != KEY_ESCAPE && e->key != KEY_ENTER && e->key != KEY_F1) return 0;
            hide_window(win->parent);
            return 1;
        default: return 0;
    }
}

// action_data is the decorator, handed over by set_window_action, so the frame goes away together
// with its contents.
int close_action(void* action_data, window*, window_manager* wm) {
    hide_window(static_cast<window*>(action_data));
    recalc_regions(wm);
    return 1;
}

// Lines of the taller column, for the window's height.
int rows() {
    int left = 0, right = 0;
    auto count = [](key_scope scope) {
        int n = 3;  // title, rule, the gap after
        for (int i = 0; i < kKeyBindingsCount; i++) n += kKeyBindings[i].scope == scope && kKeyBindings[i].help[0];
        for (const mouse_help& m : kMouse) n += m.scope == scope;
        return n;
    };
    // The sums follow the stacking in the draw event: global over module, timeline over network,
    // and the pattern scope alone. Moving a scope to another column there means moving it here.
    left = count(KEYS_GLOBAL) + count(KEYS_MODULE);
    right = count(KEYS_TIMELINE) + count(KEYS_NETWORK);
    int pattern = count(KEYS_PATTERN);
    int most = left > right ? left : right;
    return most > pattern ? most : pattern;
}

}  // namespace

void help_window_run(window_manager* wm) {
    if (!wm->desktop) return;
    modal_focus back = modal_remember_focus(wm);
    // The window does not exist yet, so its line height is taken from FONT_PROP_HEIGHT, while
    // drawing asks the window for its font height; the lines fit as planned when the two agree.
    // With a height of 16 and 40 rows: 20 + 40 * 17 + 26 + 10 = 736.
    int lh = FONT_PROP_HEIGHT + kLineGap, bh = FONT_PROP_HEIGHT + 10;
    int height = 2 * kMargin + rows() * lh + bh + kMargin;
    window* decorator = new_decorated_window("Velvane Studio help", 0, 0, kWidth, height, wm->dialog_color, wm->desktop,
                                             help_handler, DECOR_FLAG_CENTER | DECOR_FLAG_FIT, wm);
    if (!decorator || decorator->childs_num == 0) return;
    window* win = decorator->childs[0];
    g_button_options = {0, 0};
    window* close = new_window("Close", 0, 0, wm->dialog_button_xsize, bh, wm->widget_colors[0], win, button_handler, wm);
    set_window_action(close, close_action, decorator);
    // Both edges are measured from the window's far side, which replaces the 0, 0 given at
    // creation and keeps the button in the lower right corner at other sizes. With a button 80
    // wide, its edges lie 90 and 10 pixels from the right.
    set_window_controller(close, WCTL_X, wm, WCTL_FROM_END, wm->dialog_button_xsize + kMargin, WCTL_END);
    set_window_controller(close, WCTL_X2, wm, WCTL_FROM_END, kMargin, WCTL_END);
    set_window_controller(close, WCTL_Y, wm, WCTL_FROM_END, bh + kMargin, WCTL_END);
    set_window_controller(close, WCTL_Y2, wm, WCTL_FROM_END, kMargin, WCTL_END);
    // The inner window takes the focus, not the button, so that help_handler gets Escape, Enter
    // and F1.
    set_focus(win, wm);
    modal_run(decorator, back, wm);
}
