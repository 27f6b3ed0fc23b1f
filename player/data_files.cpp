// SPDX-License-Identifier: MIT
// The album's folder: data/ under the working directory when the player runs
// in place, the installed album otherwise (base/program_paths.h decides).
#include "player/data_files.h"

#include "base/program_paths.h"

int player_data_file(const char* name, char* out) {
    return program_paths_album_file(name, out, PLAYER_PATH_BYTES, &g_program_paths) ? 0 : 1;
}
