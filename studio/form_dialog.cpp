// SPDX-License-Identifier: MIT
// The form dialog: a decorated window whose own window draws the labels, the
// note and the last complaint, with a text field per field and the two
// buttons as children.
#include "studio/form_dialog.h"

#include <cstdio>
#include <cstring>

#include "studio/palette.h"
#include "wm/controllers.h"
#include "wm/decor.h"
#include "wm/draw.h"
#include "wm/widgets.h"

namespace {

// Runs a small modal form over an array of fields that the caller owns. form_dialog_run sizes and
// creates the window, fills its form_data, builds the children and then waits in modal_run. Enter
// and OK meet in try_accept, which copies the typed texts into the caller's fields and lets the
// check decide; Escape and Cancel go straight to close_form. Closing only records the result and
// hides the window, so the answer travels back through the accepted pointer.
constexpr int kWidth = 380, kLabelX = 10, kFieldX = 130, kMargin = 10;

int form_handler(wm_event* e, window_manager* wm);

struct form_data {
    form_field* fields;
    int count;
    const char* note;
    form_check check;
    void* user;
    int* accepted;
    window* texts[FORM_MAX_FIELDS];
    window* ok;
    window* cancel;
    char why[FORM_WHY_BYTES];
};

// Tells a form by its handler before casting, so null or a window of another kind gives null. The
// other functions lean on this instead of testing the window themselves.
form_data* data_of(window* win) {
    return win && win->win_handler == form_handler ? static_cast<form_data*>(win->data) : nullptr;
}

// The row is 6 pixels taller than the field in it, which is the gap between fields.
// form_dialog_run repeats the same fh + 12 for the height, so the two must change together.
int row_height(window* win) { return win_font_height(win) + 12; }
int field_height(window* win) { return win_font_height(win) + 6; }

int note_lines(const char* note) {
    if (!note || !note[0]) return 0;
    int n = 1;
    for (const char* p = note; *p; p++) n += *p == '\n';
    return n;
}

// accepted points at a local of form_dialog_run, so this may only run while that call is still
// waiting. The decorator is hidden when there is one, because hiding the inner window alone would
// leave its frame.
void close_form(window* win, int accepted, window_manager* wm) {
    if (form_data* d = data_of(win))
        if (d->accepted) *d->accepted = accepted;
    hide_window(win->parent && win->parent->win_handler == decor_handler ? win->parent : win);
    recalc_regions(wm);
}

// Takes the typed texts and closes the form when the check passes them.
void try_accept(window* win, window_manager* wm) {
    form_data* d = data_of(win);
    if (!d) return;
    // The copy comes before the check, so the caller's fields change even when the check refuses
    // them; after a result of 0 their texts need not be the first ones. Longer texts are cut to
    // 127 characters.
    for (int i = 0; i < d->count; i++) {
        const char* text = text_get_text(d->texts[i]);
        std::snprintf(d->fields[i].text, sizeof d->fields[i].text, "%s", text ? text : "");
    }
    // Cleared first, so an old complaint goes away and a check that refuses without a reason can
    // be told by the empty text and given the general one.
    d->why[0] = 0;
    if (d->check && d->check(d->user, d->fields, d->count, d->why) != 0) {
        if (!d->why[0]) std::snprintf(d->why, sizeof d->why, "%s", "These values cannot be taken.");
        draw_window(win, wm);
        return;
    }
    close_form(win, 1, wm);
}

int field_entered(void* action_data, window*, window_manager* wm) {
    try_accept(static_cast<window*>(action_data), wm);
    return 1;
}

int button_pressed(void* action_data, window* button, window_manager* wm) {
    auto* win = static_cast<window*>(action_data);
    form_data* d = data_of(win);
    if (!d) return 0;
    if (button == d->ok) try_accept(win, wm);
    else close_form(win, 0, wm);
    return 1;
}

// The field after (or before) the one being edited, editing from its end;
// the form keeps the focus to come back to.
void edit_field(window* win, form_data* d, int index, window_manager* wm) {
    if (d->count == 0) return;
    // Wraps both ways: with 3 fields, 3 becomes 0 and -1 becomes (-1 + 3) % 3 = 2. The second
    // remainder is needed because % keeps the sign in C++, and the test above keeps a form without
    // fields from dividing by zero.
    index = (index % d->count + d->count) % d->count;
    set_focus(win, wm);
    text_start_editing(d->texts[index], wm);
}

void draw_form(window* win, form_data* d, window_manager* wm) {
    screen_lock(wm);
    win_fill_rect(win, 0, 0, win->xsize, win->ysize, win->color, wm);
    const int fh = win_font_height(win), row = row_height(win);
    for (int i = 0; i < d->count; i++)
        win_text(win, d->fields[i].label, kLabelX, kMargin + i * row + (field_height(win) - fh) / 2, wm->black,
                 win->color, wm);
    int y = kMargin + d->count * row + 4;
    if (d->note) {
        char line[FORM_WHY_BYTES];
        for (const char* p = d->note; *p;) {
            const char* end = std::strchr(p, '\n');
            size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
            // A line too long for the buffer is cut to 159 characters, yet p still moves on by the
            // full n, so the rest is dropped and not drawn as another line.
            std::snprintf(line, sizeof line, "%.*s", static_cast<int>(n < sizeof line ? n : sizeof line - 1), p);
            win_text(win, line, kLabelX, y, blend_color(wm->black, win->color, 80), win->color, wm);
            y += fh + 3;
            p += n;
            if (*p == '\n') p++;
        }
    }
    if (d->why[0]) win_text(win, d->why, kLabelX, y + 4, palette::kComplaint, win->color, wm);
    screen_unlock(wm);
}

void build(window* win, form_data* d, window_manager* wm) {
    const int fh = win_font_height(win), row = row_height(win);
    for (int i = 0; i < d->count; i++) {
        window* t = new_window(d->fields[i].label, kFieldX, kMargin + i * row, win->xsize - kFieldX - kMargin,
                               field_height(win), wm->widget_colors[3], win, text_handler, wm);
        d->texts[i] = t;
        if (!t) continue;
        text_set_text(t, d->fields[i].text, wm);
        set_window_action(t, field_entered, win);
    }
    // Placed from the right edge: in a window 380 wide with buttons of 80, OK starts at 200 and
    // Cancel at 290, leaving a margin between them and one after.
    const int bw = wm->dialog_button_xsize, bh = fh + 12;
    d->ok = new_window("OK", win->xsize - 2 * bw - 2 * kMargin, win->ysize - bh - kMargin, bw, bh, wm->widget_colors[0],
                       win, button_handler, wm);
    d->cancel = new_window("Cancel", win->xsize - bw - kMargin, win->ysize - bh - kMargin, bw, bh,
                           wm->widget_colors[0], win, button_handler, wm);
    if (d->ok) set_window_action(d->ok, button_pressed, win);
    if (d->cancel) set_window_action(d->cancel, button_pressed, win);
}

int form_handler(wm_event* e, window_manager* wm) {
    // Answered before widget_data is asked for, since this event asks how large that data has to
    // be.
    if (e->type == WM_EVENT_DATA_SIZE) return sizeof(form_data);
    auto* d = static_cast<form_data*>(widget_data(e));
    if (!d) return 0;
    window* win = e->win;
    switch (e->type) {
        case WM_EVENT_CREATED: *d = form_data{}; return 1;
        case WM_EVENT_DRAW: draw_form(win, d, wm); return 1;
        case WM_EVENT_KEY_DOWN:
            if (e->key == KEY_ENTER) try_accept(win, wm);
            else if (e->key == KEY_ESCAPE) close_form(win, 0, wm);
            else if (e->key == KEY_TAB) edit_field(win, d, (e->event_flags & MOD_SHIFT) ? -1 : 0, wm);
            else return 0;
            return 1;
        default: return 0;
    }
}

// The form a window belongs to (the form itself or one of its fields).
window* form_of(window* win) {
    if (data_of(win)) return win;
    return win && data_of(win->parent) ? win->parent : nullptr;
}

}  // namespace

