// SPDX-License-Identifier: MIT
// The player built without the media-player interface (no libdbus-1 at
// build time): nothing is served.
#include "player/mpris.h"

void mpris_start(player_screen*, window_manager*) {}
void mpris_serve() {}
void mpris_stop() {}
