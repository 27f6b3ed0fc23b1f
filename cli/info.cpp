// `zarnow info`: the song's name, tempo, size and duration, one "key: value"
// per line, then one line per module with its type, name and links.
#include <cstdio>
#include <string>

#include "cli/tool.h"
#include "modnet/types.h"

// Prints a summary of one song, working from the engine that load_song fills. A failed load
// returns 1 before anything reaches standard output. The totals come first, since they need their
// own pass over the pattern and module slots. close_engine comes last because the names and links
// are read straight from the engine's memory.
int command_info(const char* path) {
    if (load_song(path)) return 1;
    zarnow_engine* e = &g_tool.engine;
    modnet_net* net = e->net;
    int patterns = 0;
    // A slot may be null, so patterns_num is only an upper bound for the count printed.
    for (int i = 0; i < e->patterns_num; i++)
        if (e->patterns[i]) patterns++;
    int modules = 0;
    for (int m = 0; m < net->modules_num; m++)
        if (net->modules[m].flags & MODNET_FLAG_EXISTS) modules++;
    int32_t frames = zarnow_get_song_length(e);
    std::printf("name: %s\n", e->name ? e->name : "");
    std::printf("bpm: %d\n", e->bpm);
    std::printf("speed: %d\n", e->speed);
    std::printf("patterns: %d\n", patterns);
    std::printf("lines: %d\n", patterns ? e->song_lines : 0);
    std::printf("frames: %d\n", frames);
    std::printf("duration: %s\n", duration_text(frames, net->sampling_freq).c_str());
    std::printf("modules: %d\n", modules);
    for (int m = 0; m < net->modules_num; m++) {
        const modnet_module& mod = net->modules[m];
        if (!(mod.flags & MODNET_FLAG_EXISTS)) continue;
        // A handler without a type name is told apart by the output flag.
        const char* type = modnet_type_name(mod.handler);
        if (!type) type = (mod.flags & MODNET_FLAG_OUTPUT) ? "output" : "none";
        std::string links;
        // Negative entries are unused links: 3, -1, 5 prints as "3,5".
        for (int32_t i = 0; mod.links && i < mod.links_num; i++) {
            if (mod.links[i] < 0) continue;
            if (!links.empty()) links += ",";
            links += std::to_string(mod.links[i]);
        }
        std::printf("module %d: %s \"%s\" links %s\n", m, type, mod.name, links.empty() ? "-" : links.c_str());
    }
    close_engine();
    return 0;
}
