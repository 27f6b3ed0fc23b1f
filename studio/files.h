// SPDX-License-Identifier: MIT
// The studio's file work, as the user meets it: New, Open, Save, Save As,
// Export and Quit with their dialogs, the question before a changed song is
// left ("Save changes to NAME?"), and the offer to restore what a crashed
// run left. Each runs from the main loop, never from an event's handling.
#pragma once

struct studio;

void files_new(studio* s);
void files_open(studio* s);
// Opens path; a song that cannot be opened leaves the current one and says
// why in a message dialog. 0 when opened.
int files_open_path(studio* s, const char* path);
// 0 when the song was saved (Save of an untitled song asks for a name).
int files_save(studio* s);
int files_save_as(studio* s);
void files_export(studio* s);
// Ends the run once the song is saved or its changes may go.
void files_quit(studio* s);
void files_offer_restore(studio* s);
// "Save changes to NAME?" when the song has unsaved changes: 1 when the
// caller may go on (saved, or the changes may go), 0 when it is cancelled.
int files_may_leave_song(studio* s);
// The file dialog for a file that goes with the song (a module file, a
// sample): it starts in the song's folder with name in the name field; the
// chosen path (the dialog's buffer) or null.
const char* files_choose(studio* s, const char* title, const char* mask, const char* name);
// Breaks text into lines of at most width characters at spaces, for the
// message dialogs (out holds size bytes).
void files_wrap(const char* text, int width, char* out, int size);
