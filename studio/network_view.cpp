// SPDX-License-Identifier: MIT
// The network view. Positions are the modules' stored units, y growing
// downwards as on the screen, scaled by the zoom (thousandths of a pixel per
// unit, from a table) about the view's centre. A box is kBoxWidth x
// kBoxHeight units around its module's position. A module being dragged is
// drawn at the pointer and moved by one command when the button is let go.
// A box takes links at its left edge and gives them at its right one: a
// drag from the right edge draws a line to the pointer and links the module
// into the one it is let go on; a click on a link takes it away.
#include "studio/network_view.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "modnet/types.h"
#include "studio/add_menu.h"
#include "studio/commands.h"
#include "studio/document.h"
#include "studio/form_dialog.h"
#include "studio/layout.h"
#include "studio/live_notes.h"
#include "studio/palette.h"
#include "studio/pattern_keys.h"
#include "studio/presets.h"
#include "studio/studio.h"
#include "studio/view_draw.h"
#include "wm/draw.h"
#include "wm/widgets.h"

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
// The part of a box at its right edge where a drag starts a link, pixels
// (at least; a fifth of a large box), and the ports' marks.
constexpr int kPortGrip = 12;
constexpr int kPortMark = 6;
// How near a click must come to a link to take it, pixels.
constexpr float kLinkReach = 4.0f;
constexpr int kOctave = 4;  // the piano keys' octave, as the pattern view's first one
constexpr wm_color kSoloMark = palette::kCursor;
constexpr wm_color kMuteMark = palette::kEditCursor;

enum drag_kind { DRAG_NONE, DRAG_PAN, DRAG_MODULE, DRAG_LINK, DRAG_UNLINK };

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
    int64_t drag_to_x, drag_to_y;          // where the module is being dragged; DRAG_LINK: the pointer's pixel
    int unlink_source, unlink_dest;        // DRAG_UNLINK: the link pressed
    int pointer_x, pointer_y;              // window pixels, last seen over the view (-1: not yet)
    int menu_x, menu_y;                    // window pixels where the add menu adds
    live_notes live;                       // the piano keys' notes on the selected module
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

// The line of a link from module from into module m, between the edges of
// their boxes, in window pixels.
struct link_line {
    float sx, sy, ex, ey;
};

link_line line_of(const network_state* s, const window* win, int from, const modnet_module& src, int m,
                  const modnet_module& dest) {
    const float hw = kBoxWidth * scale(s) / 2000.0f, hh = kBoxHeight * scale(s) / 2000.0f;
    int64_t dux, duy, sux, suy;
    position(s, m, dest, &dux, &duy);
    position(s, from, src, &sux, &suy);
    float tx = to_x(s, win, dux), ty = to_y(s, win, duy);
    float fx = to_x(s, win, sux), fy = to_y(s, win, suy);
    link_line l;
    edge_point(fx, fy, tx, ty, hw, hh, &l.ex, &l.ey);
    edge_point(tx, ty, fx, fy, hw, hh, &l.sx, &l.sy);
    return l;
}

// Calls f(from, m, line) for every link of the network.
template <typename F> void each_link(const network_state* s, const window* win, F f) {
    const zarnow_engine* e = s->doc->song;
    for (int m = 0; e->net && m < e->net->modules_num; m++) {
        const modnet_module* dest = module_at(e, m);
        if (!dest || !dest->links) continue;
        for (int k = 0; k < dest->links_num; k++) {
            int from = dest->links[k];
            const modnet_module* src = module_at(e, from);
            if (src && from != m) f(from, m, line_of(s, win, from, *src, m, *dest));
        }
    }
}

void draw_arrow(float sx, float sy, float ex, float ey, wm_color c, window_manager* wm) {
    wbd_line(static_cast<int>(sx), static_cast<int>(sy), static_cast<int>(ex), static_cast<int>(ey), c, wm);
    // The arrow head at the destination's edge, pointing into it.
    float angle = std::atan2(ey - sy, ex - sx);
    for (int side = -1; side <= 1; side += 2) {
        float a = angle + 3.14159265f - side * kArrowSpread;
        wbd_line(static_cast<int>(ex), static_cast<int>(ey), static_cast<int>(ex + kArrowLength * std::cos(a)),
                 static_cast<int>(ey + kArrowLength * std::sin(a)), c, wm);
    }
}

