// SPDX-License-Identifier: MIT
// The tool bar's buttons, from one table, laid out left to right with a gap
// between groups.
#include "studio/toolbar.h"

#include "studio/commands.h"
#include "studio/palette.h"
#include "studio/studio.h"
#include "wm/controllers.h"
#include "wm/draw.h"
#include "wm/widgets.h"

namespace {

struct tool {
    const char* name;
    studio_action action;
    int group;
};

// A row's index is also the index of its button in toolbar_state::buttons, so creation, clicks and
// updates all find a tool by position. Rows of one group must stay adjacent, since a new gap opens
// wherever the group number changes, and the numbers must stay below kGroups because they index
// group_x.
constexpr tool kTools[] = {
    {"New", ACTION_NEW, 0},         {"Open", ACTION_OPEN, 0},          {"Save", ACTION_SAVE, 0},
    {"Save as", ACTION_SAVE_AS, 0}, {"Export", ACTION_EXPORT, 0},      {"Song", ACTION_SONG_SETTINGS, 0},
    {"Undo", ACTION_UNDO, 1},       {"Redo", ACTION_REDO, 1},
    {"Play", ACTION_PLAY_START, 2}, {"From cursor", ACTION_PLAY_CURSOR, 2}, {"Stop", ACTION_STOP, 2},
    {"Loop", ACTION_LOOP, 3},       {"Follow", ACTION_FOLLOW, 3},      {"Help", ACTION_HELP, 4},
};
constexpr int kToolCount = sizeof kTools / sizeof kTools[0];
constexpr int kGroups = 5;
constexpr int kPadding = 14, kGap = 4, kGroupGap = 18, kButtonHeight = 24;

struct toolbar_state {
    studio* s;
    window* buttons[kToolCount];
    // Zero means no separator. Group 0 keeps zero because the layout starts in it and records only
    // changes of group.
    int group_x[kGroups];  // where each group starts, for its separator
};

toolbar_state* state_of(window* win);

int toolbar_handler(wm_event* e, window_manager* wm) {
    // Answered before the state is looked up, as this request asks only how many bytes of state
    // the window needs.
    if (e->type == WM_EVENT_DATA_SIZE) return sizeof(toolbar_state);
    window* win = e->win;
    toolbar_state* t = state_of(win);
    if (!t) return 0;
    switch (e->type) {
        // Clears the button pointers and group positions, which later code tests for null and
        // zero.
        case WM_EVENT_CREATED: *t = toolbar_state{}; return 1;
        case WM_EVENT_DRAW:
            screen_lock(wm);
            win_fill_rect(win, 0, 0, win->xsize, win->ysize, win->color, wm);
            // Each rule stands in the middle of its gap, kGroupGap / 2 = 9 pixels left of the
            // group's first button.
            for (int g = 1; g < kGroups; g++)
                if (t->group_x[g]) win_fill_rect(win, t->group_x[g] - kGroupGap / 2, 6, 1, win->ysize - 12, palette::kBarRule, wm);
            win_fill_rect(win, 0, win->ysize - 1, win->xsize, 1, palette::kBarRule, wm);
            screen_unlock(wm);
            return 1;
        default: return 0;
    }
}

// The handler check ensures that data is cast only for a window of this kind; a null or other
// window gives null.
toolbar_state* state_of(window* win) {
    return win && win->win_handler == toolbar_handler ? static_cast<toolbar_state*>(win->data) : nullptr;
}

// The bar arrives as action_data, and the button's place in the array selects the action.
int pressed(void* action_data, window* button, window_manager*) {
    toolbar_state* t = state_of(static_cast<window*>(action_data));
    if (!t) return 0;
    for (int i = 0; i < kToolCount; i++)
        if (t->buttons[i] == button) studio_act(t->s, kTools[i].action);
    return 1;
}

}  // namespace

window* toolbar_create(window* parent, studio* s, window_manager* wm) {
    window* bar = new_window("toolbar", 0, 0, parent->xsize, TOOLBAR_HEIGHT, palette::kBar, parent, toolbar_handler, wm);
    toolbar_state* t = state_of(bar);
    // Without state there is nowhere to keep the buttons, so bar is returned as it is, possibly
    // null.
    if (!t) return bar;
    t->s = s;
    set_window_controller(bar, WCTL_X, wm, 0, WCTL_END);
    set_window_controller(bar, WCTL_X2, wm, WCTL_PERCENT, 100, WCTL_END);
    set_window_controller(bar, WCTL_Y, wm, 0, WCTL_END);
    set_window_controller(bar, WCTL_Y2, wm, TOOLBAR_HEIGHT, WCTL_END);
    int x = 6, group = 0;
    for (int i = 0; i < kToolCount; i++) {
        if (kTools[i].group != group) {
            group = kTools[i].group;
            // x already includes the kGap after the last button, so only the rest is added. If
            // that button ends at 400, x is 404 and becomes 418, a full 18 pixel gap, with the
            // rule drawn at 409.
            x += kGroupGap - kGap;
            t->group_x[group] = x;
        }
        g_button_options = {0, 0};
        int w = win_text_width(bar, kTools[i].name) + 2 * kPadding;
        window* b = new_window(kTools[i].name, x, (TOOLBAR_HEIGHT - kButtonHeight) / 2, w, kButtonHeight,
                               wm->widget_colors[0], bar, button_handler, wm);
        set_window_action(b, pressed, bar);
        t->buttons[i] = b;
        x += w + kGap;
    }
    return bar;
}

void toolbar_update(window* bar, const studio* s) {
    toolbar_state* t = state_of(bar);
    if (!t) return;
    for (int i = 0; i < kToolCount; i++) {
        window* b = t->buttons[i];
        if (!b) continue;
        const studio_action a = kTools[i].action;
        // Only Loop and Follow show a lasting state; the other buttons get the normal colour on
        // every update.
        bool on = (a == ACTION_LOOP && s->tr.loop) || (a == ACTION_FOLLOW && s->tr.follow);
        b->color = on ? s->wm->widget_colors[2] : s->wm->widget_colors[0];
        // Undo and Redo grey out while there is nothing to take back or do again.
        if (a == ACTION_UNDO) button_set_disabled(b, document_undo_label(&s->doc) == nullptr, s->wm);
        if (a == ACTION_REDO) button_set_disabled(b, document_redo_label(&s->doc) == nullptr, s->wm);
    }
}
