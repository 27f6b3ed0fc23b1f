// SPDX-License-Identifier: MIT
// Controller steps in the song and its playing copy.
#include "studio/controller_commands.h"

#include "studio/commands.h"
#include "studio/document.h"
#include "studio/edit_steps.h"

namespace {

// The live track the controller events travel on (a global controller
// event leaves the track's notes alone).
constexpr int32_t kControllerTrack = 0;

void send(zarnow_engine* e, int module, int ctl, int32_t value) {
    const int32_t event = zarnow_controller_event(module, ctl, value, e);
    if (event >= 0) zarnow_send_controller_event(module, ctl, event, kControllerTrack, e);
}

}  // namespace

int32_t controller_clamp(const modnet_ctl& c, int32_t value) {
    if (value > c.max) value = c.max;
    return value < c.min ? c.min : value;
}

void controller_send_live(document* doc, int module, int ctl, int32_t value) {
    send(doc->sound, module, ctl, value);
}

int controller_step_apply(zarnow_engine* e, bool song, const edit_step& s, bool forward) {
    modnet_ctl* c = zarnow_controller(s.slot, s.ctl, e);
    if (!c) return song ? 1 : 0;  // the copy may lack it only while both are replaced
    const int32_t value = forward ? s.new_value : s.old_value;
    if (!song) {
        send(e, s.slot, s.ctl, value);
        return 0;
    }
    const int32_t event = zarnow_controller_event(s.slot, s.ctl, value, e);
    if (zarnow_apply_controller_event(s.slot, s.ctl, event, e)) return 1;
    *c->value = value;
    return 0;
}

int edit_step_controller(const zarnow_engine* song, int module, int ctl, int32_t value, edit_step* out) {
    *out = edit_step{};
    const modnet_ctl* c = zarnow_controller(module, ctl, song);
    if (!c) return 1;
    out->kind = STEP_CONTROLLER;
    out->slot = module;
    out->ctl = ctl;
    out->old_value = *c->value;
    out->new_value = controller_clamp(*c, value);
    return out->new_value == out->old_value ? 1 : 0;
}