void draw_links(network_state* s, window* win, window_manager* wm) {
    each_link(s, win, [&](int from, int m, const link_line& l) {
        float lit = level_of(s->doc, from);
        wm_color c = blend_color(palette::kLink, palette::kModuleLit, static_cast<int>(lit * 200));
        if (s->drag == DRAG_UNLINK && from == s->unlink_source && m == s->unlink_dest) c = palette::kEditCursor;
        draw_arrow(l.sx, l.sy, l.ex, l.ey, c, wm);
    });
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
    if (w < kTextWidth) return;
    // The ports: links come in on the left and leave on the right.
    const int py = y + h / 2 - kPortMark / 2;
    if (output || mod.inputs_num > 0) wbd_fill_rect(x - kPortMark / 2, py, kPortMark, kPortMark, palette::kLink, wm);
    if (!output && mod.outputs_num > 0)
        wbd_fill_rect(x + w - kPortMark / 2, py, kPortMark, kPortMark, palette::kModuleEdge, wm);
}

// "S" for a solo module, "M" for a muted one, in the box's top right corner.
void draw_marks(network_state* s, window* win, int m, const modnet_module& mod, window_manager* wm) {
    int x, y, w, h;
    if (!box_of(s, win, m, mod, &x, &y, &w, &h) || w < kTextWidth || h < wbd_font_height(wm)) return;
    int right = x + w - 4;
    if (mod.flags & MODNET_FLAG_MUTE) {
        right -= wbd_text_width("M", wm);
        view_text("M", right, y + 1, kMuteMark, wm);
        right -= 3;
    }
    if (mod.flags & MODNET_FLAG_SOLO) view_text("S", right - wbd_text_width("S", wm), y + 1, kSoloMark, wm);
}

