// SPDX-License-Identifier: MIT
// Checks made before a song file is read, so that a file that cannot be a
// song is refused with a reason instead of replacing the song being edited
// with an empty one, and so that no read can block (a named pipe, a device).
#pragma once

// 0 when path is a readable regular file that starts as a song file does;
// otherwise 1 and why (DOCUMENT_MESSAGE_BYTES) says what is wrong.
int song_file_check(const char* path, char* why);
// The last part of a path (after its last '/').
const char* song_file_name(const char* path);
