// SPDX-License-Identifier: MIT
// The add menu's entries.
#include "studio/add_menu.h"

#include <cstdio>
#include <cstring>

#include "modnet/types.h"
#include "studio/presets.h"

// Lists module types and presets as labelled entries, which add_menu_text joins into lines in the
// same order and add_menu_command turns into a command for a type.
void add_menu_build(add_menu* menu, const preset_list* presets) {
    menu->count = 0;
    for (int t = 0; t < MODNET_TYPES_NUM && menu->count < ADD_MENU_MAX; t++) {
        const char* name = modnet_type_name(modnet_types[t]);
        // A type without a name gets no entry, so e.type keeps t: positions in the menu and in
        // modnet_types can differ.
        if (!name) continue;
        add_menu_entry& e = menu->entries[menu->count++];
        std::snprintf(e.label, sizeof e.label, "%s", name);
        e.type = t;
        e.preset = -1;
    }
    for (int i = 0; presets && i < preset_count(presets) && menu->count < ADD_MENU_MAX; i++) {
        add_menu_entry& e = menu->entries[menu->count++];
        std::snprintf(e.label, sizeof e.label, "Preset: %s", preset_name(presets, i));
        e.type = -1;
        e.preset = i;
    }
}

void add_menu_text(const add_menu* menu, char* text, int size) {
    int at = 0;
    text[0] = 0;
    // snprintf returns the length it wanted, so a cut label brings at to size or past it and ends
    // the loop.
    for (int i = 0; i < menu->count && at < size; i++)
        at += std::snprintf(text + at, size - at, "%s%s", i ? "\n" : "", menu->entries[i].label);
}

document_command add_menu_command(const add_menu_entry& entry, int32_t x, int32_t y) {
    return add_module(entry.type, x, y);
}
