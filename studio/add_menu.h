// SPDX-License-Identifier: MIT
// The network view's menu of what can be added: one entry a module type,
// in the network's own order of types, then one a preset instrument (a
// module kept in a file, studio/presets.h).
#pragma once
#include <cstdint>

#include "studio/commands.h"

constexpr int ADD_MENU_MAX = 64;
constexpr int ADD_MENU_LABEL_BYTES = 48;

struct add_menu_entry {
    char label[ADD_MENU_LABEL_BYTES];  // the menu's line
    int type;                          // index into modnet_types, or -1 for a preset
    int preset;                        // index into the preset list, or -1 for a type
};

struct add_menu {
    add_menu_entry entries[ADD_MENU_MAX];
    int count;
};

struct preset_list;

// Fills the menu with its entries: the types, then the presets (when given).
void add_menu_build(add_menu* menu, const preset_list* presets = nullptr);
// The menu's lines for popup_menu, one an entry ('\n' between them).
void add_menu_text(const add_menu* menu, char* text, int size);
// The command that adds a type's module with its box at (x, y) (a preset is
// loaded by preset_load).
document_command add_menu_command(const add_menu_entry& entry, int32_t x, int32_t y);
