// SPDX-License-Identifier: MIT
// A dialog of named text fields over OK and Cancel, for the studio's small
// settings dialogs (the song's, a pattern's). Enter in a field or OK checks
// the fields; a check that fails says why inside the dialog, which stays
// open; Escape or Cancel lets everything go. Tab and Shift+Tab move between
// the fields.
#pragma once
#include "wm/window_manager.h"

constexpr int FORM_MAX_FIELDS = 8;
constexpr int FORM_TEXT_BYTES = 128;
constexpr int FORM_WHY_BYTES = 160;

struct form_field {
    const char* label;
    char text[FORM_TEXT_BYTES];  // the first text; what the user typed when accepted
};

// Judges the typed texts; 0 accepts them, otherwise why (FORM_WHY_BYTES) says
// what is wrong.
using form_check = int (*)(void* user, const form_field* fields, int count, char* why);

// Runs the dialog modally (title in its header, note under the fields, lines
// cut by '\n'); 1 when the user accepted fields that passed the check (their
// texts then hold what was typed), 0 when cancelled.
int form_dialog_run(const char* title, form_field* fields, int count, const char* note, form_check check, void* user,
                    window_manager* wm);
// Tab, Shift+Tab and Escape for a form that has the focus (the text fields
// keep every key while editing; the application's handler sees keys first
// and hands them here). 1 when the key was taken.
int form_dialog_key(const wm_event* event, window_manager* wm);
