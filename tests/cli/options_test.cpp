// SPDX-License-Identifier: MIT
// The command-line parser: a table of command lines, each with what it
// means or the usage error it gets.
#include "cli/options.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Runs the command-line parser over tables of word lists and compares what comes back with
// expected text. Each row goes through parse, which puts the program name in front, hands the
// parser a fresh command_line and returns it, with the parser's status passed out separately.
// Accepted render lines are flattened to one string by render_summary, so a row states the whole
// request it expects; refused lines are compared by status, message and command. The remaining
// tests read fields of command_line directly or check the usage lines. No state is shared between
// rows, so they can be added or reordered freely.
command_line parse(std::initializer_list<const char*> words, int* status) {
    std::vector<const char*> argv = {"zarnow"};
    argv.insert(argv.end(), words.begin(), words.end());
    command_line line;
    *status = parse_command_line(static_cast<int>(argv.size()), argv.data(), &line);
    return line;
}

// A summary of what a parsed render request holds, to compare as text.
std::string render_summary(const render_request& r) {
    // The lists are joined with commas in the order the request holds them, so a row also checks
    // order: "--solo 1,3 --solo=4" has to give "solo=1,3,4", the second option adding to the
    // first. An empty list leaves nothing after its "=".
    std::string songs;
    for (const std::string& s : r.songs) songs += (songs.empty() ? "" : ",") + s;
    std::string solo;
    for (int n : r.solo) solo += (solo.empty() ? "" : ",") + std::to_string(n);
    std::string mute;
    for (int n : r.mute) mute += (mute.empty() ? "" : ",") + std::to_string(n);
    // Any kind other than the two integer ones prints as "float".
    const char* samples = r.format.samples == SAMPLES_INT16 ? "16" : r.format.samples == SAMPLES_INT24 ? "24" : "float";
    // The container appears only when the command line named one; "force" and "no-tags" appear
    // only when they depart from the default. The expected strings repeat this order and spacing
    // exactly, so a field added here changes every expected string below, and a field left out is
    // not checked by the render rows.
    return "songs=" + songs + " out=" + r.out + " stems=" + r.stems + " album=" + r.album + " solo=" + solo +
           " mute=" + mute + " rate=" + std::to_string(r.rate) + " samples=" + samples +
           (r.container_given ? (r.format.container == CONTAINER_FLAC ? " flac" : " wav") : "") +
           (r.force ? " force" : "") + (r.tags ? "" : " no-tags") + " jobs=" + std::to_string(r.jobs) +
           " title=" + r.tag_options.title + " artist=" + r.tag_options.artist + " album-title=" +
           r.tag_options.album + " track=" + std::to_string(r.tag_options.track);
}

// The initializer_list does not own its words. Brace-initializing the table in place keeps each
// backing array alive as long as the table; a list copied out of a row must not outlive it.
struct accepted_case {
    std::initializer_list<const char*> words;
    tool_command command;
    std::string render;  // the render_summary, for render lines
};

