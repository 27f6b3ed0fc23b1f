// SPDX-License-Identifier: MIT
// The status line along the bottom: whether the song plays, the elapsed and
// total time, bpm, speed and line, the marked lines, the volume, the song's
// file (with a star while it has unsaved changes) and the latest message.
#pragma once
#include "wm/window_manager.h"

struct studio;

constexpr int STATUS_HEIGHT = 22;

// Makes the line along the bottom of parent.
window* status_line_create(window* parent, studio* s, window_manager* wm);
