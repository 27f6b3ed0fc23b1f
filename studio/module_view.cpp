// The module view: a header block of facts, then one row per controller
// (name, value and unit, range, and a bar). It reads the song's engine, so
// it shows the values the song stores; the playing copy's values are read
// only for the marks on the bars.
#include "studio/module_view.h"

#include <cstdio>

#include "modnet/types.h"
#include "studio/document.h"
#include "studio/layout.h"
#include "studio/palette.h"
#include "studio/transport.h"
#include "studio/view_draw.h"
#include "wm/draw.h"

namespace {

constexpr int kMargin = 8;
constexpr int kRow = 17;          // one controller row
constexpr int kValueColumn = 150; // x of the value text, from the margin
constexpr int kBarHeight = 5;

struct module_state {
    document* doc;
    int scroll;  // pixels scrolled down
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

int bar_x(int32_t v, const modnet_ctl& c, int x, int w) {
    if (c.max <= c.min) return x;
    int64_t span = static_cast<int64_t>(c.max) - c.min;
    int64_t at = static_cast<int64_t>(v) - c.min;
    if (at < 0) at = 0;
    if (at > span) at = span;
    return x + static_cast<int>(at * w / span);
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

void draw_controllers(window* win, module_state* s, int slot, const modnet_module& mod, int y, window_manager* wm) {
    int fh = wbd_font_height(wm);
    int bar_left = kMargin, bar_w = win->xsize - 2 * kMargin;
    for (int c = 0; c < mod.ctls_num && c < MODNET_MAX_CTLS; c++, y += kRow + kBarHeight) {
        if (y + kRow + kBarHeight < 0) continue;
        if (y > win->ysize) break;
        const modnet_ctl& ctl = mod.ctls[c];
        int32_t v = ctl.value ? *ctl.value : 0;
        char text[96];
        std::snprintf(text, sizeof text, "%.40s", ctl.name ? ctl.name : "?");
        view_text(text, kMargin, y, palette::kText, wm);
        std::snprintf(text, sizeof text, "%d%s%.16s", v, ctl.label && ctl.label[0] ? " " : "", ctl.label ? ctl.label : "");
        view_text(text, kMargin + kValueColumn, y, palette::kText, wm);
        std::snprintf(text, sizeof text, "%d .. %d", ctl.min, ctl.max);
        int tw = wbd_text_width(text, wm);
        if (kMargin + kValueColumn + 90 + tw < win->xsize)
            view_text(text, win->xsize - kMargin - tw, y, palette::kTextDim, wm);
        int by = y + fh + 2;
        wbd_fill_rect(bar_left, by, bar_w, kBarHeight, palette::kRuler, wm);
        wbd_fill_rect(bar_left, by, bar_x(v, ctl, 0, bar_w), kBarHeight, palette::kPatternEdge, wm);
        int32_t live = live_value(s->doc, slot, c, v);
        if (live != v) wbd_fill_rect(bar_x(live, ctl, bar_left, bar_w) - 1, by - 2, 3, kBarHeight + 4, palette::kPlay, wm);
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
    int height = kMargin + 2 * (FONT_PROP_HEIGHT + 4) + 6 + rows * (kRow + kBarHeight) + kMargin;
    return height > win->ysize ? height - win->ysize : 0;
}

}  // namespace

int module_view_handler(wm_event* e, window_manager* wm) {
    if (e->type == WM_EVENT_DATA_SIZE) return sizeof(module_state);
    window* win = e->win;
    module_state* s = state_of(win);
    if (!s) return 0;
    if (e->type == WM_EVENT_CREATED) {
        *s = module_state{};
        return 1;
    }
    if (!s->doc) return 0;
    switch (e->type) {
        case WM_EVENT_DRAW: {
            int limit = scroll_limit(win, s);
            if (s->scroll > limit) s->scroll = limit;
            draw(win, s, wm);
            return 1;
        }
        case WM_EVENT_MOUSE_DOWN:
            if (e->key == MOUSE_WHEEL_UP) s->scroll = s->scroll > kRow ? s->scroll - 2 * kRow : 0;
            if (e->key == MOUSE_WHEEL_DOWN) s->scroll += 2 * kRow;
            return 1;
        case WM_EVENT_MOUSE_MOVE:
        case WM_EVENT_MOUSE_UP: return 1;
        default: return 0;
    }
}

window* module_view_create(window* area, document* doc, window_manager* wm) {
    window* win = view_window_create(layout_view_name(VIEW_MODULE), area, module_view_handler, wm);
    if (module_state* s = state_of(win)) s->doc = doc;
    return win;
}
