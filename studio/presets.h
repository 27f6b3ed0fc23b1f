// SPDX-License-Identifier: MIT
// The preset instruments: module files of a few of the album's instruments
// (a lead, a bass, a pad, a drum, a piano) installed with the program, listed
// by name, each loaded into the song as a new module in one undoable step.
#pragma once
#include <cstdint>

struct document;

constexpr int PRESETS_MAX = 64;
constexpr int PRESET_NAME_BYTES = 48;

struct preset_list {
    char folder[4096];  // ending in '/'
    int count;
    char files[PRESETS_MAX][PRESET_NAME_BYTES];  // the module files' names in folder, in order
    char names[PRESETS_MAX][PRESET_NAME_BYTES];  // what a menu shows: "Lead" for lead.zsyn
};

// The installed preset folder (beside the album's folder in the share
// folder), ending in '/'; "" when the paths do not fit.
void presets_folder(char* out, int size);
// Lists the module files of folder (ending in '/'), sorted by name; a name
// too long for the list is left out, as are files past PRESETS_MAX. Answers
// the count (0 for a folder that is missing or cannot be read).
int presets_find(const char* folder, preset_list* out);
int preset_count(const preset_list* list);
// The i-th preset's name, or null.
const char* preset_name(const preset_list* list, int i);
// Loads the i-th preset into the song at (x, y) and selects it; 0, or 1 with
// the reason in why (DOCUMENT_MESSAGE_BYTES), the song then as it was.
int preset_load(document* doc, const preset_list* list, int i, int32_t x, int32_t y, char* why);
