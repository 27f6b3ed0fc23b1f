// SPDX-License-Identifier: MIT
// Loaded with LD_PRELOAD into a test process that saves a song: what the
// VELVANE_IO_FAIL variable names fails in the folder VELVANE_IO_FOLDER, as
// a disk would fail it.
//   write   every write to a file of the folder fails with ENOSPC, as on a
//           full disk
//   rename  every rename into the folder fails with EIO, as on a disk that
//           fails a write
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Whether `what` fails for a path.
bool failing(const char* what, const char* path) {
    const char* mode = std::getenv("VELVANE_IO_FAIL");
    const char* folder = std::getenv("VELVANE_IO_FOLDER");
    return mode && folder && path && std::strcmp(mode, what) == 0 && std::strncmp(path, folder, std::strlen(folder)) == 0;
}

// The path of an open file, "" when unknown.
void path_of(int fd, char* out, size_t size) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, out, size - 1);
    out[n > 0 ? n : 0] = 0;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* bytes, size_t size) {
    char path[4096];
    if (fd > 2) path_of(fd, path, sizeof path);
    if (fd > 2 && failing("write", path)) {
        errno = ENOSPC;
        return -1;
    }
    using real_write = ssize_t (*)(int, const void*, size_t);
    static real_write real = reinterpret_cast<real_write>(dlsym(RTLD_NEXT, "write"));
    return real(fd, bytes, size);
}

extern "C" int rename(const char* from, const char* to) {
    if (failing("rename", to)) {
        errno = EIO;
        return -1;
    }
    using real_rename = int (*)(const char*, const char*);
    static real_rename real = reinterpret_cast<real_rename>(dlsym(RTLD_NEXT, "rename"));
    return real(from, to);
}
