// SPDX-License-Identifier: MIT
// The player's command line: every argument read in order, --help and
// --version ending the reading, an unknown argument refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/command_line.h"

TEST(CommandLine, ArgumentsInOrder) {
    struct {
        std::vector<const char*> args;  // after the program's name
        player_command command;
        bool fullscreen;
        const char* refused;  // the argument refused, or null
    } cases[] = {
        {{}, PLAYER_RUN, false, nullptr},
        {{"--fullscreen"}, PLAYER_RUN, true, nullptr},
        {{"--fullscreen", "--fullscreen"}, PLAYER_RUN, true, nullptr},
        {{"--help"}, PLAYER_HELP, false, nullptr},
        {{"-h"}, PLAYER_HELP, false, nullptr},
        {{"--version"}, PLAYER_VERSION, false, nullptr},
        {{"--fullscreen", "--version"}, PLAYER_VERSION, true, nullptr},
        // The first of them decides; nothing after it is looked at.
        {{"--help", "--bogus"}, PLAYER_HELP, false, nullptr},
        {{"--bogus", "--help"}, PLAYER_USAGE_ERROR, false, "--bogus"},
        {{"--fullscreen", "song.zarnow"}, PLAYER_USAGE_ERROR, true, "song.zarnow"},
        // No abbreviations, no other spellings, no empty argument.
        {{"--full"}, PLAYER_USAGE_ERROR, false, "--full"},
        {{"--Help"}, PLAYER_USAGE_ERROR, false, "--Help"},
        {{"-v"}, PLAYER_USAGE_ERROR, false, "-v"},
        {{""}, PLAYER_USAGE_ERROR, false, ""},
        {{"--"}, PLAYER_USAGE_ERROR, false, "--"},
    };
    for (const auto& c : cases) {
        std::vector<char*> argv = {const_cast<char*>("velmora")};
        std::string shown;
        for (const char* a : c.args) {
            argv.push_back(const_cast<char*>(a));
            shown += std::string(" ") + a;
        }
        SCOPED_TRACE("velmora" + shown);
        player_options options{};
        const char* refused = "not set";
        EXPECT_EQ(player_read_arguments(static_cast<int>(argv.size()), argv.data(), &options, &refused), c.command);
        EXPECT_EQ(options.fullscreen, c.fullscreen);
        if (c.refused) EXPECT_STREQ(refused, c.refused);
        else EXPECT_EQ(refused, nullptr);
    }
    EXPECT_STREQ(PLAYER_USAGE, "usage: velmora [--fullscreen] [--help] [--version]");
}
