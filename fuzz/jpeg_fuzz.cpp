// Fuzz target for the JPEG decoder: the input becomes an in-memory file that
// the decoder opens by path through the file layer, like a picture on disk.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "base/mem.h"
#include "wm/jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int fd = memfd_create("jpeg_fuzz", 0);
    static char path[64];
    if (fd < 0) return 0;
    if (!path[0]) std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    mem_free(load_jpeg_rgb24(path));
    return 0;
}
