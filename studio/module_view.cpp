// SPDX-License-Identifier: MIT
// The module view: a header block of facts, then one slider per controller
// (name, a value field with the unit, the range, and the track). It reads
// the song's engine, so it shows the values the song stores (or the value
// of a drag in progress); the playing copy's values are read only for the
// marks on the tracks. Every change of a value is one command; a drag is
// heard as it goes and becomes one command when the button is let go.
#include "studio/module_view.h"

#include <cstdio>
#include <cstring>

#include "modnet/types.h"
#include "studio/commands.h"
#include "studio/controller_commands.h"
#include "studio/document.h"
#include "studio/layout.h"
#include "studio/palette.h"
#include "studio/slider.h"
#include "studio/transport.h"
#include "studio/view_draw.h"
#include "wm/draw.h"

namespace {

constexpr int kMargin = 8;
constexpr int kRow = 17;          // one controller row
constexpr int kValueColumn = 150; // x of the value text, from the margin
constexpr int kBarHeight = 7;
constexpr int kRowHeight = kRow + kBarHeight;
constexpr int kFieldWidth = 110;  // the value field
constexpr int kTextBytes = 16;    // a value being typed

struct module_state {
    document* doc;
    int scroll;  // pixels scrolled down
    int focus;   // the controller the keys change
    int shown;   // the module shown last (the focus and a drag belong to it)
    // A drag of controller drag_ctl: its value now, heard but not yet a change.
    int drag_ctl;  // -1 for none
    int32_t drag_value;
    // A value being typed into controller edit_ctl's field.
    int edit_ctl;  // -1 for none
    char text[kTextBytes];
};

module_state* state_of(window* win) {
    return win && win->win_handler == module_view_handler ? static_cast<module_state*>(win->data) : nullptr;
}

const modnet_module* selected_module(const document* doc, int* slot) {
    const modnet_net* net = doc->song->net;
    int m = doc->marks.selected_module;
    *slot = m;
    if (!net || m < 0 || m >= net->modules_num || !(net->modules[m].flags & MODNET_FLAG_EXISTS)) return nullptr;
    return &net->modules[m];
}

// The playing copy's current value of controller c of module m, or the
// song's value while nothing plays. A plain read of a value the audio
// thread may be writing: at worst an older value is shown.
int32_t live_value(const document* doc, int m, int c, int32_t song_value) {
    if (!transport_playing(doc)) return song_value;
    const modnet_net* net = doc->sound->net;
    if (!net || m >= net->modules_num || c >= net->modules[m].ctls_num || !net->modules[m].ctls[c].value) return song_value;
    return __atomic_load_n(net->modules[m].ctls[c].value, __ATOMIC_RELAXED);
}

// Sources: the slots of the modules feeding this one, as "3, 4, 7".
void sources_text(const modnet_module& mod, char* out, size_t size) {
    size_t used = 0;
    out[0] = 0;
    for (int k = 0; k < mod.links_num && mod.links && used + 16 < size; k++) {
        if (mod.links[k] < 0) continue;
        used += std::snprintf(out + used, size - used, used ? ", %d" : "%d", mod.links[k]);
    }
    if (!used) std::snprintf(out, size, "none");
}

// The top of the first controller row, scroll included.
int rows_top(const module_state* s) { return kMargin - s->scroll + 2 * (FONT_PROP_HEIGHT + 4) + 6; }

slider_range range_of(const modnet_ctl& c) { return {c.min, c.max < c.min ? c.min : c.max}; }

int track_width(const window* win) { return win->xsize - 2 * kMargin; }

int32_t shown_value(const module_state* s, int c, const modnet_ctl& ctl) {
    if (s->drag_ctl == c) return s->drag_value;
    return ctl.value ? *ctl.value : 0;
}

void draw_controllers(window* win, module_state* s, int slot, const modnet_module& mod, int y, window_manager* wm) {
    int fh = wbd_font_height(wm);
    int bar_left = kMargin, bar_w = win->xsize - 2 * kMargin;
    for (int c = 0; c < mod.ctls_num && c < MODNET_MAX_CTLS; c++, y += kRowHeight) {
        if (y + kRowHeight < 0) continue;
        if (y > win->ysize) break;
        const modnet_ctl& ctl = mod.ctls[c];
        const int32_t v = shown_value(s, c, ctl);
        const bool focused = c == s->focus;
        char text[96];
        std::snprintf(text, sizeof text, "%.40s", ctl.name ? ctl.name : "?");
        view_text(text, kMargin, y, focused ? palette::kCursor : palette::kText, wm);
        // The value field: a box while a value is typed into it.
        char unit[24];
        slider_unit_text(ctl.label, range_of(ctl), v, unit, sizeof unit);
        if (s->edit_ctl == c) {
            wbd_fill_rect(kMargin + kValueColumn - 3, y - 1, kFieldWidth, fh + 2, palette::kText, wm);
            std::snprintf(text, sizeof text, "%s_", s->text);
            view_text(text, kMargin + kValueColumn, y, palette::kView, wm);
        } else {
            wbd_fill_rect(kMargin + kValueColumn - 3, y - 1, kFieldWidth, fh + 2, palette::kRuler, wm);
            std::snprintf(text, sizeof text, "%d%s%s", v, unit[0] ? " " : "", unit);
            view_text(text, kMargin + kValueColumn, y, palette::kText, wm);
        }
        std::snprintf(text, sizeof text, "%d .. %d", ctl.min, ctl.max);
        int tw = wbd_text_width(text, wm);
        if (kMargin + kValueColumn + kFieldWidth + 8 + tw < win->xsize)
            view_text(text, win->xsize - kMargin - tw, y, palette::kTextDim, wm);
        const slider_range r = range_of(ctl);
        int by = y + fh + 2;
        wbd_fill_rect(bar_left, by, bar_w, kBarHeight, palette::kRuler, wm);
        const int at = slider_x_of(v, bar_w, r);
        wbd_fill_rect(bar_left, by, at, kBarHeight, focused ? palette::kSelected : palette::kPatternEdge, wm);
        wbd_fill_rect(bar_left + at - 2, by - 2, 5, kBarHeight + 4, palette::kText, wm);  // the knob
        int32_t live = live_value(s->doc, slot, c, v);
        if (live != v) wbd_fill_rect(bar_left + slider_x_of(live, bar_w, r) - 1, by - 2, 3, kBarHeight + 4, palette::kPlay, wm);
    }
}

void draw(window* win, module_state* s, window_manager* wm) {
    wbd_lock(win, wm);
    wbd_fill_rect(0, 0, win->xsize, win->ysize, palette::kView, wm);
    int slot;
    const modnet_module* mod = selected_module(s->doc, &slot);
    int fh = wbd_font_height(wm);
    if (!mod) {
        view_text("Click a module in the Network view", kMargin, kMargin, palette::kTextDim, wm);
        view_text("to see its controllers here.", kMargin, kMargin + fh, palette::kTextDim, wm);
        wbd_unlock(wm);
        return;
    }
    int y = kMargin - s->scroll;
    char text[160];
    bool output = (mod->flags & MODNET_FLAG_OUTPUT) != 0;
    const char* type = output ? "Output" : modnet_type_name(mod->handler);
    std::snprintf(text, sizeof text, "%.31s", mod->name[0] ? mod->name : "(no name)");
    view_text(text, kMargin, y, palette::kCursor, wm);
    std::snprintf(text, sizeof text, "%s, slot %d", type ? type : "no type", slot);
    view_text(text, kMargin + kValueColumn, y, palette::kText, wm);
    y += fh + 4;
    char sources[96];
    sources_text(*mod, sources, sizeof sources);
    std::snprintf(text, sizeof text, "at %d, %d   relative note %d   finetune %d   sources: %s", mod->x, mod->y,
                  mod->relative_note, mod->finetune, sources);
    view_text(text, kMargin, y, palette::kTextDim, wm);
    y += fh + 4;
    wbd_fill_rect(kMargin, y, win->xsize - 2 * kMargin, 1, palette::kGridBar, wm);
    y += 6;
    if (mod->ctls_num == 0) view_text("No controllers.", kMargin, y, palette::kTextDim, wm);
    draw_controllers(win, s, slot, *mod, y, wm);
    wbd_unlock(wm);
}

// How far the list can scroll: its height less the window's.
int scroll_limit(window* win, module_state* s) {
    int slot;
    const modnet_module* mod = selected_module(s->doc, &slot);
    int rows = mod ? mod->ctls_num : 0;
    int height = kMargin + 2 * (FONT_PROP_HEIGHT + 4) + 6 + rows * kRowHeight + kMargin;
    return height > win->ysize ? height - win->ysize : 0;
}

// --- changing values -----------------------------------------------------------

// The selected module's controller c, or null.
const modnet_ctl* controller(const module_state* s, int c, int* slot) {
    return selected_module(s->doc, slot) ? zarnow_controller(*slot, c, s->doc->song) : nullptr;
}

// 0 when the song changed.
int set_value(module_state* s, int c, int32_t value, const char* label) {
    int slot;
    if (!controller(s, c, &slot)) return 1;
    document_command set = set_controller(slot, c, value, label);
    return document_apply(s->doc, &set);
}

// Another module selected: what belonged to the last one ends.
void follow_selection(module_state* s) {
    if (s->shown == s->doc->marks.selected_module) return;
    s->drag_ctl = s->edit_ctl = -1;
    s->focus = s->scroll = 0;
    s->shown = s->doc->marks.selected_module;
}

void drag_to(window* win, module_state* s, int x) {
    int slot;
    const modnet_ctl* ctl = controller(s, s->drag_ctl, &slot);
    if (!ctl) return;
    const int32_t v = slider_value_at(x - kMargin, track_width(win), range_of(*ctl));
    if (v == s->drag_value) return;
    s->drag_value = v;
    controller_send_live(s->doc, slot, s->drag_ctl, v);
}

// The end of a drag: one change, from the value before it. Should the song
// not take it (no memory), the playing copy goes back to the song's value.
void drag_end(module_state* s) {
    if (s->drag_ctl < 0) return;
    const int c = s->drag_ctl;
    s->drag_ctl = -1;
    int slot;
    const modnet_ctl* ctl = controller(s, c, &slot);
    if (ctl && *ctl->value != s->drag_value && set_value(s, c, s->drag_value, "drag a controller"))
        controller_send_live(s->doc, slot, c, *ctl->value);
}

// The typed value goes in (kept within the range); a text that is no
// number changes nothing.
void edit_end(module_state* s, bool take) {
    if (s->edit_ctl < 0) return;
    const int c = s->edit_ctl;
    s->edit_ctl = -1;
    int32_t v;
    if (take && slider_parse(s->text, &v) == 0) set_value(s, c, v, "type a controller value");
}

// Where in a controller's row a point is.
enum row_part { ON_NAME, ON_FIELD, ON_TRACK };

// Which controller row (x, y) (window pixels) lies on, and on which part of
// it; -1 for none.
int row_at(const module_state* s, int x, int y, row_part* part) {
    int slot;
    const modnet_module* mod = selected_module(s->doc, &slot);
    const int top = rows_top(s);
    if (!mod || y < top) return -1;
    const int c = (y - top) / kRowHeight;
    if (c >= mod->ctls_num) return -1;
    const int in_row = (y - top) % kRowHeight;
    const bool field_x = x >= kMargin + kValueColumn - 3 && x < kMargin + kValueColumn - 3 + kFieldWidth;
    *part = in_row > FONT_PROP_HEIGHT ? ON_TRACK : field_x ? ON_FIELD : ON_NAME;
    return c;
}

void keep_focus_in_view(window* win, module_state* s) {
    const int top = rows_top(s) + s->scroll + s->focus * kRowHeight;  // unscrolled
    if (top < s->scroll) s->scroll = top - kMargin > 0 ? top - kMargin : 0;
    if (top + kRowHeight > s->scroll + win->ysize) s->scroll = top + kRowHeight + kMargin - win->ysize;
}

void mouse_down(window* win, module_state* s, const wm_event* e) {
    const int x = e->x - win->screen_x, y = e->y - win->screen_y;
    row_part part;
    const int c = row_at(s, x, y, &part);
    if (c < 0) return;
    const bool was_editing = s->edit_ctl == c;
    if (!was_editing) edit_end(s, true);
    s->focus = c;
    if (part == ON_NAME) return;
    if (part == ON_FIELD) {
        if (!was_editing) {
            s->edit_ctl = c;
            s->text[0] = 0;
        }
        return;
    }
    int slot;
    const modnet_ctl* ctl = controller(s, c, &slot);
    if (!ctl) return;
    s->drag_ctl = c;
    s->drag_value = *ctl->value;
    drag_to(win, s, x);
}

void wheel(window* win, module_state* s, const wm_event* e) {
    const int steps = e->key == MOUSE_WHEEL_UP ? 1 : -1;
    row_part part = ON_NAME;
    const int c = row_at(s, e->x - win->screen_x, e->y - win->screen_y, &part);
    int slot;
    const modnet_ctl* ctl = controller(s, c, &slot);
    if (!ctl || part != ON_TRACK || s->drag_ctl >= 0) {
        // Off the tracks the wheel scrolls the list.
        s->scroll = steps > 0 ? (s->scroll > 2 * kRow ? s->scroll - 2 * kRow : 0) : s->scroll + 2 * kRow;
        return;
    }
    s->focus = c;
    const slider_step_size size = (e->event_flags & MOD_SHIFT) ? SLIDER_FINE : SLIDER_WHEEL;
    set_value(s, c, slider_step(*ctl->value, steps, size, range_of(*ctl)), "turn a controller");
}

void double_click(window* win, module_state* s, const wm_event* e) {
    row_part part;
    const int c = row_at(s, e->x - win->screen_x, e->y - win->screen_y, &part);
    int slot;
    const modnet_ctl* ctl = controller(s, c, &slot);
    if (!ctl || part != ON_TRACK) return;
    s->drag_ctl = -1;
    set_value(s, c, ctl->def, "a controller's default");
}

// A key typed into the value field: digits, a sign, Backspace; Enter takes
// the value, Escape drops it. A key with Ctrl or Alt takes the value and
// goes on to the key table (Ctrl+S saves what was typed).
bool field_key(module_state* s, int key, int mods) {
    size_t n = std::strlen(s->text);
    if (mods & (MOD_CTRL | MOD_ALT)) {
        edit_end(s, true);
        return false;
    }
    if (key == KEY_ENTER) edit_end(s, true);
    else if (key == KEY_ESCAPE) edit_end(s, false);
    else if (key == KEY_BACKSPACE) {
        if (n) s->text[n - 1] = 0;
    } else if (((key >= '0' && key <= '9') || (key == '-' && n == 0)) && n + 1 < sizeof s->text) {
        s->text[n] = static_cast<char>(key);
        s->text[n + 1] = 0;
    }
    return true;  // the field takes every other key while it is open
}

}  // namespace

