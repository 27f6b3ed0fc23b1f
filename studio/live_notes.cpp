// SPDX-License-Identifier: MIT
// Live notes on the playing copy's event queue.
#include "studio/live_notes.h"

#include "studio/document.h"

namespace {

void send(document* doc, uint8_t note, uint8_t velocity, uint8_t module, int track) {
    zarnow_cell event{note, velocity, module, 0, 0, 0};
    zarnow_send_event(&event, track, doc->sound);
}

// Key 0 would match any free track, so live_notes_strike rules it out before asking.
bool holds(const live_notes* live, int key) {
    for (const live_notes::held_note& h : live->tracks)
        if (h.key == key) return true;
    return false;
}

// A free track, or the one struck longest ago (its note let go first).
int free_track(live_notes* live, document* doc) {
    int oldest = 0;
    for (int t = 0; t < ZARNOW_TRACK_STATE_TRACKS; t++) {
        if (!live->tracks[t].key) return t;
        if (live->tracks[t].order < live->tracks[oldest].order) oldest = t;
    }
    // With every track held, the oldest note ends before its track is used again. The caller then
    // overwrites the entry, so letting go of the old key later does not cut off the new note.
    send(doc, ZARNOW_NOTE_OFF, 0, 0, oldest);
    return oldest;
}

}  // namespace

int live_notes_strike(live_notes* live, document* doc, int key, const zarnow_cell* cells, int count) {
    if (!live->enabled || key == 0 || holds(live, key)) return 0;
    int struck = 0;
    // The limit on struck keeps a large chord from taking back its own first notes once it has
    // filled every track.
    for (int i = 0; i < count && struck < ZARNOW_TRACK_STATE_TRACKS; i++) {
        const zarnow_cell& c = cells[i];
        if (c.note < 1 || c.note > 127 || c.module == 0) continue;
        const int t = free_track(live, doc);
        live->tracks[t] = {key, ++live->struck};
        send(doc, c.note, c.velocity, c.module, t);
        struck++;
    }
    return struck;
}

void live_notes_release(live_notes* live, document* doc, int key) {
    // Runs through all tracks, since one key may hold a whole chord.
    for (int t = 0; t < ZARNOW_TRACK_STATE_TRACKS; t++)
        if (key != 0 && live->tracks[t].key == key) {
            // Without a device no event goes out, but the track is still freed.
            if (live->enabled) send(doc, ZARNOW_NOTE_OFF, 0, 0, t);
            live->tracks[t] = {};
        }
}

void live_notes_silence(live_notes* live, document* doc) {
    if (live->enabled) send(doc, ZARNOW_ALL_NOTES_OFF, 0, 0, 0);
    for (live_notes::held_note& h : live->tracks) h = {};
}
