// SPDX-License-Identifier: MIT
// Fuzz target for the file dialog's settings file: the input is parsed
// against two disk lists, this system's single disk and a list longer than
// the dialog keeps. What the reader took must be written back, as the dialog
// does with a current disk, and read again unchanged. (The input is an
// exact-size heap block, so a read past its end is caught.)
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "wm/widgets.h"

namespace {

const char* const kOneDisk[] = {"/"};
const char* const kManyDisks[] = {"/",  "A:", "B:", "C:", "D:", "E:", "F:", "G:", "H:", "I:", "J:",
                                  "K:", "L:", "M:", "N:", "O:", "P:", "Q:", "R:", "S:", "T:", "U:",
                                  "V:", "W:", "X:", "Y:", "Z:", "net", "usb", "cd", "ram", "tmp", "sd"};
static_assert(sizeof kManyDisks / sizeof kManyDisks[0] > FILES_MAX_DISKS);

constexpr int32_t kSettingsBytes = FILES_NAME_BYTES + FILES_MAX_DISKS * (2 * FILES_NAME_BYTES + 4);

bool same_paths_and_lines(const files_settings& a, const files_settings& b, int disks) {
    if (a.current_disk != b.current_disk) return false;
    for (int i = 0; i < disks && i < FILES_MAX_DISKS; i++) {
        if (!a.known[i]) continue;
        if (std::strcmp(a.paths[i], b.paths[i]) != 0 || a.lines[i] != b.lines[i]) return false;
    }
    return true;
}

void parse_and_round_trip(const uint8_t* data, int32_t size, const char* const* disks, int count) {
    auto first = std::make_unique<files_settings>();
    auto again = std::make_unique<files_settings>();
    const int taken = files_parse_settings(data, size, disks, count, first.get());
    if (taken < 0 || taken > FILES_MAX_DISKS) std::abort();
    for (int i = 0; i < FILES_MAX_DISKS; i++) {
        const char* path = first->paths[i];
        if (strnlen(path, FILES_NAME_BYTES) >= FILES_NAME_BYTES || first->lines[i] < 0) std::abort();
        if (!first->known[i] && (path[0] || first->lines[i])) std::abort();
    }
    // The dialog always has a current disk: the first when the file names none.
    if (first->current_disk < 0) first->current_disk = 0;
    std::vector<uint8_t> written(kSettingsBytes);
    const int32_t n = files_format_settings(first.get(), disks, count, written.data(), kSettingsBytes);
    if (n <= 0) std::abort();  // any settings of the dialog's disks fit the dialog's buffer
    files_parse_settings(written.data(), n, disks, count, again.get());
    if (!same_paths_and_lines(*first, *again, count)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > static_cast<size_t>(INT32_MAX)) return 0;
    const auto n = static_cast<int32_t>(size);
    parse_and_round_trip(data, n, kOneDisk, 1);
    parse_and_round_trip(data, n, kManyDisks, static_cast<int>(sizeof kManyDisks / sizeof kManyDisks[0]));
    return 0;
}
