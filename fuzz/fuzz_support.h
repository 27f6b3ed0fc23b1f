// SPDX-License-Identifier: MIT
// What the fuzz targets of the file readers share. The readers open files by
// name: a fuzz input becomes an in-memory file, reached by the path
// /proc/self/fd/N, that lasts as long as the process; several numbered files
// serve targets that also write and read back what they wrote. The engine's
// log is off, so that the readers' messages do not flood the fuzzer's output.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/dprint.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    dprint_set_file(nullptr);
    return 0;
}

constexpr int kFuzzFiles = 2;

// Path of in-memory file `which` (0..kFuzzFiles-1), made on first use; null
// when the system refuses one.
inline const char* fuzz_file_path(int which) {
    static int fds[kFuzzFiles] = {-1, -1};
    static char paths[kFuzzFiles][32];
    if (which < 0 || which >= kFuzzFiles) return nullptr;
    if (fds[which] < 0) {
        fds[which] = memfd_create("fuzz_input", 0);
        if (fds[which] < 0) return nullptr;
        std::snprintf(paths[which], sizeof paths[which], "/proc/self/fd/%d", fds[which]);
    }
    return paths[which];
}

// Replaces file `which`'s contents with the bytes; its path, or null.
inline const char* fuzz_file_write(int which, const uint8_t* data, size_t size) {
    const char* path = fuzz_file_path(which);
    if (!path) return nullptr;
    FILE* f = std::fopen(path, "wb");
    if (!f) return nullptr;
    bool whole = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && whole ? path : nullptr;
}