int module_view_key(window* view, int key, int mods) {
    module_state* s = state_of(view);
    if (!s || !s->doc) return 0;
    follow_selection(s);
    if (s->edit_ctl >= 0) return field_key(s, key, mods);
    int slot;
    const modnet_module* mod = selected_module(s->doc, &slot);
    if (!mod || mod->ctls_num == 0) return 0;
    if (s->focus >= mod->ctls_num) s->focus = 0;
    const bool shift = (mods & MOD_SHIFT) != 0;
    if (mods & (MOD_CTRL | MOD_ALT)) return 0;
    const modnet_ctl& ctl = mod->ctls[s->focus];
    const slider_range r = range_of(ctl);
    int32_t v = ctl.value ? *ctl.value : 0;
    switch (key) {
        case KEY_UP: s->focus = s->focus > 0 ? s->focus - 1 : 0; break;
        case KEY_DOWN: s->focus = s->focus + 1 < mod->ctls_num ? s->focus + 1 : s->focus; break;
        case KEY_LEFT: v = slider_step(v, -1, shift ? SLIDER_COARSE : SLIDER_FINE, r); break;
        case KEY_RIGHT: v = slider_step(v, 1, shift ? SLIDER_COARSE : SLIDER_FINE, r); break;
        case KEY_PAGEDOWN: v = slider_step(v, -1, SLIDER_COARSE, r); break;
        case KEY_PAGEUP: v = slider_step(v, 1, SLIDER_COARSE, r); break;
        case KEY_HOME: v = r.min; break;
        case KEY_END: v = r.max; break;
        case KEY_ENTER:
            s->edit_ctl = s->focus;
            s->text[0] = 0;
            break;
        default:
            if ((key >= '0' && key <= '9') || key == '-') {
                s->edit_ctl = s->focus;
                s->text[0] = 0;
                return field_key(s, key, mods);
            }
            return 0;
    }
    if (ctl.value && v != *ctl.value) set_value(s, s->focus, v, "step a controller");
    keep_focus_in_view(view, s);
    return 1;
}

