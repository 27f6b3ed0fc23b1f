// Test support for the base tests: temporary working directory, whole-file
// read and write, and capture of standard output.
#pragma once
#include <filesystem>
#include <string>

struct test_dir {
    std::string path;
    std::filesystem::path old_cwd;
    test_dir();
    ~test_dir();
};

std::string read_file(const std::string& name);
void write_file(const std::string& name, const std::string& bytes);

struct captured_stdout {
    std::string file;
    int saved = -1;
    captured_stdout();
    ~captured_stdout();
    std::string finish();
};
