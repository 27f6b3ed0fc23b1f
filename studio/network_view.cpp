// The network view. Positions are the modules' stored units, y growing
// downwards as on the screen, scaled by the zoom (thousandths of a pixel per
// unit, from a table) about the view's centre. A box is kBoxWidth x
// kBoxHeight units around its module's position. A module being dragged is
// drawn at the pointer and moved by one command when the button is let go.
#include "studio/network_view.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "modnet/types.h"
#include "studio/commands.h"
#include "studio/document.h"
#include "studio/layout.h"
#include "studio/palette.h"
#include "studio/view_draw.h"
#include "wm/draw.h"

namespace {

constexpr int kScales[] = {80, 110, 150, 200, 280, 400, 560, 800, 1000, 1400, 2000, 2800, 4000};
constexpr int kScaleCount = sizeof kScales / sizeof kScales[0];
constexpr int kDefaultScale = 8;  // 1000: a unit a pixel
constexpr int kBoxWidth = 100, kBoxHeight = 40;
// Below this size in pixels a box shows no text.
constexpr int kTextWidth = 20;
constexpr int kPanStep = 48;  // pixels per key
constexpr int kDragStart = 3;  // pixels before a press on a box becomes a move
// A module's level (16-bit amplitude) times the network volume (256 =
// unity), scaled so that about 42 % of full scale (1 / 2.4) lights a box
// fully, as the album player's picture does.
constexpr float kLevelGain = 2.4f;
constexpr float kArrowLength = 9.0f, kArrowSpread = 0.45f;  // pixels, radians

enum drag_kind { DRAG_NONE, DRAG_PAN, DRAG_MODULE };

struct network_state {
    document* doc;
    int64_t centre_x, centre_y;  // units at the view's centre
    int zoom;                    // index into kScales
    int fit_pending;
    drag_kind drag;
    int drag_x, drag_y;  // window pixels at the press
    int64_t drag_centre_x, drag_centre_y;
    int drag_module;
    int drag_moved;
    int64_t drag_offset_x, drag_offset_y;  // the module's position less the unit under the press
    int64_t drag_to_x, drag_to_y;          // where the module is being dragged
};

network_state* state_of(window* win) {
    return win && win->win_handler == network_view_handler ? static_cast<network_state*>(win->data) : nullptr;
}

int scale(const network_state* s) { return kScales[s->zoom]; }

int to_x(const network_state* s, const window* win, int64_t ux) {
    return view_clamp((ux - s->centre_x) * scale(s) / 1000 + win->xsize / 2);
}
int to_y(const network_state* s, const window* win, int64_t uy) {
    return view_clamp((uy - s->centre_y) * scale(s) / 1000 + win->ysize / 2);
}
int64_t unit_x(const network_state* s, const window* win, int px) {
    return s->centre_x + static_cast<int64_t>(px - win->xsize / 2) * 1000 / scale(s);
}
int64_t unit_y(const network_state* s, const window* win, int py) {
    return s->centre_y + static_cast<int64_t>(py - win->ysize / 2) * 1000 / scale(s);
}

const modnet_module* module_at(const zarnow_engine* e, int m) {
    const modnet_net* net = e->net;
    if (!net || m < 0 || m >= net->modules_num || !(net->modules[m].flags & MODNET_FLAG_EXISTS)) return nullptr;
    return &net->modules[m];
}

// Where a module is drawn: its stored place, or the pointer while dragged.
void position(const network_state* s, int m, const modnet_module& mod, int64_t* x, int64_t* y) {
    if (s->drag == DRAG_MODULE && s->drag_moved && m == s->drag_module) {
        *x = s->drag_to_x;
        *y = s->drag_to_y;
    } else {
        *x = mod.x;
        *y = mod.y;
    }
}

void fit(network_state* s, const window* win) {
    const zarnow_engine* e = s->doc->song;
    int64_t x1 = INT64_MAX, y1 = INT64_MAX, x2 = INT64_MIN, y2 = INT64_MIN;
    for (int m = 0; e->net && m < e->net->modules_num; m++) {
        const modnet_module* mod = module_at(e, m);
        if (!mod) continue;
        if (mod->x < x1) x1 = mod->x;
        if (mod->x > x2) x2 = mod->x;
        if (mod->y < y1) y1 = mod->y;
        if (mod->y > y2) y2 = mod->y;
    }
    s->zoom = kDefaultScale;
    if (x1 > x2) {
        s->centre_x = s->centre_y = 0;
        return;
    }
    s->centre_x = x1 + (x2 - x1) / 2;
    s->centre_y = y1 + (y2 - y1) / 2;
    // The largest zoom that shows every box with a margin.
    int64_t w = x2 - x1 + 2 * kBoxWidth, h = y2 - y1 + 2 * kBoxHeight;
    s->zoom = 0;
    for (int z = kScaleCount - 1; z >= 0; z--)
        if (w * kScales[z] / 1000 <= win->xsize && h * kScales[z] / 1000 <= win->ysize) {
            s->zoom = z < kDefaultScale + 2 ? z : kDefaultScale + 2;
            break;
        }
}

float level_of(const document* doc, int m) {
    if (m >= ZARNOW_SNAP_MODULES || !doc->sound->net) return 0;
    zarnow_engine* e = doc->sound;
    if (m == 0) {
        // The output module has no output buffer of its own: what it sends
        // to the sound device is its level (0..255 a channel).
        int peak = zarnow_get_visual(VISUAL_LEFT, e);
        int right = zarnow_get_visual(VISUAL_RIGHT, e);
        float level = (peak > right ? peak : right) / 255.0f * kLevelGain;
        return level > 1 ? 1 : level;
    }
    float v = static_cast<float>(zarnow_get_visual(VISUAL_MODULE + m, e));
    float level = e->net->global_volume * (v / 32768.0f) / 256.0f * kLevelGain;
    return level < 0 ? 0 : level > 1 ? 1 : level;
}

// --- drawing -----------------------------------------------------------

// The point where the line from (fx, fy) to the centre (tx, ty) of a box of
// half sizes (hw, hh) meets the box's edge.
void edge_point(float fx, float fy, float tx, float ty, float hw, float hh, float* ex, float* ey) {
    float dx = fx - tx, dy = fy - ty;
    float k = 1;
    if (std::fabs(dx) * hh > std::fabs(dy) * hw) k = std::fabs(dx) > 0 ? hw / std::fabs(dx) : 1;
    else k = std::fabs(dy) > 0 ? hh / std::fabs(dy) : 1;
    if (k > 1) k = 1;
    *ex = tx + dx * k;
    *ey = ty + dy * k;
}

void draw_links(network_state* s, window* win, window_manager* wm) {
    const zarnow_engine* e = s->doc->song;
    const float hw = kBoxWidth * scale(s) / 2000.0f, hh = kBoxHeight * scale(s) / 2000.0f;
    for (int m = 0; m < e->net->modules_num; m++) {
        const modnet_module* dest = module_at(e, m);
        if (!dest || !dest->links) continue;
        int64_t dux, duy;
        position(s, m, *dest, &dux, &duy);
        float tx = to_x(s, win, dux), ty = to_y(s, win, duy);
        for (int k = 0; k < dest->links_num; k++) {
            int from = dest->links[k];
            const modnet_module* src = module_at(e, from);
            if (!src || from == m) continue;
            int64_t sux, suy;
            position(s, from, *src, &sux, &suy);
            float fx = to_x(s, win, sux), fy = to_y(s, win, suy);
            float lit = level_of(s->doc, from);
            wm_color c = blend_color(palette::kLink, palette::kModuleLit, static_cast<int>(lit * 200));
            float ex, ey, sx, sy;
            edge_point(fx, fy, tx, ty, hw, hh, &ex, &ey);
            edge_point(tx, ty, fx, fy, hw, hh, &sx, &sy);
            wbd_line(static_cast<int>(sx), static_cast<int>(sy), static_cast<int>(ex), static_cast<int>(ey), c, wm);
            // The arrow head at the destination's edge, pointing into it.
            float angle = std::atan2(ey - sy, ex - sx);
            for (int side = -1; side <= 1; side += 2) {
                float a = angle + 3.14159265f - side * kArrowSpread;
                wbd_line(static_cast<int>(ex), static_cast<int>(ey), static_cast<int>(ex + kArrowLength * std::cos(a)),
                         static_cast<int>(ey + kArrowLength * std::sin(a)), c, wm);
            }
        }
    }
}

// Cuts text so that it is at most width pixels wide.
void fit_text(char* text, int width, window_manager* wm) {
    for (int n = static_cast<int>(std::strlen(text)); n > 0 && wbd_text_width(text, wm) > width; n--) text[n - 1] = 0;
}

// A module's box in window pixels; false when it lies outside the window.
bool box_of(network_state* s, window* win, int m, const modnet_module& mod, int* x, int* y, int* w, int* h) {
    int64_t ux, uy;
    position(s, m, mod, &ux, &uy);
    *w = kBoxWidth * scale(s) / 1000;
    *h = kBoxHeight * scale(s) / 1000;
    if (*w < 4) *w = 4;
    if (*h < 3) *h = 3;
    *x = to_x(s, win, ux) - *w / 2;
    *y = to_y(s, win, uy) - *h / 2;
    return *x + *w >= 0 && *y + *h >= 0 && *x <= win->xsize && *y <= win->ysize;
}

// A box lit with its level: a glow around it while it sounds, its fill from
// dark to bright, its edge (two pixels wide when selected).
void draw_box(network_state* s, window* win, int m, const modnet_module& mod, window_manager* wm) {
    int x, y, w, h;
    if (!box_of(s, win, m, mod, &x, &y, &w, &h)) return;
    bool output = (mod.flags & MODNET_FLAG_OUTPUT) != 0;
    float level = level_of(s->doc, m);
    if (level > 0) {
        int g = 3 + static_cast<int>(level * 6);
        view_fill(x - g, y - g, w + 2 * g, h + 2 * g, palette::kModuleLit, static_cast<int>(level * 110), wm);
    }
    bool selected = m == s->doc->marks.selected_module;
    int border = selected && w > 6 && h > 6 ? 2 : 1;
    wm_color fill = blend_color(output ? palette::kOutput : palette::kModule, palette::kModuleLit, static_cast<int>(level * 200));
    view_box(x, y, w, h, border, fill, selected ? palette::kSelected : palette::kModuleEdge, wm);
}

// A box's name, and under it its type and slot when there is room.
void draw_label(network_state* s, window* win, int m, const modnet_module& mod, window_manager* wm) {
    int x, y, w, h;
    int fh = wbd_font_height(wm);
    if (!box_of(s, win, m, mod, &x, &y, &w, &h) || w < kTextWidth || h < fh + 2) return;
    bool output = (mod.flags & MODNET_FLAG_OUTPUT) != 0;
    const char* type = output ? "Output" : modnet_type_name(mod.handler);
    bool bright = level_of(s->doc, m) > 0.6f;
    char line[64];
    std::snprintf(line, sizeof line, "%.31s", mod.name[0] ? mod.name : "(no name)");
    bool two_lines = h >= 2 * fh + 4;
    int ty = two_lines ? y + h / 2 - fh : y + (h - fh) / 2;
    fit_text(line, w - 6, wm);
    view_text(line, x + 4, ty, bright ? palette::kView : palette::kText, wm);
    if (!two_lines) return;
    std::snprintf(line, sizeof line, "%s  %d", type ? type : "no type", m);
    fit_text(line, w - 6, wm);
    view_text(line, x + 4, ty + fh, bright ? palette::kView : palette::kTextDim, wm);
}

void draw(window* win, network_state* s, window_manager* wm) {
    if (s->fit_pending && win->xsize > 0) {
        fit(s, win);
        s->fit_pending = 0;
    }
    wbd_lock(win, wm);
    wbd_fill_rect(0, 0, win->xsize, win->ysize, palette::kView, wm);
    const zarnow_engine* e = s->doc->song;
    if (e->net) {
        draw_links(s, win, wm);
        for (int m = 0; m < e->net->modules_num; m++)
            if (const modnet_module* mod = module_at(e, m)) draw_box(s, win, m, *mod, wm);
        wbd_texts_begin(wm);
        for (int m = 0; m < e->net->modules_num; m++)
            if (const modnet_module* mod = module_at(e, m)) draw_label(s, win, m, *mod, wm);
        wbd_texts_end(wm);
    }
    wbd_unlock(wm);
}

// --- input ---------------------------------------------------------------

int module_under(network_state* s, window* win, int px, int py) {
    const zarnow_engine* e = s->doc->song;
    int64_t ux = unit_x(s, win, px), uy = unit_y(s, win, py);
    for (int m = e->net ? e->net->modules_num - 1 : -1; m >= 0; m--) {
        const modnet_module* mod = module_at(e, m);
        if (mod && ux >= mod->x - kBoxWidth / 2 && ux < mod->x + kBoxWidth / 2 && uy >= mod->y - kBoxHeight / 2 &&
            uy < mod->y + kBoxHeight / 2)
            return m;
    }
    return -1;
}

void zoom_at(network_state* s, window* win, int step, int px, int py) {
    int z = s->zoom + step;
    if (z < 0 || z >= kScaleCount) return;
    int64_t ux = unit_x(s, win, px), uy = unit_y(s, win, py);
    s->zoom = z;
    // The unit under the pointer stays there.
    s->centre_x = ux - static_cast<int64_t>(px - win->xsize / 2) * 1000 / scale(s);
    s->centre_y = uy - static_cast<int64_t>(py - win->ysize / 2) * 1000 / scale(s);
}

void mouse_down(window* win, network_state* s, wm_event* e) {
    int x = e->x - win->screen_x, y = e->y - win->screen_y;
    s->drag_x = x;
    s->drag_y = y;
    s->drag_centre_x = s->centre_x;
    s->drag_centre_y = s->centre_y;
    s->drag_moved = 0;
    int m = e->key == MOUSE_LEFT ? module_under(s, win, x, y) : -1;
    if (m >= 0) {
        const modnet_module* mod = module_at(s->doc->song, m);
        s->doc->marks.selected_module = m;
        s->drag = DRAG_MODULE;
        s->drag_module = m;
        s->drag_offset_x = mod->x - unit_x(s, win, x);
        s->drag_offset_y = mod->y - unit_y(s, win, y);
    } else if (e->key == MOUSE_LEFT || e->key == MOUSE_MIDDLE) {
        s->drag = DRAG_PAN;
    }
}

void mouse_move(window* win, network_state* s, wm_event* e) {
    int x = e->x - win->screen_x, y = e->y - win->screen_y;
    int dx = x - s->drag_x, dy = y - s->drag_y;
    if (!s->drag_moved && dx * dx + dy * dy < kDragStart * kDragStart) return;
    s->drag_moved = 1;
    if (s->drag == DRAG_PAN) {
        s->centre_x = s->drag_centre_x - static_cast<int64_t>(dx) * 1000 / scale(s);
        s->centre_y = s->drag_centre_y - static_cast<int64_t>(dy) * 1000 / scale(s);
    } else if (s->drag == DRAG_MODULE) {
        auto keep = [](int64_t v) { return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v; };
        s->drag_to_x = keep(unit_x(s, win, x) + s->drag_offset_x);
        s->drag_to_y = keep(unit_y(s, win, y) + s->drag_offset_y);
    }
}

void mouse_up(network_state* s) {
    if (s->drag == DRAG_MODULE && s->drag_moved) {
        document_command c = move_module(s->drag_module, static_cast<int32_t>(s->drag_to_x), static_cast<int32_t>(s->drag_to_y));
        document_apply(s->doc, &c);
    }
    s->drag = DRAG_NONE;
}

// The next (step 1) or previous (-1) module slot in use after the selected
// one, round the network.
void select_next(network_state* s, int step) {
    const zarnow_engine* e = s->doc->song;
    int n = e->net ? e->net->modules_num : 0;
    int m = s->doc->marks.selected_module;
    for (int i = 0; i < n; i++) {
        m = ((m + step) % n + n) % n;
        if (module_at(e, m)) {
            s->doc->marks.selected_module = m;
            return;
        }
    }
}

}  // namespace

