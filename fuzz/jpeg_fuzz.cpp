// SPDX-License-Identifier: MIT
// Fuzz target for the JPEG decoder: the input is opened by path through the
// file layer, like a picture on disk. Whatever it holds, the result is a
// picture of the size the globals report (0 x 0 for a refused one), within
// the decoder's limit.
#include <cstdint>
#include <cstdlib>

#include "base/mem.h"
#include "fuzz/fuzz_support.h"
#include "wm/jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = fuzz_file_write(0, data, size);
    if (!path) return 0;
    uint8_t* rgb = load_jpeg_rgb24(path);
    if (!rgb) std::abort();  // the file exists: a picture (maybe empty) must come back
    const int64_t pixels = static_cast<int64_t>(jpeg_width) * jpeg_height;
    if (jpeg_width < 0 || jpeg_height < 0 || pixels > JPEG_MAX_PIXELS || mem_get_size(rgb) != pixels * 3) std::abort();
    mem_free(rgb);
    return 0;
}
