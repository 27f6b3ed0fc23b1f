// SPDX-License-Identifier: MIT
// Module files: saving goes straight to the engine's writer; loading reads
// the whole file first, so that the change keeps the module's bytes and
// redoing it needs no file.
#include "studio/module_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/mem.h"
#include "base/v3file.h"
#include "studio/document.h"
#include "studio/edit_steps.h"
#include "studio/files.h"
#include "studio/studio.h"
#include "wm/widgets.h"

namespace {

// A module file is at most this large: a Sampler's sixteen samples of the
// longest a WAV file may bring would not load in a song either.
constexpr int32_t kMaxModuleFileBytes = 256 << 20;

// The result points into path itself, so it lives only as long as path does. A path that ends in a
// slash gives an empty name.
const char* base_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The whole file as a heap block; null with an errno value in *error.
uint8_t* read_whole(const char* path, int32_t* size, int* error) {
    *error = 0;
    v3_file f = v3_open_whole(path, kMaxModuleFileBytes, error);
    if (!f) return nullptr;
    // The size comes from seeking to the end and asking for the position; the second seek must go
    // back to the start, or the read below would find nothing.
    v3_seek(f, 0, 2);
    const int32_t n = v3_tell(f);
    v3_seek(f, 0, 0);
    // Nothing is allocated for a size outside 1 to kMaxModuleFileBytes. The null block then leads
    // to the branch that tells an empty file, one too large and a lack of memory apart by looking
    // at n again.
    uint8_t* bytes = n > 0 && n <= kMaxModuleFileBytes ? static_cast<uint8_t*>(mem_new(0, n, "module_file")) : nullptr;
    // A short read counts as a failure: a partly filled block never reaches the caller.
    if (bytes && v3_read(bytes, 1, n, f) != n) {
        mem_free(bytes);
        bytes = nullptr;
        *error = EIO;
    } else if (!bytes) {
        *error = n <= 0 ? ENODATA : n > kMaxModuleFileBytes ? EFBIG : ENOMEM;
    }
    v3_close(f);
    *size = n;
    return bytes;
}

// With slots 0, 1 and 3 in use this gives 2. When every slot of the table is in use it gives
// modules_num, one past the last, so the result must not be used as an index before the table has
// grown.
int first_free_slot(const modnet_net* net) {
    int32_t m = 0;
    while (m < net->modules_num && (net->modules[m].flags & MODNET_FLAG_EXISTS)) m++;
    return m;
}

// Whether the bytes hold a whole module file: loaded into an engine of its
// own first, so that a damaged file is refused before the song changes.
bool check_bytes(const uint8_t* bytes, int32_t size, char* why) {
    auto* probe = static_cast<zarnow_engine*>(mem_new(0, sizeof(zarnow_engine), "module_file"));
    if (probe) {
        mem_set(probe, sizeof *probe, 0);
        zarnow_engine_init(0, probe);
    }
    // Whether the engine came up is judged by its net. The probe is zeroed before the init, so a
    // net that was never set reads as null here.
    if (!probe || !probe->net) {
        if (probe) zarnow_engine_close(probe);
        mem_free(probe);
        std::snprintf(why, DOCUMENT_MESSAGE_BYTES, "no memory to read it");
        return false;
    }
    const zarnow_load_result r = zarnow_load_synth_bytes(0, 0, bytes, size, probe);
    zarnow_engine_close(probe);
    mem_free(probe);
    // Both conditions count: bytes can load to the end without being marked as a module, and those
    // are refused with words of their own, while an incomplete load passes on the loader's reason.
    if (r.status == ZARNOW_LOAD_COMPLETE && r.marked) return true;
    std::snprintf(why, DOCUMENT_MESSAGE_BYTES, "%s",
                  r.status == ZARNOW_LOAD_COMPLETE ? "it is no module file" : r.reason);
    return false;
}

// The change: one step that puts the module into the first free slot.
int load_bytes(document* doc, const uint8_t* bytes, int32_t size, int32_t x, int32_t y, const char* label,
               int* slot) {
    modnet_net* net = doc->song->net;
    if (!net || !bytes || size <= 0) return 1;
    edit_step step{};
    step.kind = STEP_MODULE_FILE;
    step.slot = first_free_slot(net);
    step.table_before[0] = net->modules_num;
    // The playing copy has a module table of its own, so its length is noted separately; without a
    // playing copy the song's length stands in.
    step.table_before[1] = doc->sound && doc->sound->net ? doc->sound->net->modules_num : net->modules_num;
    step.new_x = x;
    step.new_y = y;
    // The step gets its own copy of the bytes, because module_file_load frees its block as soon as
    // the load returns.
    step.module_bytes = static_cast<uint8_t*>(mem_new(0, size, "module_file"));
    if (!step.module_bytes) return 1;
    std::memcpy(step.module_bytes, bytes, static_cast<size_t>(size));
    step.module_size = size;
    *slot = step.slot;
    if (document_take_steps(doc, &step, 1, label)) return 1;
    // The selection moves only once the steps are taken. apply_load_module and the load dialog
    // rely on this to learn which slot the module went into.
    doc->marks.selected_module = *slot;
    return 0;
}

int load_checked(document* doc, const uint8_t* bytes, int32_t size, int32_t x, int32_t y, const char* label,
                 const char* what, char* why) {
    // The reason needs a buffer apart from why, since snprintf may not read from the buffer it
    // writes to.
    char reason[DOCUMENT_MESSAGE_BYTES];
    if (!check_bytes(bytes, size, reason)) {
        std::snprintf(why, DOCUMENT_MESSAGE_BYTES, "%.100s cannot be loaded: %.380s", what, reason);
        return 1;
    }
    int slot = -1;
    if (load_bytes(doc, bytes, size, x, y, label, &slot)) {
        std::snprintf(why, DOCUMENT_MESSAGE_BYTES, "%.100s cannot be loaded: the network has no free slot for it", what);
        return 1;
    }
    return 0;
}

}  // namespace

