// SPDX-License-Identifier: MIT
// What marks a folder as holding the album: one of the track table's song
// files in it.
#include "player/album.h"

#include <cstdio>
#include <sys/stat.h>

#include "base/program_paths.h"
#include "player/tracks.h"

bool album_in_folder(const char* folder) {
    for (int row = 0; row < track_count(); row++) {
        char path[PROGRAM_PATH_BYTES];
        int n = std::snprintf(path, sizeof path, "%s%s", folder, track_table[row].file);
        if (n < 0 || n >= static_cast<int>(sizeof path)) continue;
        struct stat st;
        if (stat(path, &st) == 0 && S_ISREG(st.st_mode)) return true;
    }
    return false;
}