int module_view_handler(wm_event* e, window_manager* wm) {
    if (e->type == WM_EVENT_DATA_SIZE) return sizeof(module_state);
    window* win = e->win;
    module_state* s = state_of(win);
    if (!s) return 0;
    if (e->type == WM_EVENT_CREATED) {
        *s = module_state{};
        s->drag_ctl = s->edit_ctl = -1;
        return 1;
    }
    if (!s->doc) return 0;
    follow_selection(s);
    switch (e->type) {
        case WM_EVENT_DRAW: {
            int limit = scroll_limit(win, s);
            if (s->scroll > limit) s->scroll = limit;
            draw(win, s, wm);
            return 1;
        }
        case WM_EVENT_MOUSE_DOWN:
            if (e->key & (MOUSE_WHEEL_UP | MOUSE_WHEEL_DOWN)) wheel(win, s, e);
            else mouse_down(win, s, e);
            return 1;
        case WM_EVENT_DOUBLE_CLICK: double_click(win, s, e); return 1;
        case WM_EVENT_MOUSE_MOVE:
            if (s->drag_ctl >= 0) drag_to(win, s, e->x - win->screen_x);
            return 1;
        case WM_EVENT_MOUSE_UP: drag_end(s); return 1;
        default: return 0;
    }
}

window* module_view_create(window* area, document* doc, window_manager* wm) {
    window* win = view_window_create(layout_view_name(VIEW_MODULE), area, module_view_handler, wm);
    if (module_state* s = state_of(win)) s->doc = doc;
    return win;
}
