// SPDX-License-Identifier: MIT
// The song tool's command line: which command, its operands and its options.
// One table lists every option with its short form and the commands it
// belongs to. Parsing keeps the usual conventions: --name VALUE or
// --name=VALUE; short options alone or grouped (-fq), a short option's value
// joined or next (-r48000, -r 48000); "--" ends the options; "-" alone is an
// operand (standard output); options may stand anywhere among the operands.
#pragma once
#include <string>
#include <vector>

#include "cli/render.h"

enum tool_command { COMMAND_NONE, COMMAND_INFO, COMMAND_RENDER, COMMAND_PLAY };

struct command_line {
    tool_command command = COMMAND_NONE;
    bool help = false, version = false;
    std::vector<std::string> operands;  // what follows the command word
    render_request render;              // render's options, with the operands placed
    bool json = false;                  // info --json
    bool quiet = false, verbose = false;
    std::string error;  // a usage error, or empty
};

// Reads argv into line; 0, or 1 with line->error set (line->command names
// the command when it was known, for its usage line).
int parse_command_line(int argc, const char* const* argv, command_line* line);
// The one-line usage of a command (of the tool for COMMAND_NONE).
const char* usage_line(tool_command command);
