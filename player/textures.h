// SPDX-License-Identifier: MIT
// The player's textures: the five pictures of the album, the link ridge and
// the player font, as 8-bit alpha textures.
#pragma once

struct player_screen;

// Generates the texture names and loads each texture. A picture that cannot
// be loaded is reported (log and console) and leaves its texture empty.
void textures_build(player_screen* screen);
// Deletes the textures and frees the blocks they were made from.
void textures_free(player_screen* screen);
