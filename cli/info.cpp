// SPDX-License-Identifier: MIT
// `zarnow info`: each song's name, tempo, size and duration, one "key: value"
// per line, then one line per module with its type, name and links; with
// several songs each block starts with "file: PATH" and a blank line
// separates them. With --json, one JSON object per song and line, of the
// same fields. Names from the song are shown escaped (names.h).
#include <cstdio>
#include <string>
#include <vector>

#include "cli/names.h"
#include "cli/tool.h"
#include "modnet/types.h"

namespace {

// The name is borrowed from the loaded song's module, not copied, so a line must be used before
// close_engine.
struct module_line {
    int slot;
    const char* type;
    const char* name;
    std::vector<int32_t> links;
};

// The song's name is borrowed from the engine as well, while duration and the module lines are
// copies of their own.
struct song_facts {
    const char* name;
    int bpm, speed, patterns, lines, modules;
    int32_t frames;
    std::string duration;
    std::vector<module_line> module_lines;
};

// Reads the engine that load_song filled, so it may be called only after a load that succeeded.
song_facts facts_of_loaded_song() {
    zarnow_engine* e = &g_tool.engine;
    modnet_net* net = e->net;
    // The braces set the counters to zero, which the counting of patterns below relies on.
    song_facts f{};
    f.name = e->name ? e->name : "";
    f.bpm = e->bpm;
    f.speed = e->speed;
    // Pattern slots can be empty, so only those that hold a pattern are counted.
    for (int i = 0; i < e->patterns_num; i++)
        if (e->patterns[i]) f.patterns++;
    // Without a pattern the song reports 0 lines, whatever the engine's own count says.
    f.lines = f.patterns ? e->song_lines : 0;
    f.frames = zarnow_get_song_length(e);
    f.duration = duration_text(f.frames, net->sampling_freq);
    for (int m = 0; m < net->modules_num; m++) {
        const modnet_module& mod = net->modules[m];
        // Empty slots are skipped but the others keep their numbers: with slots 0 and 2 in use,
        // the lines say module 0 and module 2, and the count is 2.
        if (!(mod.flags & MODNET_FLAG_EXISTS)) continue;
        const char* type = modnet_type_name(mod.handler);
        // Some handlers have no type name; the flag then tells the output module from one without
        // a type.
        if (!type) type = (mod.flags & MODNET_FLAG_OUTPUT) ? "output" : "none";
        module_line line{m, type, mod.name, {}};
        // Negative entries are unused link places: 3, -1, 5 is listed as 3, 5. A module without a
        // link array gets an empty list.
        for (int32_t i = 0; mod.links && i < mod.links_num; i++)
            if (mod.links[i] >= 0) line.links.push_back(mod.links[i]);
        f.module_lines.push_back(line);
    }
    f.modules = static_cast<int>(f.module_lines.size());
    return f;
}

// Song names hold their NUL; any length is read up to it.
constexpr size_t kWholeName = static_cast<size_t>(-1);

void print_text(const char* path, const song_facts& f, bool with_file) {
    if (with_file) std::printf("file: %s\n", escaped_name(path, kWholeName, false).c_str());
    std::printf("name: %s\n", escaped_name(f.name, kWholeName, false).c_str());
    std::printf("bpm: %d\n", f.bpm);
    std::printf("speed: %d\n", f.speed);
    std::printf("patterns: %d\n", f.patterns);
    std::printf("lines: %d\n", f.lines);
    std::printf("frames: %d\n", f.frames);
    std::printf("duration: %s\n", f.duration.c_str());
    std::printf("modules: %d\n", f.modules);
    for (const module_line& m : f.module_lines) {
        std::string links;
        // The comma goes before each link but the first, giving "3,5"; an empty list prints as "-"
        // below.
        for (int32_t link : m.links) links += (links.empty() ? "" : ",") + std::to_string(link);
        // Reading stops at MODNET_NAME_SIZE even if the name has no NUL. It stands between double
        // quotes, so its own quotes are escaped, unlike those of the song's name.
        std::printf("module %d: %s \"%s\" links %s\n", m.slot, m.type,
                    escaped_name(m.name, MODNET_NAME_SIZE, true).c_str(), links.empty() ? "-" : links.c_str());
    }
}

// Collects the module objects first, then prints the whole song with one call, as a single line.
// json_string brings its own quotes, so those fields have none in the format.
void print_json(const char* path, const song_facts& f) {
    std::string modules;
    for (const module_line& m : f.module_lines) {
        std::string links;
        for (int32_t link : m.links) links += (links.empty() ? "" : ",") + std::to_string(link);
        // A module without links gets an empty array here, where the text form prints "-".
        modules += std::string(modules.empty() ? "" : ",") + "{\"slot\":" + std::to_string(m.slot) +
                   ",\"type\":" + json_string(m.type, kWholeName) +
                   ",\"name\":" + json_string(m.name, MODNET_NAME_SIZE) + ",\"links\":[" + links + "]}";
    }
    std::printf("{\"file\":%s,\"name\":%s,\"bpm\":%d,\"speed\":%d,\"patterns\":%d,\"lines\":%d,\"frames\":%d,"
                "\"duration\":\"%s\",\"modules\":%d,\"module\":[%s]}\n",
                json_string(path, kWholeName).c_str(), json_string(f.name, kWholeName).c_str(), f.bpm, f.speed,
                f.patterns, f.lines, f.frames, f.duration.c_str(), f.modules, modules.c_str());
}

}  // namespace

int command_info(const std::vector<std::string>& songs, bool json) {
    int status = 0;
    bool several = songs.size() > 1;
    bool first = true;
    for (const std::string& song : songs) {
        // Looked at between songs: a song being printed is completed, and the status stays as it
        // was.
        if (g_tool.interrupted) break;
        if (load_song(song.c_str())) {
            // A song that fails to load makes the exit status 1, but the rest are still shown. It
            // leaves first alone, so no blank line is printed for it.
            status = 1;
            continue;
        }
        song_facts facts = facts_of_loaded_song();
        if (json) {
            print_json(song.c_str(), facts);
        } else {
            if (!first) std::printf("\n");
            print_text(song.c_str(), facts, several);
        }
        first = false;
        // Hands each song's block on before the next one loads, even when stdout is a pipe and
        // fully buffered.
        std::fflush(stdout);
        // Must follow the printing, because the facts still point at names the engine holds.
        close_engine();
    }
    return status;
}
