// SPDX-License-Identifier: MIT
// The song clock: the engine's own count of frames to a line, in seconds.
#include "studio/song_clock.h"

#include "song/zarnow.h"

void song_clock_build(song_clock* clock, zarnow_engine* song) {
    clock->song = song;
    clock->known = 0;
}

void song_clock_free(song_clock* clock) {
    clock->song = nullptr;
    clock->known = 0;
}

double song_clock_seconds(const song_clock* clock, int32_t line) {
    zarnow_engine* e = clock->song;
    if (!e || !e->net || line <= 0) return 0;
    if (clock->known && clock->known_line == line) return clock->known_seconds;
    const int32_t rate = e->net->sampling_freq > 0 ? e->net->sampling_freq : 1;
    clock->known_seconds = static_cast<double>(zarnow_get_line_frames(line, e)) / rate;
    clock->known_line = line;
    clock->known = 1;
    return clock->known_seconds;
}
