// SPDX-License-Identifier: MIT
// The song settings dialog: the song's name and the bpm and speed playback
// starts from, with where the song ends; an accepted change is one step of
// the history.
#pragma once

struct studio;

// Runs the dialog over the studio (input goes to it alone); 1 when the song
// changed.
int song_settings_run(studio* s);
