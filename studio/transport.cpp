// SPDX-License-Identifier: MIT
// Transport requests on the document's sound copy. The song stops at its end
// (an editor's play runs through once) unless the marked lines loop.
#include "studio/transport.h"

#include "studio/document.h"

std::atomic<float> g_master_volume{1.0f};
std::atomic<int> g_hold_sound{0};

namespace {

// A volume key changes the master volume by a tenth of unity.
constexpr float kVolumeStep = 0.1f;

bool marked(const document* doc) { return doc->marks.loop_end > doc->marks.loop_first; }

void apply_loop(const transport* t, document* doc) {
    if (t->loop && marked(doc)) zarnow_set_line_loop(doc->marks.loop_first, doc->marks.loop_end, doc->sound);
    else zarnow_set_line_loop(0, 0, doc->sound);
}

}  // namespace

int transport_hold_fresh(document* doc) {
    g_hold_sound.store(1, std::memory_order_release);
    return document_refresh_sound(doc);
}

void transport_release() { g_hold_sound.store(0, std::memory_order_release); }

int transport_play(transport* t, document* doc, int32_t line) {
    if (!t->sound) return 1;
    if (line < 0) line = 0;
    // A copy that played before holds what its tempo and controller effects
    // left; the new one starts as the song does, from its first frame.
    transport_hold_fresh(doc);
    zarnow_engine* e = doc->sound;
    if (line == 0) {
        zarnow_play_from_beginning(e);
    } else {
        zarnow_rewind(line, e);
        zarnow_play(e);
    }
    e->stop_at_end = 1;
    apply_loop(t, doc);
    transport_release();
    return 0;
}

void transport_stop(transport*, document* doc) { zarnow_stop(doc->sound); }

int transport_playing(const document* doc) {
    return doc->sound->playing.load(std::memory_order_acquire) != 0;
}

int32_t transport_heard_line(const document* doc) {
    if (!transport_playing(doc)) return -1;
    // Reading the snapshots changes nothing in the engine.
    return zarnow_get_visual(VISUAL_LINE, const_cast<zarnow_engine*>(doc->sound));
}

void transport_set_loop(transport* t, document* doc, int on) {
    t->loop = on;
    if (transport_playing(doc)) apply_loop(t, doc);
}

void transport_marks_changed(transport* t, document* doc) {
    if (transport_playing(doc)) apply_loop(t, doc);
}

void transport_volume_step(int up) {
    float volume = g_master_volume.load(std::memory_order_relaxed);
    if (up) volume += kVolumeStep;                  // no ceiling
    else if (volume > 0) volume -= kVolumeStep;     // ten steps from unity end a hair below it
    g_master_volume.store(volume, std::memory_order_relaxed);
}
