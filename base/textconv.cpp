// SPDX-License-Identifier: MIT
// Number formatting and the UTF conversions. Every conversion keeps its result
// and terminator inside the capacity and never splits a multi-byte sequence or
// surrogate pair.
#include "base/textconv.h"

namespace {

// Converts 32-bit integers to and from text, and text between UTF-8 and the two wide encodings.
// Each wide conversion supplies a small callable for its own encoding to a shared template, which
// owns the loop, the capacity check and the terminator. When the caller passes no buffer, the
// result goes into the current ring buffer. The ring index is process-wide state that moves on
// once per conversion.
constexpr int kRingBytes = 1024;
// Aligned for uint32_t, since one buffer serves all unit sizes: 256 UTF-32 units, 512 UTF-16 units
// or 1024 bytes.
alignas(4) unsigned char g_ring[4][kRingBytes];
int g_ring_pos = 0;

void* ring_buffer() { return g_ring[g_ring_pos]; }
void ring_advance() { g_ring_pos = (g_ring_pos + 1) & 3; }

// Decodes the character at s; returns bytes consumed, 0 code at the end.
// A sequence cut short by the terminator ends the text there.
int decode(const unsigned char* s, uint32_t* code) {
    // Counts bytes that cannot start a character (0x80..0xBF, 0xF8..0xFF). They are part of the
    // returned length, so the caller steps past them: 80 41 gives code 0x41 and returns 2.
    int skipped = 0;
    for (;;) {
        unsigned b = s[skipped];
        if (b == 0) { *code = 0; return skipped; }
        int extra;
        uint32_t c;
        if (b < 0x80) { *code = b; return skipped + 1; }
        if (b >= 0xC0 && b <= 0xDF) { extra = 1; c = b & 0x1F; }
        else if (b >= 0xE0 && b <= 0xEF) { extra = 2; c = b & 0x0F; }
        else if (b >= 0xF0 && b <= 0xF7) { extra = 3; c = b & 0x07; }
        else { skipped++; continue; }
        const unsigned char* p = s + skipped + 1;
        for (int i = 0; i < extra; i++) {
            // Tested before the byte is used, so a sequence cut short never leads to a read past
            // the terminator. E2 82 00 returns 2, the offset of the terminator.
            if (p[i] == 0) { *code = 0; return skipped + 1 + i; }
            c = (c << 6) | (p[i] & 0x3F);
        }
        *code = c;
        return skipped + 1 + extra;
    }
}

// Must agree with the byte counts encode_utf8 writes, because wide_to_utf8 reserves room by this
// number.
int utf8_length(uint32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// Writes no terminator and checks no bound; the caller has made room. U+20AC becomes E2 82 AC.
void encode_utf8(uint32_t c, char* out) {
    auto* o = reinterpret_cast<unsigned char*>(out);
    if (c < 0x80) { o[0] = static_cast<unsigned char>(c); }
    else if (c < 0x800) { o[0] = 0xC0 | ((c >> 6) & 0x1F); o[1] = 0x80 | (c & 0x3F); }
    else if (c < 0x10000) { o[0] = 0xE0 | ((c >> 12) & 0x0F); o[1] = 0x80 | ((c >> 6) & 0x3F); o[2] = 0x80 | (c & 0x3F); }
    else { o[0] = 0xF0 | ((c >> 18) & 0x07); o[1] = 0x80 | ((c >> 12) & 0x3F); o[2] = 0x80 | ((c >> 6) & 0x3F); o[3] = 0x80 | (c & 0x3F); }
}

}  // namespace

void int_to_string(int value, char* out) {
    // Negated as unsigned, so that INT_MIN gives 2147483648 without signed overflow.
    uint32_t mag = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    char digits[10];
    int n = 0;
    // Digits come out lowest first and are reversed below; the do loop makes 0 print as "0".
    do { digits[n++] = static_cast<char>('0' + mag % 10); mag /= 10; } while (mag && n < 10);
    int k = 0;
    if (value < 0) out[k++] = '-';
    while (n) out[k++] = digits[--n];
    out[k] = 0;
}

// Works on the two's complement bits, so -1 gives FFFFFFFF; out needs up to 9 bytes.
void hex_int_to_string(int value, char* out) {
    uint32_t v = static_cast<uint32_t>(value);
    char digits[8];
    int n = 0;
    do { digits[n++] = "0123456789ABCDEF"[v & 15]; v >>= 4; } while (v && n < 8);
    int k = 0;
    while (n) out[k++] = digits[--n];
    out[k] = 0;
}

// Reads from the right, and only digits raise the place value, so other characters drop out:
// "1,234" gives 1234. A '-' anywhere negates. Large values wrap modulo 2^32.
int string_to_int(const char* text) {
    if (!text) return 0;
    int len = 0;
    while (text[len]) len++;
    uint32_t sum = 0, place = 1;
    bool negative = false;
    for (int i = len - 1; i >= 0; i--) {
        char c = text[i];
        if (c >= '0' && c <= '9') { sum += static_cast<uint32_t>(c - '0') * place; place *= 10; }
        else if (c == '-') negative = true;
    }
    return static_cast<int>(negative ? 0u - sum : sum);
}

int utf8_char_decode(const char* text, uint32_t* code) {
    uint32_t c = 0;
    int n = text ? decode(reinterpret_cast<const unsigned char*>(text), &c) : 0;
    if (code) *code = c;
    // Never returns 0, even for null text, so callers must stop on code 0 and not on the length.
    return c == 0 ? (n > 0 ? n : 1) : n;
}

namespace {

// Decodes UTF-8 text into units of a wide encoding: units_of(c, units)
// writes the code point's units and returns their count. Whole characters
// only, the terminator always inside the capacity.
template <typename Unit, typename UnitsOf>
Unit* utf8_to_wide(Unit* out, int capacity, const char* text, UnitsOf units_of) {
    if (!out) { out = static_cast<Unit*>(ring_buffer()); capacity = kRingBytes / static_cast<int>(sizeof(Unit)); }
    int k = 0;
    // With no capacity nothing is written, not even a terminator.
    if (capacity > 0) {
        auto* s = reinterpret_cast<const unsigned char*>(text ? text : "");
        for (;;) {
            uint32_t c;
            s += decode(s, &c);
            if (c == 0) break;
            Unit units[2];
            int n = units_of(c, units);
            // The 1 is the terminator. With capacity 2, a surrogate pair needs 0 + 2 + 1 = 3, so
            // the result is empty.
            if (k + n + 1 > capacity) break;
            for (int i = 0; i < n; i++) out[k++] = units[i];
        }
        out[k] = 0;
    }
    // Moves on even when the caller gave a buffer, so those conversions also age earlier ring
    // results.
    ring_advance();
    return out;
}

// Encodes the code points that next_code() yields (0 ends) as UTF-8.
template <typename NextCode>
char* wide_to_utf8(char* out, int capacity, NextCode next_code) {
    if (!out) { out = static_cast<char*>(ring_buffer()); capacity = kRingBytes; }
    int k = 0;
    if (capacity > 0) {
        for (uint32_t c = next_code(); c; c = next_code()) {
            int n = utf8_length(c);
            if (k + n + 1 > capacity) break;
            encode_utf8(c, out + k);
            k += n;
        }
        out[k] = 0;
    }
    ring_advance();
    return out;
}

}  // namespace

uint32_t* utf8_to_utf32(uint32_t* out, int capacity, const char* text) {
    return utf8_to_wide(out, capacity, text, [](uint32_t c, uint32_t* units) {
        units[0] = c;
        return 1;
    });
}

uint16_t* utf8_to_utf16(uint16_t* out, int capacity, const char* text) {
    return utf8_to_wide(out, capacity, text, [](uint32_t c, uint16_t* units) {
        if (c <= 0xFFFF) {
            units[0] = static_cast<uint16_t>(c);
            return 1;
        }
        // U+1F600 leaves v = 0xF600, whose upper and lower ten bits give D83D DE00.
        uint32_t v = c - 0x10000;
        units[0] = static_cast<uint16_t>(0xD800 | ((v >> 10) & 0x3FF));
        units[1] = static_cast<uint16_t>(0xDC00 | (v & 0x3FF));
        return 2;
    });
}

char* utf32_to_utf8(char* out, int capacity, const uint32_t* text) {
    int i = 0;
    return wide_to_utf8(out, capacity, [&] { return text ? text[i] ? text[i++] : 0u : 0u; });
}

char* utf16_to_utf8(char* out, int capacity, const uint16_t* text) {
    int i = 0;
    return wide_to_utf8(out, capacity, [&]() -> uint32_t {
        if (!text || !text[i]) return 0;
        uint32_t c = text[i++];
        // Looking at text[i] is within bounds, as it is at worst the terminator. An unpaired
        // surrogate passes through as its own code.
        if (c >= 0xD800 && c <= 0xDBFF && text[i] >= 0xDC00 && text[i] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i++] - 0xDC00);
        return c;
    });
}
