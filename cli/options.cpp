// SPDX-License-Identifier: MIT
// The command-line parser: the option table, reading one argument after
// another, then the checks of what each command takes.
#include "cli/options.h"

#include <cstdlib>
#include <cstring>

#include "cli/tool.h"

namespace {

// Turns argv into a filled command_line in two stages. read_arguments walks the arguments once,
// looks each option up in kOptions and has apply store its value straight away, while other
// arguments collect as operands. An option may stand before the command word, so whether it
// belongs to that command is judged only afterwards: parse_state keeps a list of the options
// given, and check_command goes through it once the word is known. Problems travel as strings,
// empty for success, and the first one ends the parse.
enum option_id {
    OPT_HELP, OPT_VERSION, OPT_QUIET, OPT_VERBOSE, OPT_JSON,
    OPT_OUTPUT, OPT_FORCE, OPT_RATE, OPT_FLOAT, OPT_BITS, OPT_FORMAT, OPT_SOLO, OPT_MUTE,
    OPT_STEMS, OPT_ALBUM, OPT_JOBS, OPT_TITLE, OPT_ARTIST, OPT_ALBUM_TITLE, OPT_TRACK, OPT_NO_TAGS,
};

// The commands an option belongs to, one bit each.
constexpr unsigned kInfo = 1, kRender = 2, kPlay = 4, kAny = kInfo | kRender | kPlay;

// One row of the table. takes_value decides whether the parser consumes more text for the option,
// and commands is a mask that check_command tests.
struct option_spec {
    option_id id;
    const char* name;   // the long form, without "--"
    char short_name;    // 0: none
    bool takes_value;
    unsigned commands;
};

// A new option needs an id, a row here and a case in apply. The lookups return the first match, so
// a name or short letter used twice would hide the later row.
constexpr option_spec kOptions[] = {
    {OPT_HELP, "help", 'h', false, kAny},
    {OPT_VERSION, "version", 0, false, kAny},
    {OPT_QUIET, "quiet", 'q', false, kAny},
    {OPT_VERBOSE, "verbose", 'v', false, kAny},
    {OPT_JSON, "json", 0, false, kInfo},
    {OPT_OUTPUT, "output", 'o', true, kRender},
    {OPT_FORCE, "force", 'f', false, kRender},
    {OPT_RATE, "rate", 'r', true, kRender},
    {OPT_FLOAT, "float", 0, false, kRender},
    {OPT_BITS, "bits", 0, true, kRender},
    {OPT_FORMAT, "format", 0, true, kRender},
    {OPT_SOLO, "solo", 0, true, kRender},
    {OPT_MUTE, "mute", 0, true, kRender},
    {OPT_STEMS, "stems", 0, true, kRender},
    {OPT_ALBUM, "album", 0, true, kRender},
    {OPT_JOBS, "jobs", 'j', true, kRender},
    {OPT_TITLE, "title", 0, true, kRender},
    {OPT_ARTIST, "artist", 0, true, kRender},
    {OPT_ALBUM_TITLE, "album-title", 0, true, kRender},
    {OPT_TRACK, "track", 0, true, kRender},
    {OPT_NO_TAGS, "no-tags", 0, false, kRender},
};

// The most parts rendered at once that --jobs takes.
constexpr long kMaxJobs = 256;
// The highest track number a tag takes.
constexpr long kMaxTrack = 9999;

// Only the full name matches: "verb" does not find "verbose". The pointer leads into the constant
// table, so it stays valid and nobody frees it.
const option_spec* find_long(const std::string& name) {
    for (const option_spec& o : kOptions)
        if (name == o.name) return &o;
    return nullptr;
}

const option_spec* find_short(char c) {
    for (const option_spec& o : kOptions)
        if (o.short_name && o.short_name == c) return &o;
    return nullptr;
}

// A whole decimal number from low to high; false for anything else.
bool read_number(const std::string& text, long low, long high, long* value) {
    // Nine digits are at most 999999999, which fits a 32-bit long and an int, so neither strtol
    // nor the callers' casts can overflow. Signs and spaces are refused; leading zeros stay
    // decimal, so "010" is 10.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    *value = std::strtol(text.c_str(), nullptr, 10);
    // The value is stored even when it is out of range, so callers may use it only after true.
    return *value >= low && *value <= high;
}

// Reads "N[,N...]" of slot numbers into slots; false when the text is not one.
bool read_slots(const std::string& text, std::vector<int>* slots) {
    size_t start = 0;
    // For "3,10" the first round reads "3" and moves start to 2; the second finds no comma, reads
    // "10" and ends. Empty pieces, as in "1,,2" or "1,", fail because read_number refuses empty
    // text.
    for (;;) {
        size_t comma = text.find(',', start);
        long slot;
        if (!read_number(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start), 0,
                         999999999, &slot))
            return false;
        // Numbers are appended as they are read: a repeated --solo adds to the earlier list, and a
        // bad list leaves its leading numbers behind.
        slots->push_back(static_cast<int>(slot));
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

struct given_option {
    std::string spelled;  // as written: "--solo", "-f"
    unsigned commands;
};

// What must outlive a single option during the parse. The line belongs to the caller and is filled
// in place.
struct parse_state {
    command_line* line;
    std::vector<given_option> given;
    // Both options write the same samples field, so these flags are the only trace that both were
    // given.
    bool bits_given = false, float_given = false;
};

// Applies one option (spelled as written, for messages); an empty string or
// the usage error.
std::string apply(parse_state* s, const option_spec& o, const std::string& spelled, const std::string& value) {
    command_line* line = s->line;
    render_request& r = line->render;
    // Every option is recorded, even one that sets nothing command-specific, so that check_command
    // can name it as the user spelled it.
    s->given.push_back({spelled, o.commands});
    long number;
    switch (o.id) {
    case OPT_HELP: line->help = true; break;
    case OPT_VERSION: line->version = true; break;
    case OPT_QUIET: line->quiet = true; break;
    case OPT_VERBOSE: line->verbose = true; break;
    case OPT_JSON: line->json = true; break;
    case OPT_OUTPUT: r.out = value; break;
    case OPT_FORCE: r.force = true; break;
    case OPT_RATE:
        // The range in the message is fixed text, so a change to kMinRate or kMaxRate must be made
        // there too.
        if (!read_number(value, kMinRate, kMaxRate, &number))
            return "bad rate '" + value + "' for " + spelled + " (8000 to 192000)";
        r.rate = static_cast<int32_t>(number);
        break;
    case OPT_FLOAT:
        s->float_given = true;
        r.format.samples = SAMPLES_FLOAT32;
        break;
    case OPT_BITS:
        if (value != "16" && value != "24") return "bad sample size '" + value + "' for " + spelled + " (16 or 24)";
        s->bits_given = true;
        r.format.samples = value == "16" ? SAMPLES_INT16 : SAMPLES_INT24;
        break;
    case OPT_FORMAT:
        if (value == "wav") r.format.container = CONTAINER_WAV;
        else if (value == "flac") r.format.container = CONTAINER_FLAC;
        else return "unknown format '" + value + "' for " + spelled + " (wav or flac; others through a pipe: zarnow render SONG - | ffmpeg -i - OUT)";
        // The container field holds a value either way, so it cannot show by itself that one was
        // asked for.
        r.container_given = true;
        break;
    case OPT_SOLO:
    case OPT_MUTE:
        if (!read_slots(value, o.id == OPT_SOLO ? &r.solo : &r.mute))
            return "bad module list '" + value + "' for " + spelled + " (slot numbers separated by commas)";
        break;
    case OPT_STEMS: r.stems = value; break;
    case OPT_ALBUM: r.album = value; break;
    case OPT_JOBS:
        if (!read_number(value, 1, kMaxJobs, &number))
            return "bad number '" + value + "' for " + spelled + " (1 to " + std::to_string(kMaxJobs) + ")";
        r.jobs = static_cast<int>(number);
        break;
    case OPT_TITLE: r.tag_options.title = value; break;
    case OPT_ARTIST: r.tag_options.artist = value; break;
    case OPT_ALBUM_TITLE: r.tag_options.album = value; break;
    case OPT_TRACK:
        // The lowest track is 1, which leaves 0 free to mean that no track was given; check_render
        // relies on that.
        if (!read_number(value, 1, kMaxTrack, &number))
            return "bad track number '" + value + "' for " + spelled + " (1 to " + std::to_string(kMaxTrack) + ")";
        r.tag_options.track = static_cast<int32_t>(number);
        break;
    case OPT_NO_TAGS: r.tags = false; break;
    }
    return "";
}

// Reads the arguments into options and operands; an empty string or the
// usage error.
std::string read_arguments(parse_state* s, int argc, const char* const* argv) {
    std::vector<std::string>& operands = s->line->operands;
    bool options_ended = false;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        // The length test makes "-" and an empty argument operands, and guarantees that arg[1]
        // exists below.
        if (options_ended || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        // Only the first "--" is dropped; a second one reaches the test above and becomes an
        // operand.
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        if (arg[1] == '-') {
            // The first equals sign splits, so "--title=a=b" gives the value "a=b". Without one,
            // substr takes the whole argument.
            size_t equals = arg.find('=');
            std::string spelled = arg.substr(0, equals);
            const option_spec* o = find_long(spelled.substr(2));
            if (!o) return "unknown option " + spelled;
            std::string value;
            if (equals != std::string::npos) {
                if (!o->takes_value) return spelled + " takes no value";
                value = arg.substr(equals + 1);
            } else if (o->takes_value) {
                if (i + 1 >= argc) return spelled + " needs a value";
                // The next argument is taken whatever it looks like, so "--output -" works and
                // "--output --force" names a file "--force". Advancing i keeps the loop from
                // reading it again.
                value = argv[++i];
            }
            std::string problem = apply(s, *o, spelled, value);
            if (!problem.empty()) return problem;
            continue;
        }
        // A group of short options; one that takes a value ends the group,
        // taking the rest of it or the next argument.
        for (size_t k = 1; k < arg.size(); k++) {
            std::string spelled = std::string("-") + arg[k];
            const option_spec* o = find_short(arg[k]);
            if (!o) return "unknown option " + spelled;
            std::string value;
            if (o->takes_value) {
                // In "-fr48000", f is applied first, then r takes "48000". An equals sign is not
                // special here: "-r=48000" passes "=48000", which is refused as a rate.
                if (k + 1 < arg.size()) value = arg.substr(k + 1);
                else if (i + 1 < argc) value = argv[++i];
                else return spelled + " needs a value";
                // Ends the group after this option is applied, so the letters of the value are not
                // read as options.
                k = arg.size();
            }
            std::string problem = apply(s, *o, spelled, value);
            if (!problem.empty()) return problem;
        }
    }
    return "";
}

// The checks of one command's operands and options; an empty string or the
// usage error.
std::string check_render(parse_state* s) {
    command_line* line = s->line;
    render_request& r = line->render;
    if (s->float_given && s->bits_given) return "--float and --bits choose the samples both: give one";
    // Artist and album title can hold for many songs, so only these two tags are barred from an
    // album.
    bool one_song = !r.tag_options.title.empty() || r.tag_options.track;
    if (!r.album.empty()) {
        if (!r.stems.empty()) return "--album and --stems: give one";
        if (!r.out.empty()) return "--album names the folder the files go to: no output file with it";
        if (!r.solo.empty() || !r.mute.empty()) return "--solo and --mute name one song's modules: not with --album";
        if (one_song) return "--title and --track name one song: not with --album";
        if (line->operands.empty()) return "render --album DIR needs songs or folders of songs";
        r.songs = line->operands;
        return "";
    }
    if (!r.stems.empty()) {
        if (!r.out.empty() || line->operands.size() != 1)
            return "render --stems DIR takes a song file and no output file";
        if (!r.solo.empty() || !r.mute.empty())
            return "--stems renders every source solo by itself: no --solo or --mute with it";
        r.songs = line->operands;
        return "";
    }
    // Without --output the second operand is the output file: "SONG OUT" needs two, "-o OUT SONG"
    // one. Past the two checks the count is exact, so the indexing below is in range.
    size_t wanted = r.out.empty() ? 2 : 1;
    if (line->operands.size() > wanted) return "too many arguments";
    if (line->operands.size() < wanted) return "render needs a song file and an output file";
    r.songs = {line->operands[0]};
    if (r.out.empty()) r.out = line->operands[1];
    return "";
}

// The command words, in the order of the option table's command bits.
constexpr const char* kCommandNames[] = {"info", "render", "play"};
// Parallel to kCommandNames: index b stands for the mask 1 << b, so render is index 1 and mask 2,
// which is kRender. A new command must keep names, values, masks and the loops' bound of 3 in
// step.
constexpr tool_command kCommands[] = {COMMAND_INFO, COMMAND_RENDER, COMMAND_PLAY};

// The command bit of a command word, -1 for another word.
int command_bit(const std::string& word) {
    for (int b = 0; b < 3; b++)
        if (word == kCommandNames[b]) return b;
    return -1;
}

std::string check_command(parse_state* s) {
    command_line* line = s->line;
    if (line->operands.empty()) return "no command given";
    // A copy, because the erase that follows shifts the operands and the word is still needed for
    // messages.
    std::string word = line->operands.front();
    line->operands.erase(line->operands.begin());
    int bit = command_bit(word);
    if (bit < 0) return "unknown command " + word;
    line->command = kCommands[bit];
    for (const given_option& g : s->given) {
        // The first option outside the command ends the check: "info --force" answers "--force
        // belongs to render, not to info".
        if (g.commands & (1u << bit)) continue;
        std::string owners;
        for (int b = 0; b < 3; b++)
            if (g.commands & (1u << b)) owners += std::string(owners.empty() ? "" : " and ") + kCommandNames[b];
        return g.spelled + " belongs to " + owners + ", not to " + word;
    }
    switch (line->command) {
    case COMMAND_INFO:
        if (line->operands.empty()) return "info needs a song file";
        return "";
    case COMMAND_PLAY:
        if (line->operands.empty()) return "play needs a song file or a folder of songs";
        return "";
    case COMMAND_RENDER: return check_render(s);
    // Cannot be reached, since kCommands has no such entry; it makes the switch name every
    // command.
    case COMMAND_NONE: break;
    }
    return "";
}

}  // namespace

int parse_command_line(int argc, const char* const* argv, command_line* line) {
    parse_state s;
    s.line = line;
    line->error = read_arguments(&s, argc, argv);
    // The command word is still the first operand here, as only check_command removes it. "render
    // --rate x" therefore gets render's usage, while "--rate x render" stops before the word is
    // read and keeps COMMAND_NONE.
    if (!line->error.empty()) {
        // The command's usage line goes with the message when its word came first.
        int bit = line->operands.empty() ? -1 : command_bit(line->operands.front());
        if (bit >= 0) line->command = kCommands[bit];
    } else if (!line->help && !line->version) {
        // Skipped for help and version, so "--help" alone is no error although no command is
        // given. An unknown option beside it still is, because reading comes first.
        line->error = check_command(&s);
    }
    return line->error.empty() ? 0 : 1;
}

const char* usage_line(tool_command command) {
    switch (command) {
    case COMMAND_INFO: return "usage: zarnow info [--json] SONG...";
    case COMMAND_RENDER:
        return "usage: zarnow render [OPTION]... SONG OUT | --stems DIR SONG | --album DIR SONG|FOLDER...";
    case COMMAND_PLAY: return "usage: zarnow play [OPTION]... SONG|FOLDER...";
    case COMMAND_NONE: break;
    }
    return "usage: zarnow info|render|play [OPTION]... SONG...";
}