// A box's name, and under it its type and slot when there is room.
void draw_label(network_state* s, window* win, int m, const modnet_module& mod, window_manager* wm) {
    int x, y, w, h;
    int fh = wbd_font_height(wm);
    if (!box_of(s, win, m, mod, &x, &y, &w, &h) || w < kTextWidth || h < fh + 2) return;
    bool output = (mod.flags & MODNET_FLAG_OUTPUT) != 0;
    const char* type = output ? "Output" : modnet_type_name(mod.handler);
    bool bright = level_of(s->doc, m) > 0.6f;
    const bool muted = (mod.flags & MODNET_FLAG_MUTE) != 0;
    char line[64];
    std::snprintf(line, sizeof line, "%.31s", mod.name[0] ? mod.name : "(no name)");
    bool two_lines = h >= 2 * fh + 4;
    int ty = two_lines ? y + h / 2 - fh : y + (h - fh) / 2;
    fit_text(line, w - 6, wm);
    view_text(line, x + 4, ty, bright ? palette::kView : muted ? palette::kTextDim : palette::kText, wm);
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
            if (const modnet_module* mod = module_at(e, m)) {
                draw_label(s, win, m, *mod, wm);
                draw_marks(s, win, m, *mod, wm);
            }
        wbd_texts_end(wm);
        if (s->drag == DRAG_LINK && s->drag_moved) {
            // The link being drawn, from the source's output to the pointer.
            int x, y, w, h;
            if (const modnet_module* src = module_at(e, s->drag_module))
                if (box_of(s, win, s->drag_module, *src, &x, &y, &w, &h))
                    draw_arrow(static_cast<float>(x + w), static_cast<float>(y + h / 2), static_cast<float>(s->drag_to_x),
                               static_cast<float>(s->drag_to_y), palette::kSelected, wm);
        }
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

// Whether window pixel (px, py) lies in the output grip of module m's box.
bool on_output(network_state* s, window* win, int m, int px, int py) {
    const modnet_module* mod = module_at(s->doc->song, m);
    int x, y, w, h;
    if (!mod || (mod->flags & MODNET_FLAG_OUTPUT) || mod->outputs_num <= 0 || !box_of(s, win, m, *mod, &x, &y, &w, &h))
        return false;
    int grip = w / 5 > kPortGrip ? w / 5 : kPortGrip;
    return px >= x + w - grip && px <= x + w + kPortMark && py >= y && py < y + h;
}

// The link nearest to window pixel (px, py) within reach; false for none.
bool link_under(network_state* s, window* win, int px, int py, int* source, int* dest) {
    float best = kLinkReach;
    bool found = false;
    each_link(s, win, [&](int from, int m, const link_line& l) {
        float dx = l.ex - l.sx, dy = l.ey - l.sy;
        float length2 = dx * dx + dy * dy;
        float t = length2 > 0 ? ((px - l.sx) * dx + (py - l.sy) * dy) / length2 : 0;
        t = t < 0 ? 0 : t > 1 ? 1 : t;
        float d = std::hypot(l.sx + t * dx - px, l.sy + t * dy - py);
        if (d <= best) {
            best = d;
            *source = from;
            *dest = m;
            found = true;
        }
    });
    return found;
}

void say(const char* text) { studio_say(&g_studio, text); }

// Applies a network command, or says why the network refuses it.
int apply_or_say(document* doc, document_command* c) {
    char why[160];
    if (const char* refused = network_command_refusal(doc, c, why, sizeof why)) {
        say(refused);
        return 1;
    }
    return document_apply(doc, c);
}

void mouse_down(window* win, network_state* s, wm_event* e) {
    int x = e->x - win->screen_x, y = e->y - win->screen_y;
    s->drag_x = x;
    s->drag_y = y;
    s->drag_centre_x = s->centre_x;
    s->drag_centre_y = s->centre_y;
    s->drag_moved = 0;
    if (e->key == MOUSE_RIGHT) {
        s->menu_x = x;
        s->menu_y = y;
        studio_act(&g_studio, ACTION_ADD_MODULE);
        return;
    }
    int m = e->key == MOUSE_LEFT ? module_under(s, win, x, y) : -1;
    if (m >= 0) {
        const modnet_module* mod = module_at(s->doc->song, m);
        s->doc->marks.selected_module = m;
        s->drag_module = m;
        if (on_output(s, win, m, x, y)) {
            s->drag = DRAG_LINK;
            s->drag_to_x = x;
            s->drag_to_y = y;
            return;
        }
        s->drag = DRAG_MODULE;
        s->drag_offset_x = mod->x - unit_x(s, win, x);
        s->drag_offset_y = mod->y - unit_y(s, win, y);
    } else if (e->key == MOUSE_LEFT && link_under(s, win, x, y, &s->unlink_source, &s->unlink_dest)) {
        s->drag = DRAG_UNLINK;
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
    } else if (s->drag == DRAG_LINK) {
        s->drag_to_x = x;
        s->drag_to_y = y;
    }
}

void mouse_up(window* win, network_state* s, wm_event* e) {
    document* doc = s->doc;
    if (s->drag == DRAG_MODULE && s->drag_moved) {
        document_command c = move_module(s->drag_module, static_cast<int32_t>(s->drag_to_x), static_cast<int32_t>(s->drag_to_y));
        document_apply(doc, &c);
    } else if (s->drag == DRAG_LINK && s->drag_moved) {
        int dest = module_under(s, win, e->x - win->screen_x, e->y - win->screen_y);
        if (dest >= 0 && dest != s->drag_module) {
            document_command c = link_modules(DOC_LINK_MODULES, s->drag_module, dest);
            apply_or_say(doc, &c);
        } else if (dest < 0) {
            say("Let go on the module to link into");
        }
    } else if (s->drag == DRAG_UNLINK) {
        // Clicked, or dragged off: the link goes either way.
        document_command c = link_modules(DOC_UNLINK_MODULES, s->unlink_source, s->unlink_dest);
        document_apply(doc, &c);
    }
    s->drag = DRAG_NONE;
}

// The selected module when the network holds it; says what to do when not.
int selected_or_say(network_state* s, const char* what) {
    int m = s->doc->marks.selected_module;
    if (module_at(s->doc->song, m)) return m;
    char text[96];
    std::snprintf(text, sizeof text, "Select a module to %s it", what);
    say(text);
    return -1;
}

void delete_selected(network_state* s) {
    int m = selected_or_say(s, "delete");
    if (m < 0) return;
    if (s->doc->song->net->modules[m].flags & MODNET_FLAG_OUTPUT) {
        say("The output module cannot be deleted");
        return;
    }
    document_command c = remove_modules(&m, 1);
    document_apply(s->doc, &c);
}

void toggle_flag(network_state* s, uint32_t flag, const char* what) {
    int m = selected_or_say(s, what);
    if (m < 0) return;
    const modnet_module& mod = s->doc->song->net->modules[m];
    if (mod.flags & MODNET_FLAG_OUTPUT) {
        say("The output module is always heard");
        return;
    }
    document_command c = module_flags(m, mod.flags ^ flag);
    document_apply(s->doc, &c);
}

void run_add_menu(window* win, network_state* s, window_manager* wm) {
    // The folder is read each time, so a preset dropped into it shows at
    // once (the list, some ten kilobytes, is kept off the stack).
    static preset_list presets;
    char folder[sizeof presets.folder];
    presets_folder(folder, sizeof folder);
    presets_find(folder, &presets);
    add_menu menu;
    add_menu_build(&menu, &presets);
    char text[ADD_MENU_MAX * ADD_MENU_LABEL_BYTES];
    add_menu_text(&menu, text, sizeof text);
    const int x = s->menu_x, y = s->menu_y;
    int chosen = popup_menu("Add a module", text, win->screen_x + x, win->screen_y + y, palette::kBar, wm);
    if (chosen < 0 || chosen >= menu.count) return;
    auto keep = [](int64_t v) { return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v); };
    const add_menu_entry& entry = menu.entries[chosen];
    if (entry.preset >= 0) {
        char why[DOCUMENT_MESSAGE_BYTES];
        if (preset_load(s->doc, &presets, entry.preset, keep(unit_x(s, win, x)), keep(unit_y(s, win, y)), why)) say(why);
        return;
    }
    document_command c = add_menu_command(entry, keep(unit_x(s, win, x)), keep(unit_y(s, win, y)));
    apply_or_say(s->doc, &c);
}

