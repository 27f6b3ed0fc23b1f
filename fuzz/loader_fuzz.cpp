// Fuzz target for the song loader: any bytes are loaded as a song file
// (through a temporary file), then played for a moment, measured and saved
// again, so that whatever the loader accepted is also safe for the renderer
// and the saver.
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "base/dprint.h"
#include "base/mem.h"
#include "song/zarnow.h"

namespace {

zarnow_engine g_engine;  // large: kept off the stack

// The loader opens files by name, so the input goes to one scratch file per
// process, removed at exit.
char g_path[64];

const char* scratch_path() {
    if (!g_path[0]) {
        std::strcpy(g_path, "/tmp/loader_fuzz_XXXXXX");
        int fd = mkstemp(g_path);
        if (fd >= 0) close(fd);
        std::atexit([] { std::remove(g_path); });
    }
    return g_path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        dprint_set_file(nullptr);
        zarnow_engine_init(0, &g_engine);
        return true;
    }();
    (void)ready;
    FILE* f = std::fopen(scratch_path(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    zarnow_load_song(scratch_path(), &g_engine);
    zarnow_play_from_beginning(&g_engine);
    static float out[4096 * 2];
    // Whatever the file holds, the render stays finite.
    for (int block = 0; block < 4; block++) {
        zarnow_render(1, out, 4096, 2, 44100, 0, &g_engine);
        for (float sample : out)
            if (!std::isfinite(sample)) std::abort();
    }
    zarnow_stop(&g_engine);
    zarnow_get_song_length(&g_engine);
    zarnow_save_song(scratch_path(), &g_engine);
    zarnow_load_song(scratch_path(), &g_engine);
    return 0;
}
