// The document's commands, each carried out in the song and, the same way,
// in the sound copy. Neither selection flags nor module positions are read
// by the renderer, so changing them in a playing copy needs no guard.
#include "studio/commands.h"

#include "studio/document.h"

namespace {

// Whether the pattern in slot (which holds one) overlaps the rectangle.
bool pattern_in_rectangle(const document* doc, int slot, const document_command& c) {
    const zarnow_pattern* p = doc->song->patterns[slot];
    const zarnow_pattern_info& info = doc->song->pattern_infos[slot];
    int64_t x = info.x, y = info.y;
    return x < c.end && x + p->lines > c.first && y < c.bottom && y + p->ysize > c.top;
}

bool selected(const zarnow_pattern_info& info) { return (info.flags & ZARNOW_INFO_SELECTED) != 0; }

bool named(const document* doc, int slot, const document_command& c) {
    switch (c.area) {
        case AREA_SLOT: return slot == c.slot;
        case AREA_RECTANGLE: return pattern_in_rectangle(doc, slot, c);
        case AREA_ALL: return true;
        case AREA_NONE: return false;
    }
    return false;
}

// The selected state of every pattern after the command, the same for both
// engines (their slots hold the same patterns).
bool selected_after(const document* doc, int slot, const document_command& c) {
    bool was = selected(doc->song->pattern_infos[slot]);
    bool in = named(doc, slot, c);
    switch (c.mode) {
        case SELECT_ONLY: return in;
        case SELECT_ADD: return in || was;
        case SELECT_TOGGLE: return in != was;
    }
    return was;
}

void set_selected(zarnow_engine* e, int slot, bool on) {
    if (slot >= e->patterns_num || !e->patterns[slot]) return;
    int32_t& flags = e->pattern_infos[slot].flags;
    flags = on ? flags | ZARNOW_INFO_SELECTED : flags & ~ZARNOW_INFO_SELECTED;
}

int apply_selection(document* doc, const document_command& c) {
    zarnow_engine* song = doc->song;
    if (c.area == AREA_SLOT && (c.slot < 0 || c.slot >= song->patterns_num || !song->patterns[c.slot])) return 1;
    for (int slot = 0; slot < song->patterns_num; slot++) {
        if (!song->patterns[slot]) continue;
        bool on = selected_after(doc, slot, c);
        set_selected(song, slot, on);
        set_selected(doc->sound, slot, on);
    }
    return 0;
}

modnet_module* module_at(zarnow_engine* e, int m) {
    modnet_net* net = e->net;
    if (!net || m < 0 || m >= net->modules_num || !(net->modules[m].flags & MODNET_FLAG_EXISTS)) return nullptr;
    return &net->modules[m];
}

int apply_move(document* doc, document_command* c) {
    modnet_module* in_song = module_at(doc->song, c->module);
    if (!in_song) return 1;
    c->old_x = in_song->x;
    c->old_y = in_song->y;
    in_song->x = c->x;
    in_song->y = c->y;
    if (modnet_module* in_sound = module_at(doc->sound, c->module)) {
        in_sound->x = c->x;
        in_sound->y = c->y;
    }
    return 0;
}

}  // namespace


int document_apply(document* doc, document_command* c) {
    switch (c->kind) {
        case DOC_SELECT_PATTERNS:
            if (apply_selection(doc, *c)) return 1;
            document_changed(doc, 0);
            return 0;
        case DOC_MOVE_MODULE:
            if (apply_move(doc, c)) return 1;
            document_changed(doc, 1);
            return 0;
    }
    return 1;
}

document_command select_patterns(pattern_selection_mode mode, pattern_area area, int slot) {
    document_command c{};
    c.kind = DOC_SELECT_PATTERNS;
    c.mode = mode;
    c.area = area;
    c.slot = slot;
    return c;
}

document_command select_rectangle(pattern_selection_mode mode, int32_t first, int32_t end, int32_t top,
                                  int32_t bottom) {
    document_command c = select_patterns(mode, AREA_RECTANGLE);
    c.first = first;
    c.end = end;
    c.top = top;
    c.bottom = bottom;
    return c;
}

document_command move_module(int module, int32_t x, int32_t y) {
    document_command c{};
    c.kind = DOC_MOVE_MODULE;
    c.module = module;
    c.x = x;
    c.y = y;
    return c;
}
