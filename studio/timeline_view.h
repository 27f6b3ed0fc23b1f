// SPDX-License-Identifier: MIT
// Timeline view: every pattern slot as a box at its x (lines, left to right)
// and y (its stored display position, top to bottom), as high as its stored
// display height, divided into its tracks; clones in their own colour and
// named by the slot they share; a ruler in bars and lines; the cursor line,
// the marked lines and the play position. It scrolls (wheel, scroll bars,
// the middle button), zooms (Ctrl + wheel, keys) and selects patterns
// (click, Shift-click, a rubber band) through document commands, and
// arranges them: a double click on empty ground or Insert makes a pattern,
// dragging moves the selected ones (with Ctrl clones them), the right edge
// of a box resizes it, and keys clone, copy, paste, delete and nudge.
#pragma once
#include <cstdint>

#include "studio/keys.h"
#include "wm/window_manager.h"

struct document;
struct transport;

// Makes the view in a decorated window in area and returns the view's own
// window (the decorator is its parent); null when it could not be made. The
// view reads and changes doc, and starts with the whole song in view.
window* timeline_view_create(window* area, document* doc, transport* t, window_manager* wm);
// A key of the timeline's scope; 1 when it did something.
int timeline_view_action(window* view, studio_action action, window_manager* wm);
// Keeps line in view (following the play position): when it left the view,
// the view moves so that it stands near the left edge.
void timeline_view_follow(window* view, int32_t line);
// The song was replaced: the whole song in view, at the start.
void timeline_view_reset(window* view);
int timeline_view_handler(wm_event* event, window_manager* wm);
