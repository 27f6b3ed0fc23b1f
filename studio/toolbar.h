// The tool bar: push buttons for the file work and the transport, in groups,
// each running an action of the key table; the toggles (Loop, Follow) are lit
// while on.
#pragma once
#include "wm/window_manager.h"

struct studio;

// Makes the bar along the top of parent, height TOOLBAR_HEIGHT.
window* toolbar_create(window* parent, studio* s, window_manager* wm);
// Lights the toggles that are on; called before each frame.
void toolbar_update(window* bar, const studio* s);

constexpr int TOOLBAR_HEIGHT = 32;
