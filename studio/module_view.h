// Module view: the selected module's name, type, slot, position, tuning and
// sources, and every controller with its name, value, range and unit as the
// module's type registers them, the value also as a bar across the range.
// While the song plays a mark on each bar shows the value the playing copy
// has now (controller effects move it). The wheel scrolls a long list.
#pragma once
#include "wm/window_manager.h"

struct document;

// Makes the view in a decorated window in area; returns the view's window
// (its parent is the decorator), null on failure.
window* module_view_create(window* area, document* doc, window_manager* wm);

int module_view_handler(wm_event* event, window_manager* wm);
