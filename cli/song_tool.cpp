// zarnow, the song tool: the song engine from the command line. `info` describes a song,
// `render` writes it to a WAV file (or standard output, or a folder of stems) without any
// sound device, `play` plays it once through the sound stream configured by config.ini.
// This file reads the command line; each command lives in its own file.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/dprint.h"
#include "cli/render.h"
#include "cli/tool.h"

namespace {

const char kUsage[] =
    "usage: zarnow info SONG\n"
    "       zarnow render SONG OUT.wav [--solo N[,N...]] [--mute N[,N...]]\n"
    "                                  [--float] [--rate HZ] [--force]\n"
    "       zarnow render SONG - [--solo N[,N...]] [--mute N[,N...]]\n"
    "                            [--float] [--rate HZ]\n"
    "       zarnow render SONG --stems DIR [--float] [--rate HZ] [--force]\n"
    "       zarnow play SONG\n"
    "       zarnow --help\n"
    "\n"
    "info    prints the song's name, bpm, speed, patterns, lines, frames, duration\n"
    "        and modules, one 'key: value' per line, then one line per module:\n"
    "        module N: TYPE \"NAME\" links A,B,...\n"
    "render  renders one pass of the song into a WAV file (16-bit stereo PCM, or\n"
    "        32-bit float with --float) at 44100 Hz or the rate given by --rate\n"
    "        (8000 to 192000). A song longer than a WAV file holds is refused.\n"
    "        An existing file is kept unless --force is given; a render that fails\n"
    "        or is interrupted leaves no file under the output name: the file is\n"
    "        written under a hidden name beside it and renamed when complete,\n"
    "        never over a file that appeared meanwhile (unless --force). A replaced\n"
    "        file keeps its permissions. A character device or a named pipe is\n"
    "        written to directly; the song file itself is never overwritten.\n"
    "        With - as the output the WAV goes to standard output (a pipe or a\n"
    "        file, not a terminal), without a progress bar, for other programs:\n"
    "            zarnow render SONG - | ffmpeg -i - out.flac\n"
    "        a reader that closes the pipe early ends the render with an error.\n"
    "  --solo N[,N...]\n"
    "        only the modules in these slots (the numbers 'info' shows) sound:\n"
    "        while any module is solo, every sound source that is not solo is\n"
    "        silenced. Effects are not silenced, so a solo source is heard\n"
    "        through every effect after it; to hear an effect, solo its sources.\n"
    "  --mute N[,N...]\n"
    "        silences these modules' outputs; a muted effect also silences what\n"
    "        reaches the output only through it.\n"
    "  --stems DIR\n"
    "        writes DIR/mix.wav, the whole song, and for every sound source\n"
    "        module DIR/NNN_NAME.wav with that source solo (NNN: its slot in three\n"
    "        digits; NAME: its name, every character other than A-Z a-z 0-9 . _ -\n"
    "        replaced by '_'). The song's own solo marks apply to the mix only;\n"
    "        a source the song keeps muted is heard in its stem all the same.\n"
    "        Effect chains are not split: in its stem a source goes through every\n"
    "        effect after it, shared ones too, which then hear that source alone.\n"
    "        So the stems add up to the mix where no effect is shared, and through\n"
    "        a shared effect only as far as it is linear (a Distortion is not).\n"
    "        A source heard only through another source (a Generator's modulation\n"
    "        input) is silent in its own stem and missing from the other's stem.\n"
    "        The files are renamed into place only when every one is complete.\n"
    "play    plays the song once through the sound device named by 'audiodevice'\n"
    "        in the player's config.ini (rate from 'frequency', or the device's own\n"
    "        when it lacks that one); Ctrl-C stops. A rate outside 8000 to 192000\n"
    "        is refused; a device that fails during playback ends it with the\n"
    "        device's message.\n"
    "\n"
    "The exit status is 0 on success and 1 on any error.\n";

int usage_error(const std::string& message) {
    std::fprintf(stderr, "zarnow: %s\n%s", message.c_str(), kUsage);
    return 1;
}

// Reads "N[,N...]" of slot numbers into slots; false when the text is not one.
bool parse_slots(const std::string& text, std::vector<int>* slots) {
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (item.empty() || item.size() > 9 || item.find_first_not_of("0123456789") != std::string::npos) return false;
        slots->push_back(std::atoi(item.c_str()));
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    dprint_set_file(nullptr);  // a command-line tool leaves no log file behind
    const char* positional[3] = {};
    int count = 0;
    render_request request;
    bool render_options = false;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        bool takes_value = arg == "--rate" || arg == "--solo" || arg == "--mute" || arg == "--stems";
        if (takes_value && i + 1 >= argc) return usage_error(arg + " needs a value");
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--float") {
            request.float_output = true;
        } else if (arg == "--force") {
            request.force = true;
        } else if (arg == "--rate") {
            char* end = nullptr;
            long value = std::strtol(argv[++i], &end, 10);
            if (!end || *end || value < kMinRate || value > kMaxRate)
                return usage_error(std::string("bad rate '") + argv[i] + "' (8000 to 192000)");
            request.rate = static_cast<int32_t>(value);
        } else if (arg == "--solo" || arg == "--mute") {
            if (!parse_slots(argv[++i], arg == "--solo" ? &request.solo : &request.mute))
                return usage_error("bad module list '" + std::string(argv[i]) + "' for " + arg +
                                   " (slot numbers separated by commas)");
        } else if (arg == "--stems") {
            request.stems = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usage_error("unknown option " + arg);
        } else if (count < 3) {
            positional[count++] = argv[i];
            continue;
        } else {
            return usage_error("too many arguments");
        }
        render_options = true;  // every option but --help belongs to render
    }
    if (count == 0) return usage_error("no command given");
    std::string command = positional[0];
    if (command == "info" || command == "play") {
        if (count != 2) return usage_error(command + " needs one song file");
        if (render_options) return usage_error("--float, --rate, --force, --solo, --mute and --stems belong to render");
        return command == "info" ? command_info(positional[1]) : command_play(positional[1]);
    }
    if (command != "render") return usage_error("unknown command " + command);
    request.song = positional[1];
    if (request.stems) {
        if (count != 2) return usage_error("render --stems DIR takes a song file and no output file");
        if (!request.solo.empty() || !request.mute.empty())
            return usage_error("--stems renders every source solo by itself: no --solo or --mute with it");
        return command_stems(request);
    }
    if (count != 3) return usage_error("render needs a song file and an output file");
    request.out = positional[2];
    return command_render(request);
}
