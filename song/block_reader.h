// SPDX-License-Identifier: MIT
// Bounds-checked access to block payloads read from song and module files:
// every read names the payload's size and fails (or pads) instead of
// reading past it. The loaders do no pointer arithmetic on file data.
#pragma once
#include <cstdint>

// Reads the little-endian int32 at byte offset `at`; 0 on success, 1 when the
// payload is too short (out is then unchanged).
int block_read_int32(const void* payload, int32_t size, int32_t at, int32_t* out);
// Reads the little-endian uint16 at byte offset `at`, 0 when out of range.
uint16_t block_read_uint16(const void* payload, int32_t size, int32_t at);
// Copies min(size, capacity) bytes and clears the rest of dest; returns the
// bytes copied.
int32_t block_copy(void* dest, int32_t capacity, const void* payload, int32_t size);

// Little-endian encoding for writers.
void block_put_int32(uint8_t* dest, int32_t value);
