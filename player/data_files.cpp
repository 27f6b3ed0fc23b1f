// The album's folder: songs and pictures sit in data/ under the working
// directory.
#include "player/data_files.h"

#include <cstring>

namespace {
constexpr const char* kDataFolder = "data/";
}  // namespace

int player_data_file(const char* name, char* out) {
    size_t folder = std::strlen(kDataFolder), length = std::strlen(name);
    out[0] = 0;
    if (folder + length + 1 > static_cast<size_t>(PLAYER_PATH_BYTES)) return 1;
    std::memcpy(out, kDataFolder, folder);
    std::memcpy(out + folder, name, length + 1);
    return 0;
}