int module_file_save(const zarnow_engine* song, int module, const char* path) {
    const modnet_net* net = song->net;
    // The range is tested before the flags, as the slot number indexes the table. Slot 0 is
    // refused like the output.
    if (!net || module <= 0 || module >= net->modules_num || !(net->modules[module].flags & MODNET_FLAG_EXISTS) ||
        (net->modules[module].flags & MODNET_FLAG_OUTPUT))
        return EINVAL;
    return zarnow_save_synth(module, path, const_cast<zarnow_engine*>(song));
}

// The command keeps the pointer and not the text, so path must stay valid until the command has
// been applied.
document_command load_module(const char* path, int32_t x, int32_t y) {
    document_command c{};
    c.kind = DOC_LOAD_MODULE;
    c.name = path;
    c.x = x;
    c.y = y;
    return c;
}

int module_file_load(document* doc, const char* path, int32_t x, int32_t y, char* why, const char* label) {
    int32_t size = 0;
    int error = 0;
    uint8_t* bytes = read_whole(path, &size, &error);
    if (!bytes) {
        std::snprintf(why, DOCUMENT_MESSAGE_BYTES, "%.200s cannot be read: %.100s", base_name(path),
                      error == ENODATA ? "the file is empty" : std::strerror(error));
        return 1;
    }
    const int failed = load_checked(doc, bytes, size, x, y, label ? label : "load a module file", base_name(path), why);
    mem_free(bytes);
    return failed;
}

int apply_load_module(document* doc, document_command* c) {
    char why[DOCUMENT_MESSAGE_BYTES];
    if (!c->name) return 1;
    if (module_file_load(doc, c->name, c->x, c->y, why)) return 1;
    // Hands the new slot back to whoever applied the command; the text in why is dropped here, and
    // the caller sees only the 1.
    c->module = doc->marks.selected_module;
    return 0;
}

// ---- the dialogs ----


void module_file_save_run(studio* s) {
    const int module = s->doc.marks.selected_module;
    const modnet_net* net = s->doc.song->net;
    if (!net || module <= 0 || module >= net->modules_num || !(net->modules[module].flags & MODNET_FLAG_EXISTS)) {
        studio_say(s, "Select a module (not the output) in the Network view to save it");
        return;
    }
    char name[MODNET_NAME_SIZE + 8];
    std::snprintf(name, sizeof name, "%s%s", net->modules[module].name[0] ? net->modules[module].name : "module",
                  MODULE_FILE_ENDING);
    // A slash in a module's name would read as a folder in the suggested path: "Bass/Lead" is
    // offered as "Bass-Lead.zsyn".
    for (char* p = name; *p; p++)
        if (*p == '/') *p = '-';
    const char* chosen = files_choose(s, "Save the module as", MODULE_FILE_MASK, name);
    if (!chosen) return;
    char path[FILES_RESULT_BYTES];
    std::snprintf(path, sizeof path, "%s", chosen);
    const int error = module_file_save(s->doc.song, module, path);
    char text[DOCUMENT_MESSAGE_BYTES];
    if (error) std::snprintf(text, sizeof text, "Could not save the module to %.400s: %.60s", path, std::strerror(error));
    else std::snprintf(text, sizeof text, "Saved module \"%s\" to %.400s", net->modules[module].name, path);
    studio_say(s, text);
}

void module_file_load_run(studio* s) {
    const char* chosen = files_choose(s, "Load a module file", MODULE_FILE_MASK, nullptr);
    if (!chosen) return;
    char path[FILES_RESULT_BYTES];
    std::snprintf(path, sizeof path, "%s", chosen);
    // The new module goes beside the selected one, or at the network's origin.
    int32_t x = 0, y = 0;
    const modnet_net* net = s->doc.song->net;
    const int selected = s->doc.marks.selected_module;
    // A module selected at 200, 120 puts the new one at 296, 120. Slot 0 will do here, unlike for
    // saving, because only its position is used.
    if (net && selected >= 0 && selected < net->modules_num && (net->modules[selected].flags & MODNET_FLAG_EXISTS))
        x = net->modules[selected].x + 96, y = net->modules[selected].y;
    char why[DOCUMENT_MESSAGE_BYTES];
    if (module_file_load(&s->doc, path, x, y, why)) {
        studio_say(s, why);
        return;
    }
    char text[DOCUMENT_MESSAGE_BYTES];
    std::snprintf(text, sizeof text, "Loaded module \"%s\" into slot %d", s->doc.song->net->modules[s->doc.marks.selected_module].name,
                  s->doc.marks.selected_module);
    studio_say(s, text);
}