int network_view_handler(wm_event* e, window_manager* wm) {
    if (e->type == WM_EVENT_DATA_SIZE) return sizeof(network_state);
    window* win = e->win;
    network_state* s = state_of(win);
    if (!s) return 0;
    if (e->type == WM_EVENT_CREATED) {
        *s = network_state{};
        s->zoom = kDefaultScale;
        s->fit_pending = 1;
        return 1;
    }
    if (!s->doc) return 0;
    switch (e->type) {
        case WM_EVENT_DRAW: draw(win, s, wm); return 1;
        case WM_EVENT_MOUSE_DOWN:
            if (e->key & (MOUSE_WHEEL_UP | MOUSE_WHEEL_DOWN))
                zoom_at(s, win, e->key == MOUSE_WHEEL_UP ? 1 : -1, e->x - win->screen_x, e->y - win->screen_y);
            else mouse_down(win, s, e);
            return 1;
        case WM_EVENT_MOUSE_MOVE:
            if (s->drag != DRAG_NONE) mouse_move(win, s, e);
            return 1;
        case WM_EVENT_MOUSE_UP: mouse_up(s); return 1;
        default: return 0;
    }
}

window* network_view_create(window* area, document* doc, window_manager* wm) {
    window* win = view_window_create(layout_view_name(VIEW_NETWORK), area, network_view_handler, wm);
    if (network_state* s = state_of(win)) s->doc = doc;
    return win;
}

int network_view_action(window* view, studio_action action, window_manager*) {
    network_state* s = state_of(view);
    if (!s || !s->doc) return 0;
    int64_t pan = static_cast<int64_t>(kPanStep) * 1000 / scale(s);
    switch (action) {
        case ACTION_ZOOM_IN: zoom_at(s, view, 1, view->xsize / 2, view->ysize / 2); return 1;
        case ACTION_ZOOM_OUT: zoom_at(s, view, -1, view->xsize / 2, view->ysize / 2); return 1;
        case ACTION_ZOOM_FIT: fit(s, view); return 1;
        case ACTION_PAN_LEFT: s->centre_x -= pan; return 1;
        case ACTION_PAN_RIGHT: s->centre_x += pan; return 1;
        case ACTION_PAN_UP: s->centre_y -= pan; return 1;
        case ACTION_PAN_DOWN: s->centre_y += pan; return 1;
        case ACTION_NEXT_MODULE: select_next(s, 1); return 1;
        case ACTION_PREVIOUS_MODULE: select_next(s, -1); return 1;
        default: return 0;
    }
}

void network_view_reset(window* view) {
    if (network_state* s = state_of(view)) {
        s->fit_pending = 1;
        s->drag = DRAG_NONE;
    }
}
