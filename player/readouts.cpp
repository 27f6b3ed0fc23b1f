// SPDX-License-Identifier: MIT
// Player screen texts: times, the track number and the volume read-out.
#include "player/readouts.h"

#include <cstdio>

#include "base/dprint.h"

void format_minutes(int seconds, char* out) {
    if (seconds < 0) seconds = 0;
    out[0] = static_cast<char>('0' + (seconds / 6000) % 10);
    out[1] = static_cast<char>('0' + (seconds / 600) % 10);
    out[2] = static_cast<char>('0' + (seconds / 60) % 10);
    out[3] = ':';
    out[4] = static_cast<char>('0' + (seconds / 10) % 6);
    out[5] = static_cast<char>('0' + seconds % 10);
    out[6] = 0;
}

void format_track_number(int index, char* out) {
    out[0] = static_cast<char>('0' + (index / 10) % 10);
    out[1] = static_cast<char>('0' + index % 10);
    out[2] = 0;
}

void format_volume(float master_volume, char* out) {
    // The product is taken in double precision: 0.9f * 100 reads 89, as the
    // float it is.
    sprint(out, "\nVolume %d%", static_cast<int>(static_cast<double>(master_volume) * 100.0));
}

void format_window_title(int index, const char* title, char* out, int size) {
    char number[3];
    format_track_number(index, number);
    // U+2014 EM DASH between the track and the album.
    std::snprintf(out, static_cast<size_t>(size), "%s %s \xE2\x80\x94 Velmora", number, title ? title : "");
}
