// SPDX-License-Identifier: MIT
// Transport: playing the song from a line, stopping, the marked lines
// repeating, the play position the listener hears, and the master volume.
// Every start plays a fresh copy of the song (studio/document.h), so it
// begins with the song's own tempo and controller values whatever an earlier
// play changed.
#pragma once
#include <atomic>
#include <cstdint>

struct document;

// Written by the main thread (the volume keys), read by the audio callback.
extern std::atomic<float> g_master_volume;  // 1.0 = unity
// Written by the main thread, read by the audio callback: while set, the
// callback makes no sound and renders nothing but what takes the requests
// queued for its engine (one frame, before the request is carried out), so
// that an engine being exported is, when the export starts, exactly as it
// was loaded and then stopped.
extern std::atomic<int> g_hold_sound;

struct transport {
    int sound;   // 1 when a sound device plays; without one nothing starts
    int follow;  // the timeline keeps the play position in view
    int loop;    // the marked lines repeat while the song plays
};

// Makes the document's sound copy afresh and holds the sound (g_hold_sound)
// until transport_release, so that the copy renders nothing before what
// follows (a start, an export) begins; 0, or 1 when no copy could be made.
int transport_hold_fresh(document* doc);
void transport_release();
// Plays the song from line (the start of the song is line 0). Without a
// sound device nothing happens; returns 1 then, else 0.
int transport_play(transport* t, document* doc, int32_t line);
void transport_stop(transport* t, document* doc);
// 1 while the song plays.
int transport_playing(const document* doc);
// The line the listener hears now while the song plays, -1 when it does not.
int32_t transport_heard_line(const document* doc);
// Turns the loop on or off (also while playing: the marked lines of the
// document are taken at once).
void transport_set_loop(transport* t, document* doc, int on);
// The marked lines changed: a playing loop takes them.
void transport_marks_changed(transport* t, document* doc);
// A tenth of unity up or down; down stops at 0.
void transport_volume_step(int up);
