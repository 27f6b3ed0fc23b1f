// SPDX-License-Identifier: MIT
// Notes heard as they are typed or played from the keyboard: each goes to
// the playing copy of the song as an event on one of the engine's live
// tracks (song/zarnow.h, zarnow_send_event), whether the song plays or not,
// and its note off follows when the key that struck it is let go. Several
// keys held at once sound together, one live track a note; a key that
// repeats while held does not strike again.
#pragma once
#include <cstdint>

#include "song/zarnow.h"

struct document;

struct live_notes {
    struct held_note {
        int key;    // the key that holds the track, 0 for a free track
        int order;  // when it was struck, to take the oldest when all are held
    };
    held_note tracks[ZARNOW_TRACK_STATE_TRACKS];
    int struck;   // notes struck so far
    int enabled;  // a sound device plays (without one nothing is sent)
};

// Strikes the cells' notes (their note, velocity and module; nothing else of
// a cell is sent), each on a free live track held by key; cells without a
// note (1..127) or module are passed over, and nothing is struck while key
// holds notes already. Returns the notes struck.
int live_notes_strike(live_notes* live, document* doc, int key, const zarnow_cell* cells, int count);
// The note off of every track key holds.
void live_notes_release(live_notes* live, document* doc, int key);
// Every module's notes off at once, and every track free.
void live_notes_silence(live_notes* live, document* doc);
