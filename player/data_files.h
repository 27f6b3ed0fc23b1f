// SPDX-License-Identifier: MIT
// Where the player finds the files of its album: every song and picture is
// reached through player_data_file, the one place that knows the folder.
#pragma once
#include "base/program_paths.h"

constexpr int PLAYER_PATH_BYTES = PROGRAM_PATH_BYTES;

// Writes the path of the album file `name` ("data/NAME" in place, the
// installed album's file otherwise; see base/program_paths.h) into out, which
// holds PLAYER_PATH_BYTES. Returns 0, or 1 with out empty when the path does
// not fit.
int player_data_file(const char* name, char* out);
