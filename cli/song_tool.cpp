// SPDX-License-Identifier: MIT
// zarnow, the song tool: the song engine from the command line. `info` describes songs,
// `render` writes a song to a WAV or FLAC file (or standard output, or a folder of stems,
// or many songs into an album folder) without any sound device, `play` plays songs once
// through the sound stream configured by config.ini. This file reads the command line
// (options.h) and starts the command; each command lives in its own file.
#include <cstdio>
#include <string>
#include <unistd.h>

#include "base/dprint.h"
#include "base/version.h"
#include "cli/options.h"
#include "cli/render.h"
#include "cli/tool.h"

namespace {

// Adjacent literals join into one string, so each line carries its own newline. The numbers are
// plain text and follow nothing by themselves: 44100 repeats the default of render_request::rate,
// and the rate bounds and option names must be changed here by hand when the code changes.
const char kHelp[] =
    "usage: zarnow info [--json] SONG...\n"
    "       zarnow render [OPTION]... SONG OUT\n"
    "       zarnow render [OPTION]... SONG --stems DIR\n"
    "       zarnow render [OPTION]... --album DIR SONG|FOLDER...\n"
    "       zarnow play [OPTION]... SONG|FOLDER...\n"
    "       zarnow --help | --version\n"
    "\n"
    "info    prints each song's name, bpm, speed, patterns, lines, frames, duration\n"
    "        and modules, one 'key: value' per line, then one line per module:\n"
    "        module N: TYPE \"NAME\" links A,B,... With several songs each block\n"
    "        starts with 'file: PATH'. Control bytes in names show as \\xNN.\n"
    "  --json  one JSON object per song and line, of the same fields.\n"
    "render  renders one pass of the song. OUT ending in .wav is a WAV file, in\n"
    "        .flac a FLAC file; other extensions are refused (use a pipe). An\n"
    "        existing file is kept unless --force is given; a render that fails or\n"
    "        is interrupted leaves no file under the output name (it is written\n"
    "        under a hidden name beside it and renamed when complete, never over a\n"
    "        file that appeared meanwhile). A replaced file keeps its permissions.\n"
    "        A character device or a named pipe is written to directly, never a\n"
    "        terminal; the song file itself is never overwritten. With - as OUT the\n"
    "        sound goes to standard output, for other programs:\n"
    "            zarnow render SONG - | ffmpeg -i - out.ogg\n"
    "  -o, --output OUT     the output, in place of the second operand\n"
    "  -f, --force          replace existing files\n"
    "  -r, --rate HZ        the sample rate, 8000 to 192000 (44100)\n"
    "  --format wav|flac    the kind of file, whatever its name (for - and devices)\n"
    "  --bits 16|24         integer samples of 16 (the default) or 24 bits\n"
    "  --float              32-bit float samples (WAV only)\n"
    "  --title T, --artist A, --album-title B, --track N\n"
    "                       tags; the title is the song's name unless given, and the\n"
    "                       album's songs carry its artist, album and track number\n"
    "  --no-tags            no tags (a plain 44-byte WAV header)\n"
    "  --solo N[,N...]      only these module slots (see info) sound: every sound\n"
    "                       source that is not solo is silenced; effects are not, so\n"
    "                       a solo source is heard through the effects after it\n"
    "  --mute N[,N...]      silences these modules' outputs; a muted effect also\n"
    "                       silences what reaches the output only through it\n"
    "  --stems DIR          writes DIR/mix.wav, the whole song, and for every sound\n"
    "                       source DIR/NNN_NAME.wav with that source solo (NNN: its\n"
    "                       slot in three digits; NAME: its name, every character\n"
    "                       but A-Z a-z 0-9 . _ - replaced by '_'); DIR is made when\n"
    "                       its parent exists. In its stem a source goes through\n"
    "                       every effect after it, shared ones too, so the stems add\n"
    "                       up to the mix only as far as shared effects are linear.\n"
    "  --album DIR          renders every SONG (a FOLDER: its songs by name) into\n"
    "                       DIR, each named after its song file (NAME.wav, or .flac\n"
    "                       with --format flac); DIR is made when its parent exists.\n"
    "                       Songs outside the album are numbered in the order given.\n"
    "  -j, --jobs N         parts rendered at once for --stems and --album (one per\n"
    "                       core); each file is byte for byte its single render, and\n"
    "                       the files are renamed into place only when all are done\n"
    "play    plays the songs once each, in order (a FOLDER: its songs by name),\n"
    "        through the sound device named by 'audiodevice' in the player's\n"
    "        config.ini (rate from 'frequency', or the device's own when it lacks\n"
    "        that one); Ctrl-C stops, also while the device stalls. A song that\n"
    "        cannot be loaded is skipped; a device that fails ends it with its\n"
    "        message.\n"
    "\n"
    "  -q, --quiet    no progress bar, status line or report; errors still show\n"
    "  -v, --verbose  the engine's own messages on standard error\n"
    "  --             ends the options: what follows are file names\n"
    "\n"
    "The exit status is 0 on success and 1 on any error; a command stopped by\n"
    "SIGINT, SIGTERM or SIGHUP removes its unfinished files and dies by it.\n";

int usage_error(const command_line& line) {
    std::fprintf(stderr, "zarnow: %s\n%s\nTry 'zarnow --help' for more information.\n", line.error.c_str(),
                 usage_line(line.command));
    return 1;
}

// Needs a line that parsed without error. Help and version return first, before signals are caught
// or the engine's messages are redirected; then the settings shared by the commands are put in
// place and one command runs, whose result goes back to main unchanged.
int run(const command_line& line) {
    // Tested before version, so a line that asks for both prints only the help. fputs takes no
    // format, so a percent sign in the text needs no doubling.
    if (line.help) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (line.version) {
        std::printf("zarnow (Velvane Engine) %s\nCopyright (c) 2027 the Velvane developers; MIT License.\n",
                    kVelvaneVersion);
        return 0;
    }
    // Set before the command starts, because the commands read it from g_tool as they go: play for
    // its status line, render for its progress bar and its closing report.
    g_tool.quiet = line.quiet;
    if (line.verbose) {
        // The engine's messages, kept out of any file and of standard output,
        // which may carry the sound.
        dprint_set_file("");
        dprint_set_console(stderr);
    }
    // Comes before the dispatch, so that a signal that arrives while a song is still loading finds
    // the handling in place. The commands look at g_tool.interrupted and clean up on their way
    // out; command_render, for one, discards its output and returns 1.
    catch_stop_signals(line.command == COMMAND_PLAY);
    // Refers into the command_line that main owns, which outlives the command. command_stems keeps
    // a pointer to this request for its parts, so the object must last until the command returns.
    const render_request& request = line.render;
    switch (line.command) {
    case COMMAND_INFO: return command_info(line.operands, line.json);
    case COMMAND_PLAY: return command_play(line.operands);
    case COMMAND_RENDER:
        // An empty string means that the option was not given. Album is tested before stems and
        // wins if both are set; only a request with neither reaches command_render, which writes
        // to request.out.
        if (!request.album.empty()) return command_album(request);
        if (!request.stems.empty()) return command_stems(request);
        return command_render(request);
    // Leads to the 1 below without a message. With no default in the switch, a compiler that
    // checks enumerations can point out a command that has no case here.
    case COMMAND_NONE: break;
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    dprint_set_file(nullptr);  // a command-line tool leaves no log file behind
    command_line line;
    int status = parse_command_line(argc, argv, &line) ? usage_error(line) : run(line);
    // Must follow run, so that the command has already dealt with its unfinished files. After a
    // stop the process ends here by the signal, and its caller can tell that from the plain 1 of a
    // failure; otherwise status is returned.
    die_if_stopped();
    return status;
}
