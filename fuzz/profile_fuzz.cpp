// SPDX-License-Identifier: MIT
// Fuzz target for the configuration parser: the input is loaded as a
// configuration file. Every pair it gives must be one the syntax allows (a
// key without blanks, a value without line ends, neither starting a comment
// nor longer than the cut), lookups must find the first slot holding a key,
// and closing must free everything.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/mem.h"
#include "base/profile.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr size_t kTokenMax = 128;
constexpr int kLookups = 64;  // keys looked up per input (lookups cost a scan each)
// The keys the programs read.
constexpr const char* kKnownKeys[] = {"windowname", "noborder", "frequency", "audiodevice", "buffer", "width", "height"};

bool has_any(const char* text, const char* chars) { return std::strpbrk(text, chars) != nullptr; }

// A NUL byte in the file is an ordinary character that ends the text early,
// so a key or value may read as empty.
void check_pair(const char* key, const char* value) {
    if (key[0] == '/' || std::strlen(key) > kTokenMax || has_any(key, " \t\r\n")) std::abort();
    if (!value || value[0] == '/' || value[0] == ' ' || value[0] == '\t') std::abort();
    if (std::strlen(value) > kTokenMax || has_any(value, "\r\n")) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = fuzz_file_write(0, data, size);
    if (!path) return 0;
    const int32_t before = mem_get_usage(0);
    profile p{};
    profile_load(path, &p);
    if (p.slots < 4 || p.slots % 4 != 0) std::abort();
    int pairs = 0;
    for (int i = 0; i < p.slots; i++) {
        if (!p.keys[i]) continue;
        check_pair(p.keys[i], p.values[i]);
        if (pairs++ >= kLookups) continue;
        // The first slot holding the key answers.
        int first = 0;
        while (!p.keys[first] || std::strcmp(p.keys[first], p.keys[i]) != 0) first++;
        if (profile_get_str(p.keys[i], &p) != p.values[first]) std::abort();
    }
    for (const char* key : kKnownKeys) profile_get_int(key, &p);
    profile_close(&p);
    if (p.slots != 0 || mem_get_usage(0) != before) std::abort();
    return 0;
}
