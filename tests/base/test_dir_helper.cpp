// SPDX-License-Identifier: MIT
// Test support: each test that touches files runs in a fresh temporary
// directory, removed again afterwards.
#include "base/test_dir.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

test_dir::test_dir() {
    char tmpl[] = "/tmp/velvane-test-XXXXXX";
    path = mkdtemp(tmpl);
    old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(path);
}

test_dir::~test_dir() {
    std::filesystem::current_path(old_cwd);
    std::filesystem::remove_all(path);
}

void write_file(const std::string& name, const std::string& bytes) {
    FILE* f = std::fopen(name.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}
