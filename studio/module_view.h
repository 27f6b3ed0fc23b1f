// SPDX-License-Identifier: MIT
// Module view: the selected module's name, type, slot, position, tuning and
// sources, and every controller as a slider with its name, value, range and
// unit as the module's type registers them. A slider's track is dragged,
// turned by the wheel (a hundredth of the range a notch, with Shift one
// unit) or double-clicked for the default; its value field is typed into
// (click it, or type a digit or Enter; Escape drops the text); the keys
// Up and Down choose a controller, Left and Right step it by one unit (with
// Shift, or Page Up and Down, by a tenth of its range), Home and End go to
// its ends. While the song plays a mark on each track shows the value the
// playing copy has now (controller effects move it). Off the tracks the
// wheel scrolls a long list, which also follows the chosen controller.
#pragma once
#include "wm/window_manager.h"

struct document;

// Makes the view in a decorated window in area; returns the view's window
// (its parent is the decorator), null on failure.
window* module_view_create(window* area, document* doc, window_manager* wm);

int module_view_handler(wm_event* event, window_manager* wm);
// A key while the view is active: 1 when the view took it (an open value
// field takes every key without Ctrl or Alt).
int module_view_key(window* view, int key, int mods);
