// SPDX-License-Identifier: MIT
// Controller editing: a module's controller set to a value in the song and
// heard at once in the playing copy, through the path a pattern's controller
// effect takes (an event the renderer carries out between two buffers, so
// the copy's renderer is never held off for it). The song itself, which is
// never played, takes the same event at once and then keeps exactly the
// value asked for, so that undo gives back the very value it had.
#pragma once
#include <cstdint>

#include "song/zarnow.h"

struct document;
struct edit_step;

// The controller's value kept within its registered range.
int32_t controller_clamp(const modnet_ctl& ctl, int32_t value);
// The playing copy hears controller ctl of module at value now, without a
// change of the song (a drag in progress; its end is one command).
void controller_send_live(document* doc, int module, int ctl, int32_t value);
// Carries out a STEP_CONTROLLER in one engine (the song, or the playing
// copy); 0, or 1 when the engine has no such controller.
int controller_step_apply(zarnow_engine* e, bool song, const edit_step& step, bool forward);
