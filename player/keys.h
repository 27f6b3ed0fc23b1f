// SPDX-License-Identifier: MIT
// The player's keys: what each does, and the one table of them that the key
// help on the screen, --help and the manual page describe.
#pragma once
#include <cstdio>

struct player_screen;
struct window_manager;

// A key went down (pressed or auto-repeated) with the MOD_* bits held;
// returns 1 (every key counts as handled).
int player_key_down(player_screen* screen, int key, int modifiers, window_manager* wm);
// A key went up.
void player_key_up(player_screen* screen, int key);

// A volume step (up or down by a tenth of unity) as the keys do it; shows
// the read-out.
void player_volume_step(player_screen* screen, int up);

// The key help the picture shows ("\n\n\nControl keys:\n" and a line per
// entry, in the player font's characters).
const char* key_help_text();
// The same keys for a terminal, one line each, indented.
void key_help_print(std::FILE* out);
