// SPDX-License-Identifier: MIT
// The player's bitmap font (128 glyphs x 8 rows) and its texture image.
#pragma once
#include <cstdint>

struct player_font_table {
    uint8_t rows[128 * 8];
};

player_font_table build_player_font();
