// Fuzz target for the song loader: any bytes are loaded as a song file, then
// played for a moment, measured and saved again, and the saved song loaded
// back, so that whatever the loader accepted is also safe for the renderer
// and the saver.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "base/dprint.h"
#include "fuzz/fuzz_file.h"
#include "song/zarnow.h"

namespace {

zarnow_engine g_engine;  // large: kept off the stack

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    dprint_set_file(nullptr);
    zarnow_engine_init(0, &g_engine);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = fuzz_file_write(0, data, size);
    const char* saved = fuzz_file_path(1);
    if (!path || !saved) return 0;
    zarnow_load_song(path, &g_engine);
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
    zarnow_save_song(saved, &g_engine);
    zarnow_load_song(saved, &g_engine);
    return 0;
}
