// SPDX-License-Identifier: MIT
// Loaded into zarnow with LD_PRELOAD by the end-to-end tests: the rename
// that never replaces fails with EINVAL and hard links with EPERM, as on
// file systems (some FUSE mounts) that offer neither.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

extern "C" int renameat2(int, const char*, int, const char*, unsigned int) {
    errno = EINVAL;
    return -1;
}

extern "C" int link(const char*, const char*) {
    errno = EPERM;
    return -1;
}

extern "C" int linkat(int, const char*, int, const char*, int) {
    errno = EPERM;
    return -1;
}
