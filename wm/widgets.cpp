// SPDX-License-Identifier: MIT
// Pieces shared by the widget units: private-data check, action call, focus
// hand-back and the creation option sets.
#include "base/dprint.h"
#include "wm/widgets.h"

button_options g_button_options;
scrollbar_options g_scrollbar_options;
popup_options g_popup_options;
dialog_options g_dialog_options;
files_options g_files_options;
progress_options g_progress_options;

void* widget_data(wm_event* event) {
    window* win = event->win;
    if (!win) return nullptr;
    if (!win->data) dprint("ERROR: Event to window (%s) without data\n", win->name);
    return win->data;
}

void widget_call_action(window* win, window_manager* wm) {
    if (win && win->action_handler) win->action_handler(win->action_data, win, wm);
}

void widget_remember_focus(widget_focus* f, window_manager* wm) {
    f->win = wm->prev_focus_win;
    f->id = wm->prev_focus_id;
}

void widget_give_focus_back(const widget_focus* f, window_manager* wm) {
    // The window that had the focus may have been removed or reused since.
    bool alive = f->win && !(f->win->win_flags & WIN_FLAG_REMOVED) && f->win->id == f->id;
    set_focus(alive ? f->win : nullptr, wm);
}

void widget_redraw(window* win, window_manager* wm) {
    if (win && win->visible) draw_window(win, wm);
}
