// SPDX-License-Identifier: MIT
// The player's options: --fullscreen, --help (also -h) and --version.
#include "player/command_line.h"

#include <cstring>

// Turns argv into one of the outcomes the caller switches on: options pile up as the list is read,
// while the first help, version or unknown argument settles the result at once.
const char PLAYER_USAGE[] = "usage: velmora [--fullscreen] [--help] [--version]";

player_command player_read_arguments(int argc, char** argv, player_options* options, const char** refused) {
    *options = player_options{};
    *refused = nullptr;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) return PLAYER_HELP;
        if (std::strcmp(arg, "--version") == 0) return PLAYER_VERSION;
        if (std::strcmp(arg, "--fullscreen") == 0) {
            // Reading goes on: --fullscreen --help still gives PLAYER_HELP, with fullscreen
            // already true.
            options->fullscreen = true;
            continue;
        }
        *refused = arg;
        return PLAYER_USAGE_ERROR;
    }
    return PLAYER_RUN;
}
