// SPDX-License-Identifier: MIT
// Writes the studio's preset instruments: each one a module of an album song,
// found by its name, saved as a module file under the preset's file name.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/dprint.h"
#include "base/mem.h"
#include "song/zarnow.h"

namespace {

struct preset {
    const char* song;    // in the album's folder
    const char* module;  // the module's name there
    const char* file;    // the preset's file; its name is the preset's
};

constexpr preset kPresets[] = {
    {"00_lantern_tide.zarnow", "Lead", "lead.zsyn"},
    {"00_lantern_tide.zarnow", "Bass", "bass.zsyn"},
    {"00_lantern_tide.zarnow", "Pad", "pad.zsyn"},
    {"00_lantern_tide.zarnow", "Kick", "kick.zsyn"},
    {"02_harbour_lights.zarnow", "Piano", "piano.zsyn"},
};

zarnow_engine g_engine;

}  // namespace

int main(int argc, char** argv) {
    dprint_set_file(nullptr);
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_presets DATA_DIR OUT_DIR\n");
        return 2;
    }
    int failures = 0;
    for (const preset& p : kPresets) {
        zarnow_engine* e = &g_engine;
        zarnow_engine_init(0, e);
        const std::string song = std::string(argv[1]) + "/" + p.song, out = std::string(argv[2]) + "/" + p.file;
        const zarnow_load_result r = zarnow_load_song(song.c_str(), e);
        const int m = r.status == ZARNOW_LOAD_COMPLETE ? modnet_get_synth_by_name(p.module, e->net) : -1;
        if (m < 0 || zarnow_save_synth(m, out.c_str(), e) != 0) {
            std::fprintf(stderr, "make_presets: no module \"%s\" in %s, or %s cannot be written\n", p.module,
                         song.c_str(), out.c_str());
            failures++;
        } else {
            std::printf("%s: \"%s\" of %s\n", p.file, p.module, p.song);
        }
        zarnow_engine_close(e);
        mem_set(e, sizeof *e, 0);
    }
    mem_free_all();
    return failures ? 1 : 0;
}
