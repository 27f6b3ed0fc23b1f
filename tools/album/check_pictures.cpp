// SPDX-License-Identifier: MIT
// album_check_pictures FILE...: decodes each picture with the player's own
// JPEG decoder and prints "FILE WIDTH HEIGHT", or "FILE failed"; the exit
// status is 1 when any picture did not decode to a non-empty image.
#include <cstdio>

#include "base/mem.h"
#include "wm/jpeg.h"

int main(int argc, char** argv) {
    int failed = 0;
    for (int i = 1; i < argc; i++) {
        uint8_t* rgb = load_jpeg_rgb24(argv[i]);
        if (!rgb || jpeg_width <= 0 || jpeg_height <= 0) {
            std::printf("%s failed\n", argv[i]);
            failed = 1;
        } else {
            std::printf("%s %d %d\n", argv[i], jpeg_width, jpeg_height);
        }
        mem_free(rgb);
    }
    return failed;
}
