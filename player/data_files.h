// Where the player finds the files of its album: every song and picture is
// reached through player_data_file, the one place that knows the folder.
#pragma once

constexpr int PLAYER_PATH_BYTES = 1024;

// Writes the path of the album file `name` (for now "data/NAME", relative to
// the working directory) into out, which holds PLAYER_PATH_BYTES. Returns 0,
// or 1 with out empty when the path does not fit.
int player_data_file(const char* name, char* out);