int form_dialog_run(const char* title, form_field* fields, int count, const char* note, form_check check, void* user,
                    window_manager* wm) {
    if (!wm->desktop || count < 0 || count > FORM_MAX_FIELDS) return 0;
    modal_focus back = modal_remember_focus(wm);
    window* probe = wm->desktop;
    const int fh = win_font_height(probe), row = fh + 12;
    // Margins, rows, note, a line for the complaint, then the buttons. With a font height of 16,
    // two fields and a one-line note: 20 + 56 + 4 + 19 + 24 + 28 + 6 = 157. The complaint's line
    // is reserved from the start, as the window does not grow when a check fails.
    const int height = 2 * kMargin + count * row + 4 + note_lines(note) * (fh + 3) + (fh + 8) + (fh + 12) + 6;
    window* decorator = new_decorated_window(title, 0, 0, kWidth, height, wm->dialog_color, wm->desktop, form_handler,
                                             DECOR_FLAG_CENTER | DECOR_FLAG_FIT, wm);
    if (!decorator || decorator->childs_num == 0) return 0;
    window* win = decorator->childs[0];
    form_data* d = data_of(win);
    if (!d) return 0;
    d->fields = fields;
    d->count = count;
    d->note = note;
    d->check = check;
    d->user = user;
    // Starts as cancelled, so only try_accept's close can turn it into 1.
    int accepted = 0;
    d->accepted = &accepted;
    build(win, d, wm);
    edit_field(win, d, 0, wm);
    modal_run(decorator, back, wm);
    return accepted;
}

int form_dialog_key(const wm_event* e, window_manager* wm) {
    window* win = form_of(wm->focus_win);
    form_data* d = data_of(win);
    if (!d || e->type != WM_EVENT_KEY_DOWN) return 0;
    if (e->key == KEY_ESCAPE) {
        close_form(win, 0, wm);
        return 1;
    }
    if (e->key != KEY_TAB) return 0;
    // Stays -1 when the form itself or a button has the focus, and then Tab and Shift+Tab both
    // start at the first field. From field 2 of 3, Tab asks for index 3, which edit_field wraps to
    // 0.
    int current = -1;
    for (int i = 0; i < d->count; i++)
        if (d->texts[i] == wm->focus_win) current = i;
    edit_field(win, d, current < 0 ? 0 : current + ((e->event_flags & MOD_SHIFT) ? -1 : 1), wm);
    return 1;
}
