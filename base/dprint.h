// Debug log: one printf-like channel (%d, %x and %s only) that appends every
// message to the log file and prints it to standard output.
#pragma once

void dprint(const char* format, ...);
// Formats into the caller's buffer (NUL-terminated); the caller sizes it.
void sprint(char* dest, const char* format, ...);
// Sets the log file name (not copied); null disables dprint entirely.
void dprint_set_file(const char* name);
void dprint_remove_file();
// Returns to the static 256-byte buffer; later messages are cut to 255 bytes.
void dprint_free_buffer();
void dprint_off();
void dprint_on();
