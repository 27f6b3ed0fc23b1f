// SPDX-License-Identifier: MIT
// The desktop's media-player interface (MPRIS) on the session bus: desktop
// media keys, "now playing" widgets and tools such as playerctl see the
// player, read what it plays and drive it. Served from the main loop between
// frames; it never waits for the bus and never touches the audio thread.
#pragma once

struct player_screen;
struct window_manager;

// Connects to the session bus and takes the name
// org.mpris.MediaPlayer2.velmora (or, when another player has it, one with
// the process number). Without a bus the player goes on without the
// interface after one log line.
void mpris_start(player_screen* screen, window_manager* wm);
// Answers the calls that have come in and announces what changed since the
// last call (PropertiesChanged, Seeked). Returns at once when nothing came.
void mpris_serve();
// Leaves the bus.
void mpris_stop();
