// SPDX-License-Identifier: MIT
// Pattern view: the tracker grid of one pattern, a row per line and a group
// of columns per track (note, velocity, module, controller and effect,
// value), each number shown as the song file stores it, in hexadecimal.
// Line numbers, a band every beat and every bar (lines per beat a setting of
// the view), the play position while the song plays. Notes are typed with
// the keyboard as a piano, heard at once through the module they will play
// (also while the song is stopped), and written when edit mode is on;
// blocks are marked with Shift + movement or the mouse. Every change goes
// through the document's commands, so it can be undone.
#pragma once
#include <cstdint>

#include "studio/keys.h"
#include "wm/window_manager.h"

struct document;
struct transport;

// Makes the view in a decorated window in area and returns the view's own
// window; null when it could not be made. It shows no pattern until one is
// opened.
window* pattern_view_create(window* area, document* doc, transport* t, window_manager* wm);
// Shows the pattern in slot (a clone shows its parent's cells) with the
// cursor at its first line; 0, or 1 when the slot holds no pattern.
int pattern_view_open(window* view, int slot);
// The slot shown, -1 for none.
int pattern_view_slot(window* view);
// The song was replaced: no pattern is shown and every live note stops.
void pattern_view_reset(window* view);
// A key that writes into the grid or plays a note (a piano key, note off,
// all notes off, a hexadecimal digit in a numeric column); 1 when the view
// took it. Keys the table binds come as actions.
int pattern_view_type(window* view, int key, int mods);
// A key was let go: the notes it struck stop.
void pattern_view_key_up(window* view, int key);
// A key of the pattern scope; 1 when it did something.
int pattern_view_action(window* view, studio_action action, window_manager* wm);
// Keeps the line the listener hears in view while following (line of the
// timeline, -1 when nothing plays).
void pattern_view_follow(window* view, int32_t line);
int pattern_view_handler(wm_event* event, window_manager* wm);
