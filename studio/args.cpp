// SPDX-License-Identifier: MIT
// The studio's command line and its help text. The keys part of the help is
// the key table's own (studio/keys.h), so the two never disagree.
#include "studio/args.h"

#include <cstdio>
#include <cstring>

#include "studio/keys.h"

// Reads the arguments left to right into one studio_args, where the first refused argument ends
// the reading, and prints the help text. The song and the refused argument are pointers into argv,
// not copies.
const char kStudioUsage[] = "usage: velvane-studio [--no-sound] [SONG] | --help | --version\n";

studio_args parse_studio_args(int argc, char** argv) {
    studio_args a{STUDIO_RUN, nullptr, 0, nullptr};
    bool options_done = false;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (!options_done && std::strcmp(arg, "--") == 0) {
            options_done = true;
        } else if (!options_done && std::strcmp(arg, "--help") == 0) {
            a.run = STUDIO_HELP;
        } else if (!options_done && std::strcmp(arg, "--version") == 0) {
            // Help wins over version in either order: --version changes only a plain run, while
            // --help overwrites whatever was set.
            if (a.run == STUDIO_RUN) a.run = STUDIO_VERSION;
        } else if (!options_done && std::strcmp(arg, "--no-sound") == 0) {
            a.no_sound = 1;
        } else if (!options_done && arg[0] == '-' && arg[1] != 0) {
            // A refusal drops what was read before it, so "--help --x" is a usage error. A lone
            // "-" passes this test and counts as a song, as does "-x" after "--".
            return {STUDIO_USAGE_ERROR, nullptr, 0, arg};
        } else if (a.song) {
            return {STUDIO_USAGE_ERROR, nullptr, 0, arg};  // one song at a time
        } else {
            a.song = arg;
        }
    }
    return a;
}

void print_studio_help() {
    std::fputs(kStudioUsage, stdout);
    std::fputs("\n"
               "Velvane Studio edits songs of the Velvane engine (.zarnow files): it opens,\n"
               "plays, shows and saves them, and exports them as WAV files.\n"
               "\n"
               "  SONG        the song to open (otherwise an empty song)\n"
               "  --no-sound  edit without a sound device (nothing plays)\n"
               "  --help      this text\n"
               "  --version   the version\n"
               "\n",
               stdout);
    keys_print_help(stdout);
}
