// SPDX-License-Identifier: MIT
// Module files in the studio: the selected module saved to a file of its
// own, and a module file's module loaded into the network (one undoable
// change), so that instruments can be kept and shared.
#pragma once
#include <cstdint>

#include "studio/commands.h"

struct document;
struct studio;

// The module files' ending, and the file dialog's mask for them.
constexpr const char* MODULE_FILE_ENDING = ".zsyn";
constexpr const char* MODULE_FILE_MASK = "zsyn";

// Writes module slot `module` of the song to path; 0, or an errno value
// (EINVAL for a slot without a module or the output).
int module_file_save(const zarnow_engine* song, int module, const char* path);

// The command that loads the module file at path into the song at (x, y).
document_command load_module(const char* path, int32_t x, int32_t y);
// Loads it and selects the new module; 0, or 1 with the reason in why
// (DOCUMENT_MESSAGE_BYTES): the file cannot be read, is damaged or holds no
// module, or the network is full. The song is then as it was.
// The history calls the change label ("load a module file" when null).
int module_file_load(document* doc, const char* path, int32_t x, int32_t y, char* why, const char* label = nullptr);
// The studio's dialogs: save the network view's selected module, load a
// module file next to it.
void module_file_save_run(studio* s);
void module_file_load_run(studio* s);

// document_apply's part for DOC_LOAD_MODULE.
int apply_load_module(document* doc, document_command* c);
