// SPDX-License-Identifier: MIT
// Fuzz target for the song loader: any bytes are loaded as a song file, then
// played for a moment, measured and saved again, and the saved song loaded
// back (as a complete file), so that whatever the loader accepted is also
// safe for the renderer and the saver.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "song/zarnow.h"

namespace {

// Large: kept off the stack. Each input loads over the previous song.
zarnow_engine* engine() {
    static zarnow_engine e;
    static bool ready = (zarnow_engine_init(0, &e), true);
    (void)ready;
    return &e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = fuzz_file_write(0, data, size);
    const char* saved = fuzz_file_path(1);
    if (!path || !saved) return 0;
    zarnow_engine* e = engine();
    zarnow_load_song(path, e);
    zarnow_play_from_beginning(e);
    static float out[4096 * 2];
    // Whatever the file holds, the render stays finite.
    for (int block = 0; block < 4; block++) {
        zarnow_render(1, out, 4096, 2, 44100, 0, e);
        for (float sample : out)
            if (!std::isfinite(sample)) std::abort();
    }
    zarnow_stop(e);
    zarnow_get_song_length(e);
    zarnow_save_song(saved, e);
    // Whatever was read, what the saver writes is a whole song file.
    if (zarnow_load_song(saved, e).status != ZARNOW_LOAD_COMPLETE) std::abort();
    return 0;
}
