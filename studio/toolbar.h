// SPDX-License-Identifier: MIT
// The tool bar: push buttons for the file work, the history and the
// transport, in groups, each running an action of the key table; the toggles
// (Loop, Follow) are lit while on, Undo and Redo greyed while there is
// nothing to undo or redo.
#pragma once
#include "wm/window_manager.h"

struct studio;

// Makes the bar along the top of parent, height TOOLBAR_HEIGHT.
window* toolbar_create(window* parent, studio* s, window_manager* wm);
// Lights the toggles that are on and greys Undo and Redo; called before
// each frame.
void toolbar_update(window* bar, const studio* s);

constexpr int TOOLBAR_HEIGHT = 32;
