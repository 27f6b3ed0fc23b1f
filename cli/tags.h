// SPDX-License-Identifier: MIT
// The tags a render carries: what the options give, else the song's own name
// as the title and, for a song of the album the player plays, the album's
// names and the track number its file name begins with.
#pragma once
#include <cstdint>

#include "cli/render.h"

// The album's own names, as its credits show them.
constexpr const char* kAlbumTitle = "Velmora";
constexpr const char* kAlbumArtist = "Hollowtide";

// The track number (1, 2, ...) of a song file of the album: a file in the
// album folder the player plays (see program_paths.h) named "NN_....zarnow",
// the track number then NN + 1 (the album counts from 00). 0 for any other file.
int32_t album_track_of(const char* song_path);
// The tags of a render of the loaded song (song_name: its name, or null).
// part_name: the module of a stem (its title then "SONG (PART)"), or null.
// position: the song's place in an album run (1, 2, ...), the track number of
// a song outside the album; 0 otherwise. Without tags (--no-tags) all empty.
song_tags tags_for_song(const render_request& request, const char* song_path, const char* song_name,
                        const char* part_name, int32_t position);
