// SPDX-License-Identifier: MIT
// Number/text conversions and UTF-8 <-> UTF-32/UTF-16 conversions. Without an
// output buffer a conversion writes into a ring of four static 1024-byte
// buffers, valid until three further conversions have run.
#pragma once
#include <cstdint>

void int_to_string(int value, char* out);      // out: room for 12 bytes
void hex_int_to_string(int value, char* out);  // upper-case digits, no leading zeros
int string_to_int(const char* text);

uint32_t* utf8_to_utf32(uint32_t* out, int capacity, const char* text);
char* utf32_to_utf8(char* out, int capacity, const uint32_t* text);
uint16_t* utf8_to_utf16(uint16_t* out, int capacity, const char* text);
char* utf16_to_utf8(char* out, int capacity, const uint16_t* text);
// Decodes one character; returns the bytes consumed (skipped bytes included).
// At the end of the text it stores 0 and returns 1.
int utf8_char_decode(const char* text, uint32_t* code);
