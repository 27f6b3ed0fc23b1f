// SPDX-License-Identifier: MIT
// Loaded into zarnow with LD_PRELOAD by the end-to-end tests: every flush to
// the disk fails with EIO, as a disk that reports a delayed write error
// only when asked would.
#include <cerrno>
#include <unistd.h>

extern "C" int fsync(int) {
    errno = EIO;
    return -1;
}
