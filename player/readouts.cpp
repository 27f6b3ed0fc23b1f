// Player screen texts and the network centring.
#include "player/readouts.h"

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

void network_offset(const int* xs, const int* ys, int count, int* offset_x, int* offset_y) {
    int min_x = 999999, max_x = -999999, min_y = 999999, max_y = -999999;
    for (int i = 0; i < count; i++) {
        int x = xs[i] - 512, y = ys[i] - 512;
        if (x < min_x) min_x = x;
        if (x > max_x) max_x = x;
        if (y < min_y) min_y = y;
        if (y > max_y) max_y = y;
    }
    if (count == 0) {
        *offset_x = *offset_y = 0;
        return;
    }
    *offset_x = (max_x - min_x) / -2 - min_x;
    *offset_y = (max_y - min_y) / -2 - min_y;
}
