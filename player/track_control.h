// Keys and track control of the player: the volume keys, Escape, and LEFT
// and RIGHT, whose track changes (like the move on at a song's end) are
// carried out by the main loop between frames, never inside an event or
// frame handler.
#pragma once

#include <cstdint>

struct modnet_net;
struct player_screen;
struct window_manager;

// A key pressed on the player: 1 (every key counts as handled).
int track_key(player_screen* screen, int key, window_manager* wm);
// Loads and starts the first track that can be opened, from the current row.
void track_start(player_screen* screen);
// Main-loop work: the change a key asked for, or the next track when the
// song has ended. Blocks while the output fades and the song loads.
void track_update(player_screen* screen);
// Shift that puts the centre of the bounding box of the network's modules at
// the middle of the view (0, 0 without modules); 64-bit, since positions read
// from a song file can be anywhere in the 32-bit range.
void network_offset(const modnet_net* net, int64_t* offset_x, int64_t* offset_y);
