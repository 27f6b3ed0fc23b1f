// SPDX-License-Identifier: MIT
// The module network in the picture: a glowing box per module, its name, and
// the links from its sources as textured lines, each pulsing with the
// module's level as the listener hears it.
#pragma once

struct player_screen;

// Draws the network of the loaded song, showing as many module slots as
// characters have been typed.
void network_draw(player_screen* screen, double seconds);
// Updates the records of slots 0 .. n - 1 from the engine (positions centred
// by the screen's offset, levels from the snapshots) and clears new_track;
// n is at most the engine's module count and ZARNOW_SNAP_MODULES.
void network_update_records(player_screen* screen, int n);