int check_name(void*, const form_field* fields, int, char* why) {
    if (fields[0].text[0]) return 0;
    std::snprintf(why, FORM_WHY_BYTES, "A module needs a name.");
    return 1;
}

void run_rename(network_state* s, window_manager* wm) {
    int m = selected_or_say(s, "rename");
    if (m < 0) return;
    form_field field{"Name", ""};
    std::snprintf(field.text, sizeof field.text, "%s", s->doc->song->net->modules[m].name);
    char note[64];
    std::snprintf(note, sizeof note, "At most %d characters.", MODNET_NAME_SIZE - 1);
    if (!form_dialog_run("Rename module", &field, 1, note, check_name, nullptr, wm)) return;
    document_command c = rename_module(m, field.text);
    document_apply(s->doc, &c);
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
        s->pointer_x = s->pointer_y = -1;
        s->menu_x = s->menu_y = -1;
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
            s->pointer_x = e->x - win->screen_x;
            s->pointer_y = e->y - win->screen_y;
            if (s->drag != DRAG_NONE) mouse_move(win, s, e);
            return 1;
        case WM_EVENT_MOUSE_UP: mouse_up(win, s, e); return 1;
        default: return 0;
    }
}

window* network_view_create(window* area, document* doc, window_manager* wm) {
    window* win = view_window_create(layout_view_name(VIEW_NETWORK), area, network_view_handler, wm);
    if (network_state* s = state_of(win)) {
        s->doc = doc;
        s->live.enabled = g_studio.tr.sound;
    }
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
        case ACTION_DELETE_MODULE: delete_selected(s); return 1;
        case ACTION_SOLO_MODULE: toggle_flag(s, MODNET_FLAG_SOLO, "solo"); return 1;
        case ACTION_MUTE_MODULE: toggle_flag(s, MODNET_FLAG_MUTE, "mute"); return 1;
        default: return 0;
    }
}

void network_view_reset(window* view) {
    if (network_state* s = state_of(view)) {
        live_notes_silence(&s->live, s->doc);
        s->fit_pending = 1;
        s->drag = DRAG_NONE;
    }
}

void network_view_run(window* view, studio_action action, window_manager* wm) {
    network_state* s = state_of(view);
    if (!s || !s->doc) return;
    // Input goes to the menu or the dialog alone while it runs.
    g_studio.modal++;
    if (action == ACTION_RENAME_MODULE) {
        run_rename(s, wm);
    } else if (action == ACTION_ADD_MODULE) {
        // A key adds at the pointer when it is over the view, else in the middle.
        if (s->drag == DRAG_NONE && s->menu_x < 0) {
            bool inside = s->pointer_x >= 0 && s->pointer_x < view->xsize && s->pointer_y >= 0 && s->pointer_y < view->ysize;
            s->menu_x = inside ? s->pointer_x : view->xsize / 2;
            s->menu_y = inside ? s->pointer_y : view->ysize / 2;
        }
        run_add_menu(view, s, wm);
        s->menu_x = s->menu_y = -1;
    }
    g_studio.modal--;
}

int network_view_play(window* view, int key, int mods) {
    network_state* s = state_of(view);
    if (!s || !s->doc || (mods & (MOD_CTRL | MOD_ALT | MOD_SHIFT)) || piano_semitone(key) < 0) return 0;
    const uint8_t note = pattern_key_note(key, kOctave);
    const int m = s->doc->marks.selected_module;
    const modnet_module* mod = module_at(s->doc->song, m);
    if (!mod || (mod->flags & MODNET_FLAG_OUTPUT) || m >= 255) {
        say("Select a module to play it with the piano keys");
        return 1;
    }
    if (note >= 1 && note <= 127) {
        // A module byte is the slot + 1.
        zarnow_cell cell{note, 0, static_cast<uint8_t>(m + 1), 0, 0, 0};
        live_notes_strike(&s->live, s->doc, key, &cell, 1);
    }
    return 1;
}

void network_view_key_up(window* view, int key) {
    if (network_state* s = state_of(view)) live_notes_release(&s->live, s->doc, key);
}
