// SPDX-License-Identifier: MIT
// The time at which each line of a song is heard, for the status line: the
// frames playback takes from line 0 to the line (song/zarnow.h,
// zarnow_get_line_frames: the song's stored bpm and speed, changed by the
// tempo effects on the way) at the song's sample rate. The last answer is
// kept, so a frame that shows the same line as the one before costs nothing.
#pragma once
#include <cstdint>

struct zarnow_engine;

struct song_clock {
    zarnow_engine* song;  // must not be played (its bpm and speed are the stored ones)
    // The last answer, valid until the song changes (song_clock_build).
    mutable int32_t known_line;
    mutable double known_seconds;
    mutable int known;
};

// Makes the clock tell the times of song, as it is now; call it again after
// every change of the song.
void song_clock_build(song_clock* clock, zarnow_engine* song);
void song_clock_free(song_clock* clock);
// Seconds from the start of line 0 to the start of line (0 for line 0 or
// less, and for a clock without a song).
double song_clock_seconds(const song_clock* clock, int32_t line);
