// SPDX-License-Identifier: MIT
// The album player's identity, for the programs that share its files (the
// player and the song tool's play command): its name, which names its
// folders, and what marks a folder as holding its album.
#pragma once

constexpr const char* PLAYER_PROGRAM_NAME = "velmora";

// Whether folder (its path, ending in '/') holds at least one of the album's
// song files as a regular file. A folder that merely is called data/ does
// not; one with some songs missing still does (the player reports those).
// For program_paths_find.
bool album_in_folder(const char* folder);
