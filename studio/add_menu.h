// The network view's menu of what can be added: one entry a module type,
// in the network's own order of types. Each entry knows the command that
// adds it at a place, so that entries of other kinds (a module kept in a
// file) join the menu by the two functions below alone.
#pragma once
#include <cstdint>

#include "studio/commands.h"

constexpr int ADD_MENU_MAX = 64;
constexpr int ADD_MENU_LABEL_BYTES = 48;

struct add_menu_entry {
    char label[ADD_MENU_LABEL_BYTES];  // the menu's line
    int type;                          // index into modnet_types
};

struct add_menu {
    add_menu_entry entries[ADD_MENU_MAX];
    int count;
};

// Fills the menu with its entries.
void add_menu_build(add_menu* menu);
// The menu's lines for popup_menu, one an entry ('\n' between them).
void add_menu_text(const add_menu* menu, char* text, int size);
// The command that adds the entry's module with its box at (x, y).
document_command add_menu_command(const add_menu_entry& entry, int32_t x, int32_t y);
