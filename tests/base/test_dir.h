// SPDX-License-Identifier: MIT
// Test support for the base tests: temporary working directory and
// whole-file write (file read and stdout capture come from support/capture.h).
#pragma once
#include <filesystem>
#include <string>

#include "support/capture.h"

struct test_dir {
    std::string path;
    std::filesystem::path old_cwd;
    test_dir();
    ~test_dir();
};

void write_file(const std::string& name, const std::string& bytes);
