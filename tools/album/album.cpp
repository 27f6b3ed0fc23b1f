// SPDX-License-Identifier: MIT
// album OUTDIR: composes every track of the score into OUTDIR/<file> through
// the song engine and writes the player's pictures next to them. The output
// depends on nothing but the score, so a rebuild reproduces it byte for byte.
// album --plan FILE (or -): prints the plan of the score (see plan.cpp).
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "song/zarnow.h"
#include "tools/album/album.h"

namespace {

zarnow_engine g_engine;

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--plan") return print_plan(argv[2]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: album OUTDIR | album --plan FILE\n");
        return 1;
    }
    const std::string dir = argv[1];
    mkdir(dir.c_str(), 0755);
    for (int i = 0; i < album_tracks_num; i++) {
        const track_score& t = album_tracks[i];
        zarnow_engine_init(0, &g_engine);
        int rc = compose_track(t, &g_engine);
        if (rc == 0) zarnow_save_song((dir + "/" + t.file).c_str(), &g_engine);
        zarnow_engine_close(&g_engine);
        if (rc) return 1;
    }
    return write_pictures(dir.c_str());
}
