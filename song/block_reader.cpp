// SPDX-License-Identifier: MIT
// Bounds-checked payload reader shared by the song and module loaders.
#include "song/block_reader.h"

#include <cstring>

// Decodes and encodes little-endian integers byte by byte, so host byte order and payload
// alignment do not matter, and copies blocks with zero padding.
int block_read_int32(const void* payload, int32_t size, int32_t at, int32_t* out) {
    // Comparing with size - 4 instead of forming at + 4 avoids overflow; with size 10 the last
    // offset accepted is 6.
    if (!payload || at < 0 || size < 4 || at > size - 4) return 1;
    const auto* b = static_cast<const uint8_t*>(payload) + at;
    *out = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
    return 0;
}

uint16_t block_read_uint16(const void* payload, int32_t size, int32_t at) {
    // A stored zero and a failed read look alike to the caller.
    if (!payload || at < 0 || size < 2 || at > size - 2) return 0;
    const auto* b = static_cast<const uint8_t*>(payload) + at;
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

int32_t block_copy(void* dest, int32_t capacity, const void* payload, int32_t size) {
    if (capacity <= 0) return 0;
    // A null payload or negative size counts as empty, so dest is cleared whole.
    int32_t n = payload && size > 0 ? (size < capacity ? size : capacity) : 0;
    if (n > 0) std::memcpy(dest, payload, n);
    std::memset(static_cast<uint8_t*>(dest) + n, 0, capacity - n);
    return n;
}

// The caller provides four writable bytes at dest.
void block_put_int32(uint8_t* dest, int32_t value) {
    auto v = static_cast<uint32_t>(value);
    dest[0] = static_cast<uint8_t>(v);
    dest[1] = static_cast<uint8_t>(v >> 8);
    dest[2] = static_cast<uint8_t>(v >> 16);
    dest[3] = static_cast<uint8_t>(v >> 24);
}
