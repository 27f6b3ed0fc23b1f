// SPDX-License-Identifier: MIT
// The preset folder is read once by whoever shows the list; loading goes
// through the module files' own path, so a preset is a module file like any
// other a user keeps.
#include "studio/presets.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/program_paths.h"
#include "base/v3file.h"
#include "studio/document.h"
#include "studio/module_file.h"

namespace {

int by_name(const void* a, const void* b) {
    return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

}  // namespace

// Only a trailing "data/" is cut off: "share/data/" has 11 characters, so 6 are kept and the
// answer is "share/presets/". A path with another ending is kept whole and gets "presets/" after
// it.
void presets_folder(char* out, int size) {
    // The album's folder is SHARE/data/; the presets are SHARE/presets/.
    const char* album = g_program_paths.album;
    const size_t n = std::strlen(album);
    const size_t keep = n >= 5 && std::strcmp(album + n - 5, "data/") == 0 ? n - 5 : n;
    // snprintf answers the length it wanted to write, so size or more means the path was cut; it
    // is then emptied rather than handed on half written.
    if (std::snprintf(out, static_cast<size_t>(size), "%.*spresets/", static_cast<int>(keep), album) >= size) out[0] = 0;
}

int presets_find(const char* folder, preset_list* out) {
    // Zeroed before the first return, so a folder name that does not fit still leaves a valid,
    // empty list.
    out->count = 0;
    if (std::snprintf(out->folder, sizeof out->folder, "%s", folder) >= static_cast<int>(sizeof out->folder)) return 0;
    v3_dir_listing listing{};
    listing.path = out->folder;
    listing.mask = MODULE_FILE_MASK;
    // The limit is met in the order of the listing, before the sort, so a folder with more than
    // PRESETS_MAX files does not necessarily keep the first by name.
    for (int found = v3_find_first(&listing); found && out->count < PRESETS_MAX; found = v3_find_next(&listing)) {
        const size_t n = std::strlen(listing.name);
        if (listing.is_dir || n >= PRESET_NAME_BYTES || n <= std::strlen(MODULE_FILE_ENDING) ||
            std::strcmp(listing.name + n - std::strlen(MODULE_FILE_ENDING), MODULE_FILE_ENDING) != 0)
            continue;
        std::memcpy(out->files[out->count++], listing.name, n + 1);
    }
    v3_find_close(&listing);
    // Sorting comes before the names are made, which keeps files[i] and names[i] the same preset.
    // strcmp goes by bytes, so capitals come before small letters.
    std::qsort(out->files, static_cast<size_t>(out->count), PRESET_NAME_BYTES, by_name);
    for (int i = 0; i < out->count; i++) {
        char* name = out->names[i];
        std::snprintf(name, PRESET_NAME_BYTES, "%.*s", static_cast<int>(std::strlen(out->files[i]) - std::strlen(MODULE_FILE_ENDING)),
                      out->files[i]);
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    }
    return out->count;
}

int preset_count(const preset_list* list) { return list->count; }

const char* preset_name(const preset_list* list, int i) {
    return i >= 0 && i < list->count ? list->names[i] : nullptr;
}

int preset_load(document* doc, const preset_list* list, int i, int32_t x, int32_t y, char* why) {
    if (i < 0 || i >= list->count) {
        std::snprintf(why, DOCUMENT_MESSAGE_BYTES, "There is no preset %d.", i);
        return 1;
    }
    char path[sizeof list->folder + PRESET_NAME_BYTES];
    std::snprintf(path, sizeof path, "%s%s", list->folder, list->files[i]);
    char label[PRESET_NAME_BYTES + 16];
    std::snprintf(label, sizeof label, "add preset %s", list->names[i]);
    return module_file_load(doc, path, x, y, why, label);
}
