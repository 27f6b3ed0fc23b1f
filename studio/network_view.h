// SPDX-License-Identifier: MIT
// Network view: the song's modules as boxes with their names and types at
// their stored positions, the links as lines with an arrow towards the
// module they feed, each box lit with its module's level while the song
// plays (the renderer's snapshots of the sound copy, as the listener hears
// it). It pans (a drag on the background, the middle button, Shift+arrows)
// and zooms (the wheel, keys); a click selects a module for the Module view
// and a drag moves it (a document command). Modules are added (a right
// click or Insert: a menu of what can be added), deleted, renamed, linked
// (a drag from a box's right edge onto another box), unlinked (a click on
// the link), made solo or muted, and played with the piano keys.
#pragma once
#include "studio/keys.h"
#include "wm/window_manager.h"

struct document;

// Makes the view in a decorated window in area; returns the view's window
// (its parent is the decorator), null on failure. Starts with every module
// in view.
window* network_view_create(window* area, document* doc, window_manager* wm);
// A key of the network's scope; 1 when it did something.
int network_view_action(window* view, studio_action action, window_manager* wm);
// The song was replaced: every module in view.
void network_view_reset(window* view);

// The actions that run a dialog (the add menu, renaming), from the main
// loop.
void network_view_run(window* view, studio_action action, window_manager* wm);
// The piano keys play the selected module: a note on at the key's press,
// its note off when it is let go (network_view_key_up), playing or not.
// 1 when the key was a piano key.
int network_view_play(window* view, int key, int mods);
void network_view_key_up(window* view, int key);

int network_view_handler(wm_event* event, window_manager* wm);
