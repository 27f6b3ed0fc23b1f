// SPDX-License-Identifier: MIT
// The help window: every key of the key table under its scope's title, and
// what the mouse does, run modally until Close, Escape, Enter or F1.
#pragma once
#include "wm/window_manager.h"

void help_window_run(window_manager* wm);
