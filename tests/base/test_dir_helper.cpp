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

std::string read_file(const std::string& name) {
    FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return {};
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

void write_file(const std::string& name, const std::string& bytes) {
    FILE* f = std::fopen(name.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

captured_stdout::captured_stdout() {
    std::fflush(stdout);
    char tmpl[] = "/tmp/velvane-stdout-XXXXXX";
    int fd = mkstemp(tmpl);
    file = tmpl;
    saved = dup(1);
    dup2(fd, 1);
    close(fd);
}

std::string captured_stdout::finish() {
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

captured_stdout::~captured_stdout() { finish(); }
