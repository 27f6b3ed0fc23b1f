// SPDX-License-Identifier: MIT
// An event handler that handles nothing, for programs that drive the window
// manager without an application of their own: the window-system test
// programs and the fuzz targets. They link it by naming the target
// velvane_silent_events; a program with windows defines app_event_handler
// itself, and one that forgets to fails to link.
#include "wm/window_manager.h"

int app_event_handler(wm_event*, window_manager*) { return 0; }
