// SPDX-License-Identifier: MIT
// Names from song files shown to people or written into other files. A song
// or module name may hold any bytes: control bytes that would move a
// terminal's cursor, retitle or clear it, and bytes that are not UTF-8.
// Each use gets the form it can carry safely.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The length of the valid UTF-8 sequence that starts text (size bytes
// available), with its code point; 0 when it is not one (a stray or
// overlong byte, a surrogate, a sequence cut short).
int utf8_sequence(const unsigned char* text, size_t size, uint32_t* code);
// For a terminal: printable characters as they are; control characters
// (C0, DEL, C1) and bytes that are not UTF-8 as \xNN; a backslash as \\, and
// with quoted a double quote as \". Reads up to max_bytes or the first NUL.
std::string escaped_name(const char* text, size_t max_bytes, bool quoted);
// A JSON string, quotes included: control characters as \u00NN, a quote and
// a backslash escaped, bytes that are not UTF-8 as U+FFFD.
std::string json_string(const char* text, size_t max_bytes);
// For a tag in a sound file: UTF-8 without control characters (each becomes
// a space), a byte that is not UTF-8 read as Latin-1, spaces at the ends
// trimmed.
std::string tag_text(const char* text, size_t max_bytes);
