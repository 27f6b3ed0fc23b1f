// SPDX-License-Identifier: MIT
// Test support shared by the test binaries: whole-file read, and capture of
// the process's standard output into a temporary file.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

// The file's bytes, or an empty string when it cannot be opened.
inline std::string read_file(const std::string& name) {
    std::string s;
    FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return s;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) s.append(chunk, n);
    std::fclose(f);
    return s;
}

// Standard output of the whole process (every thread) goes to a file until
// finish(), so that lines printed by other threads can be checked too.
struct captured_stdout {
    std::string file;
    int saved = -1;
    captured_stdout() {
        std::fflush(stdout);
        char tmpl[] = "/tmp/velvane-stdout-XXXXXX";
        int fd = mkstemp(tmpl);
        file = tmpl;
        saved = dup(1);
        dup2(fd, 1);
        close(fd);
    }
    captured_stdout(const captured_stdout&) = delete;
    captured_stdout& operator=(const captured_stdout&) = delete;
    std::string finish() {
        if (saved >= 0) {
            std::fflush(stdout);
            dup2(saved, 1);
            close(saved);
            saved = -1;
        }
        std::string s = read_file(file);
        std::remove(file.c_str());
        return s;
    }
    ~captured_stdout() { finish(); }
};