TEST(Options, RenderLinesInEveryConventionalSpelling) {
    // What a render request holds when only the two file names are given. Jobs and track are 0
    // here, a value that -j and --track both refuse, so 0 can only mean that the option was not
    // given.
    const std::string plain = "songs=s.zarnow out=o.wav stems= album= solo= mute= rate=44100 samples=16 jobs=0 "
                              "title= artist= album-title= track=0";
    // The same request with two changes, rate 48000 and force. Several rows share this string,
    // which is what proves their spellings equivalent.
    const std::string rate_force =
        "songs=s.zarnow out=o.wav stems= album= solo= mute= rate=48000 samples=16 force jobs=0 "
        "title= artist= album-title= track=0";
    // In a group of short options, one that takes a value uses up the rest of the word: "-fr48000"
    // is -f and then -r with "48000", and "-oo.wav" is -o with "o.wav".
    const accepted_case cases[] = {
        {{"render", "s.zarnow", "o.wav"}, COMMAND_RENDER, plain},
        {{"render", "s.zarnow", "-o", "o.wav"}, COMMAND_RENDER, plain},
        {{"render", "-oo.wav", "s.zarnow"}, COMMAND_RENDER, plain},
        {{"render", "--output=o.wav", "s.zarnow"}, COMMAND_RENDER, plain},
        {{"render", "s.zarnow", "--output", "o.wav"}, COMMAND_RENDER, plain},
        // Options before the command word, between and after the operands.
        {{"--rate", "48000", "render", "s.zarnow", "o.wav", "--force"}, COMMAND_RENDER, rate_force},
        {{"render", "s.zarnow", "--rate=48000", "-f", "o.wav"}, COMMAND_RENDER, rate_force},
        {{"render", "-fr48000", "s.zarnow", "o.wav"}, COMMAND_RENDER, rate_force},
        {{"render", "-f", "-r", "48000", "s.zarnow", "o.wav"}, COMMAND_RENDER, rate_force},
        // "-" is standard output; after "--" a name that starts with '-' is a file.
        {{"render", "s.zarnow", "-"}, COMMAND_RENDER,
         "songs=s.zarnow out=- stems= album= solo= mute= rate=44100 samples=16 jobs=0 title= artist= album-title= "
         "track=0"},
        {{"render", "--", "-s.zarnow", "-o.wav"}, COMMAND_RENDER,
         "songs=-s.zarnow out=-o.wav stems= album= solo= mute= rate=44100 samples=16 jobs=0 title= artist= "
         "album-title= track=0"},
        {{"render", "s.zarnow", "o.flac", "--solo", "1,3", "--solo=4", "--mute", "2", "--bits=24", "--format", "flac",
          "--no-tags", "-j2", "--title", "T", "--artist=A", "--album-title", "B", "--track", "7"},
         COMMAND_RENDER,
         "songs=s.zarnow out=o.flac stems= album= solo=1,3,4 mute=2 rate=44100 samples=24 flac no-tags jobs=2 "
         "title=T artist=A album-title=B track=7"},
        {{"render", "s.zarnow", "--stems", "dir", "--float", "-qf"}, COMMAND_RENDER,
         "songs=s.zarnow out= stems=dir album= solo= mute= rate=44100 samples=float force jobs=0 title= artist= "
         "album-title= track=0"},
        {{"render", "--album=out", "a.zarnow", "songs/", "--jobs", "3"}, COMMAND_RENDER,
         "songs=a.zarnow,songs/ out= stems= album=out solo= mute= rate=44100 samples=16 jobs=3 title= artist= "
         "album-title= track=0"},
    };
    for (const accepted_case& c : cases) {
        int status;
        command_line line = parse(c.words, &status);
        // The words joined again, only to name the failing row in the messages.
        std::string words;
        for (const char* w : c.words) words += std::string(" ") + w;
        // The parser's own error is printed too, so a row refused by mistake shows why.
        EXPECT_EQ(status, 0) << words << ": " << line.error;
        EXPECT_EQ(line.command, c.command) << words;
        EXPECT_EQ(render_summary(line.render), c.render) << words;
    }
}

