// SPDX-License-Identifier: MIT
// Debug log: one printf-like channel (%d, %x and %s only) that appends every
// message to the log file and prints it to standard output.
#pragma once
#include <cstdio>

void dprint(const char* format, ...);
// Formats into the caller's buffer (NUL-terminated); the caller sizes it.
void sprint(char* dest, const char* format, ...);
// Sets the log file name (not copied); null disables dprint entirely, an
// empty name keeps the messages out of any file.
void dprint_set_file(const char* name);
// Where the messages print besides the log file: standard output unless
// set (a program whose standard output carries data sends them elsewhere).
void dprint_set_console(FILE* stream);
void dprint_remove_file();
// Returns to the static 256-byte buffer; later messages are cut to 255 bytes.
void dprint_free_buffer();
void dprint_off();
void dprint_on();
