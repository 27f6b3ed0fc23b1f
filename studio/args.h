// SPDX-License-Identifier: MIT
// The studio's command line: an optional song to open, --no-sound, --help
// and --version. Anything else is refused with a one-line usage.
#pragma once

enum studio_run { STUDIO_RUN, STUDIO_HELP, STUDIO_VERSION, STUDIO_USAGE_ERROR };

struct studio_args {
    studio_run run;
    const char* song;  // the song to open, or null
    int no_sound;      // edit without opening a sound device
    const char* problem;  // for STUDIO_USAGE_ERROR: the argument refused (a static text or an argv entry)
};

studio_args parse_studio_args(int argc, char** argv);

extern const char kStudioUsage[];  // one line, ending in a newline
// Prints --help (usage, options, keys from the key table) to standard output.
void print_studio_help();