TEST(Options, InfoPlayHelpVersionQuietVerbose) {
    int status;
    command_line line = parse({"info", "--json", "a.zarnow", "b.zarnow"}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(line.command, COMMAND_INFO);
    EXPECT_TRUE(line.json);
    // Operands keep the order of the command line and do not include the command word.
    EXPECT_EQ(line.operands, (std::vector<std::string>{"a.zarnow", "b.zarnow"}));

    // Assigning a whole new command_line drops what the previous parse set, so json is not carried
    // over from the info line.
    line = parse({"-qv", "play", "data", "x.zarnow"}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(line.command, COMMAND_PLAY);
    // Quiet and verbose are accepted together; the parser does not treat them as a conflict.
    EXPECT_TRUE(line.quiet && line.verbose);
    EXPECT_EQ(line.operands, (std::vector<std::string>{"data", "x.zarnow"}));

    // --help and --version need no command, and win over a missing one.
    for (auto words : {std::initializer_list<const char*>{"--help"}, {"-h"}, {"render", "--help"}}) {
        line = parse(words, &status);
        EXPECT_EQ(status, 0);
        // "render --help" names no files, yet it gives status 0: the request for help comes before
        // the check for operands.
        EXPECT_TRUE(line.help);
    }
    line = parse({"--version"}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(line.version);
}

// The command is kept even when the line is refused. It is COMMAND_NONE only where no known
// command word was found, as with "draw".
struct refused_case {
    std::initializer_list<const char*> words;
    tool_command command;  // whose usage line goes with the message
    const char* error;
};

TEST(Options, UsageErrorsSayWhatIsWrong) {
    // Messages quote the option as it was typed, "--rate" or "-r", and for "-fx" only the letter
    // at fault, "-x". The rates 7999 and 192001 lie one step outside the accepted range at either
    // end. In "--mute -1" the word after the option is its value although it starts with '-', so
    // the complaint is about the module list and not about an unknown option.
    const refused_case cases[] = {
        {{}, COMMAND_NONE, "no command given"},
        {{"draw", "x"}, COMMAND_NONE, "unknown command draw"},
        {{"render", "s.zarnow", "o.wav", "--loud"}, COMMAND_RENDER, "unknown option --loud"},
        {{"render", "-x", "s.zarnow", "o.wav"}, COMMAND_RENDER, "unknown option -x"},
        {{"render", "-fx", "s.zarnow", "o.wav"}, COMMAND_RENDER, "unknown option -x"},
        {{"render", "s.zarnow", "o.wav", "--force=yes"}, COMMAND_RENDER, "--force takes no value"},
        {{"render", "s.zarnow", "o.wav", "--rate"}, COMMAND_RENDER, "--rate needs a value"},
        {{"render", "s.zarnow", "o.wav", "-r"}, COMMAND_RENDER, "-r needs a value"},
        {{"render", "s.zarnow", "o.wav", "--rate=fast"}, COMMAND_RENDER, "bad rate 'fast' for --rate (8000 to 192000)"},
        {{"render", "s.zarnow", "o.wav", "-r7999"}, COMMAND_RENDER, "bad rate '7999' for -r (8000 to 192000)"},
        {{"render", "s.zarnow", "o.wav", "--rate", "192001"}, COMMAND_RENDER,
         "bad rate '192001' for --rate (8000 to 192000)"},
        {{"render", "s.zarnow", "o.wav", "--solo", "1,"}, COMMAND_RENDER,
         "bad module list '1,' for --solo (slot numbers separated by commas)"},
        {{"render", "s.zarnow", "o.wav", "--mute", "-1"}, COMMAND_RENDER,
         "bad module list '-1' for --mute (slot numbers separated by commas)"},
        {{"render", "s.zarnow", "o.wav", "--bits", "20"}, COMMAND_RENDER, "bad sample size '20' for --bits (16 or 24)"},
        {{"render", "s.zarnow", "o.wav", "--format", "mp3"}, COMMAND_RENDER,
         "unknown format 'mp3' for --format (wav or flac; others through a pipe: zarnow render SONG - | ffmpeg -i - OUT)"},
        {{"render", "s.zarnow", "o.wav", "-j0"}, COMMAND_RENDER, "bad number '0' for -j (1 to 256)"},
        {{"render", "s.zarnow", "o.wav", "--track", "0"}, COMMAND_RENDER,
         "bad track number '0' for --track (1 to 9999)"},
        {{"info"}, COMMAND_INFO, "info needs a song file"},
        {{"info", "s.zarnow", "--solo", "1"}, COMMAND_INFO, "--solo belongs to render, not to info"},
        {{"play", "s.zarnow", "-f"}, COMMAND_PLAY, "-f belongs to render, not to play"},
        {{"render", "s.zarnow", "--json", "o.wav"}, COMMAND_RENDER, "--json belongs to info, not to render"},
        {{"play"}, COMMAND_PLAY, "play needs a song file or a folder of songs"},
        {{"render", "s.zarnow"}, COMMAND_RENDER, "render needs a song file and an output file"},
        {{"render", "s.zarnow", "o.wav", "p.wav"}, COMMAND_RENDER, "too many arguments"},
        {{"render", "s.zarnow", "o.wav", "-o", "p.wav"}, COMMAND_RENDER, "too many arguments"},
        {{"render", "s.zarnow", "o.wav", "--float", "--bits", "24"}, COMMAND_RENDER,
         "--float and --bits choose the samples both: give one"},
        {{"render", "s.zarnow", "--stems", "d", "o.wav"}, COMMAND_RENDER,
         "render --stems DIR takes a song file and no output file"},
        {{"render", "s.zarnow", "--stems", "d", "--mute", "1"}, COMMAND_RENDER,
         "--stems renders every source solo by itself: no --solo or --mute with it"},
        {{"render", "--album", "d"}, COMMAND_RENDER, "render --album DIR needs songs or folders of songs"},
        {{"render", "--album", "d", "--stems", "e", "s.zarnow"}, COMMAND_RENDER, "--album and --stems: give one"},
        {{"render", "--album", "d", "-o", "x.wav", "s.zarnow"}, COMMAND_RENDER,
         "--album names the folder the files go to: no output file with it"},
        {{"render", "--album", "d", "--solo", "1", "s.zarnow"}, COMMAND_RENDER,
         "--solo and --mute name one song's modules: not with --album"},
        {{"render", "--album", "d", "--track", "2", "s.zarnow"}, COMMAND_RENDER,
         "--title and --track name one song: not with --album"},
    };
    for (const refused_case& c : cases) {
        int status;
        command_line line = parse(c.words, &status);
        std::string words;
        for (const char* w : c.words) words += std::string(" ") + w;
        // Exactly 1 is expected, not just any nonzero status.
        EXPECT_EQ(status, 1) << words;
        EXPECT_EQ(line.error, c.error) << words;
        EXPECT_EQ(line.command, c.command) << words;
    }
}

TEST(Options, UsageLinesAreOneLineEach) {
    // COMMAND_NONE is in the list because errors without a known command need a usage line too.
    for (tool_command c : {COMMAND_NONE, COMMAND_INFO, COMMAND_RENDER, COMMAND_PLAY}) {
        std::string usage = usage_line(c);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test; any other text gives npos.
        EXPECT_EQ(usage.rfind("usage: zarnow ", 0), 0u) << usage;
        // Not even a final newline is allowed, so whoever prints the line has to end it.
        EXPECT_EQ(usage.find('\n'), std::string::npos) << usage;
    }
    // The std::string makes this a comparison of text; two plain character pointers would be
    // compared by address.
    EXPECT_EQ(std::string(usage_line(COMMAND_INFO)), "usage: zarnow info [--json] SONG...");
}

}  // namespace
