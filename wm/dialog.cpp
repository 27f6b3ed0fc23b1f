// SPDX-License-Identifier: MIT
// Message dialog: a message over a row of push buttons, answered by a click,
// Enter or 'y' (first button), 'n' (second) or Escape (-1), run modally in a
// decorated window.
#include "base/mem.h"
#include "wm/controllers.h"
#include "wm/decor.h"
#include "wm/draw.h"
#include "wm/widgets.h"

namespace {

// Asks the user a question and hands the answer back as a button index or -1. dialog_run leaves
// the message, the button list and a pointer to its local result in g_dialog_options, then creates
// the window; dialog_handler takes them over on the created event and builds the buttons. A click
// through button_action or a key in dialog_handler ends in close_dialog, which stores the answer
// and hides the window, so that modal_run can return to dialog_run.
constexpr int kMaxButtons = 16;

struct dialog_data {
    const char* message;
    int* result;
    char* names;  // copy of the button list, names cut by NULs
    window* buttons[kMaxButtons];
    int count;
};

// The handler is compared before the cast, so the data of another kind of window is never read as
// dialog_data.
dialog_data* data_of(window* win) {
    return win && win->win_handler == dialog_handler ? static_cast<dialog_data*>(win->data) : nullptr;
}

// The dialog is hidden (with its frame); the modal loop then ends and removes it.
void close_dialog(window* win, dialog_data* d, int result, window_manager* wm) {
    if (d->result) *d->result = result;
    hide_window(win->parent && win->parent->win_handler == decor_handler ? win->parent : win);
    recalc_regions(wm);
}

int button_action(void* action_data, window* button, window_manager* wm) {
    auto* win = static_cast<window*>(action_data);
    dialog_data* d = data_of(win);
    if (!d) return 0;
    for (int i = 0; i < d->count; i++)
        if (d->buttons[i] == button) close_dialog(win, d, i, wm);
    return 1;
}

void make_buttons(window* win, dialog_data* d, window_manager* wm) {
    const char* names[kMaxButtons];
    int n = 0;
    for (char* p = d->names; *p && n < kMaxButtons;) {
        // Cuts the list in place: "Yes;No" gives "Yes" and "No", a trailing ';' adds no button,
        // "A;;B" gives an empty name in the middle, and names past kMaxButtons are dropped.
        names[n++] = p;
        while (*p && *p != ';') p++;
        if (*p) *p++ = 0;
    }
    d->count = n;
    // Three or more buttons share the width: at xsize 320 three get 316 / 3 - 1 = 104 each,
    // starting at 2, 107 and 212.
    int bw = n <= 2 ? wm->dialog_button_xsize : (win->xsize - 4) / (n > 0 ? n : 1) - 1;
    int fh = win_font_height(win);
    for (int i = 0; i < n; i++) {
        window* b = new_window(names[i], 0, 0, bw, fh + 12, wm->widget_colors[0], win, button_handler, wm);
        d->buttons[i] = b;
        // A button that could not be created leaves a null slot, so the others keep their index
        // and thus their answer.
        if (!b) continue;
        set_window_action(b, button_action, win);
        int x = 2 + i * (bw + 1);
        set_window_controller(b, WCTL_X, wm, x, WCTL_END);
        set_window_controller(b, WCTL_X2, wm, x + bw, WCTL_END);
        set_window_controller(b, WCTL_Y, wm, WCTL_FROM_END, fh + 14, WCTL_END);
        set_window_controller(b, WCTL_Y2, wm, WCTL_FROM_END, 2, WCTL_END);
    }
}

}  // namespace

int dialog_handler(wm_event* e, window_manager* wm) {
    if (e->type == WM_EVENT_DATA_SIZE) return sizeof(dialog_data);
    auto* d = static_cast<dialog_data*>(widget_data(e));
    if (!d) return 0;
    window* win = e->win;
    switch (e->type) {
        case WM_EVENT_CREATED:
            // Only the pointer is kept, so the message must stay valid while the dialog can be
            // drawn.
            d->message = g_dialog_options.message;
            d->result = g_dialog_options.result;
            d->names = mem_strdup(g_dialog_options.buttons ? g_dialog_options.buttons : "");
            // Cleared so that a later dialog cannot pick up this one's result pointer.
            g_dialog_options = {};
            if (d->names) make_buttons(win, d, wm);
            return 1;
        case WM_EVENT_CLOSING:
            // The buttons' names live in the copy: the buttons go first.
            while (win->childs_num > 0) remove_window(win->childs[0], wm);
            d->count = 0;
            if (d->names) mem_free(d->names);
            d->names = nullptr;
            return 1;
        case WM_EVENT_DRAW:
            screen_lock(wm);
            win_fill_rect(win, 0, 0, win->xsize, win->ysize, win->color, wm);
            if (d->message) win_text(win, d->message, 2, 2, wm->black, win->color, wm);
            screen_unlock(wm);
            return 1;
        case WM_EVENT_KEY_DOWN:
            if (e->key == KEY_ESCAPE) {
                close_dialog(win, d, -1, wm);
                return 1;
            }
            // With three or more buttons no key but Escape answers.
            if (d->count <= 2 && d->count > 0 && (e->key == 'y' || e->key == KEY_ENTER)) {
                close_dialog(win, d, 0, wm);
                return 1;
            }
            if (d->count == 2 && e->key == 'n') {
                close_dialog(win, d, 1, wm);
                return 1;
            }
            return 0;
        default: return 0;
    }
}

int dialog_run(const char* message, const char* buttons, window_manager* wm) {
    if (!wm->desktop) return -1;
    modal_focus back = modal_remember_focus(wm);
    // Stays -1 when the dialog ends without close_dialog storing an answer.
    int result = -1;
    g_dialog_options = {message, buttons, &result};
    window* decorator = new_decorated_window("", 0, 0, 320, 190, wm->dialog_color, wm->desktop, dialog_handler,
                                             DECOR_FLAG_CENTER | DECOR_FLAG_FIT, wm);
    if (!decorator) return -1;
    // Keys go to the dialog from the start.
    if (decorator->childs_num > 0) set_focus(decorator->childs[0], wm);
    modal_run(decorator, back, wm);
    return result;
}
