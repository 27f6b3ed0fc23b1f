// album_stems SONG DIR: renders the song's mix to DIR/mix.wav and, for every
// sound source, a render with that source alone (the network's solo flag) to
// DIR/NNN_NAME.wav, NNN the module's slot. The album's measurements judge
// each part against the mix with these files.
#include <cstdio>
#include <string>

#include "modnet/modnet.h"
#include "song/zarnow.h"

namespace {

zarnow_engine g_engine;

// The module's name as a file name: characters outside [A-Za-z0-9._-] become '_'.
std::string file_name_of(const char* name) {
    std::string out;
    for (const char* s = name; *s; s++) {
        const char c = *s;
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == '-';
        out += plain ? c : '_';
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: album_stems SONG DIR\n");
        return 1;
    }
    const std::string dir = argv[2];
    zarnow_engine_init(0, &g_engine);
    zarnow_load_song(argv[1], &g_engine);
    zarnow_export_to_wav((dir + "/mix.wav").c_str(), 0, nullptr, nullptr, &g_engine);
    for (int m = 1; m < g_engine.net->modules_num; m++) {
        // A fresh load for every stem, so that no effect carries the previous
        // render's tail into this one.
        zarnow_load_song(argv[1], &g_engine);
        modnet_module& mod = g_engine.net->modules[m];
        if (!(mod.flags & MODNET_FLAG_EXISTS) || !(mod.flags & MODNET_FLAG_GENERATOR)) continue;
        char slot[16];
        std::snprintf(slot, sizeof slot, "%03d_", m);
        mod.flags |= MODNET_FLAG_SOLO;
        zarnow_export_to_wav((dir + "/" + slot + file_name_of(mod.name) + ".wav").c_str(), 0, nullptr, nullptr,
                             &g_engine);
    }
    zarnow_engine_close(&g_engine);
    return 0;
}
