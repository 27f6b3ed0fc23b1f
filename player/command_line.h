// SPDX-License-Identifier: MIT
// The player's command line, read before anything else starts.
#pragma once

enum player_command {
    PLAYER_RUN,          // play the album
    PLAYER_HELP,         // print the help and end (status 0)
    PLAYER_VERSION,      // print the version and end (status 0)
    PLAYER_USAGE_ERROR,  // an argument the player does not know: the usage line, status 2
};

struct player_options {
    bool fullscreen;  // --fullscreen: start in full screen
};

// The usage line, for --help and for a refused argument.
extern const char PLAYER_USAGE[];

// Reads argv[1] .. argv[argc - 1] in order into options; --help and
// --version end the reading, and so does an unknown argument, which is put
// into *refused.
player_command player_read_arguments(int argc, char** argv, player_options* options, const char** refused);
