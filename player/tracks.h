// SPDX-License-Identifier: MIT
// The album's track table: song file and display title of each track.
#pragma once

struct track_row {
    const char* file;   // song file of the album (player_data_file), or null past the last row
    const char* title;  // drawn with the player font: A-Z, 0-9, space and ! # $ % ' , - . / :
};

extern const track_row track_table[];
// Number of rows: the files counted up to the first empty entry.
int track_count();
