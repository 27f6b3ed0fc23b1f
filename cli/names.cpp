// SPDX-License-Identifier: MIT
// Safe forms of names read from song files.
#include "cli/names.h"

#include <cstdio>
#include <cstring>

namespace {

// Takes a code point, not a byte: 0x85 is a control character here, though the same value is also
// an ordinary continuation byte within a UTF-8 sequence.
bool is_control(uint32_t code) { return code < 0x20 || (code >= 0x7F && code < 0xA0); }

// The form must hold exactly one conversion for an unsigned value. The longest result in use, a
// backslash, "u" and four digits, takes 7 of the 8 bytes with its NUL.
std::string hex_byte(const char* form, unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, form, value);
    return text;
}

// The thresholds are where one, two and three bytes stop being enough. U+00E9 needs two: C0 with
// its upper bits 3 gives C3, 80 with its lower six bits gives A9.
void append_utf8(std::string* out, uint32_t code) {
    if (code < 0x80) {
        *out += static_cast<char>(code);
    } else if (code < 0x800) {
        *out += static_cast<char>(0xC0 | (code >> 6));
        *out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *out += static_cast<char>(0xE0 | (code >> 12));
        *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (code >> 18));
        *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Calls each(code, bytes, length, valid) for every character of the text:
// a valid sequence, or one byte that is not UTF-8 (code = the byte).
template <typename Each>
void for_each_character(const char* text, size_t max_bytes, Each each) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    // A null text counts as empty, and a text without a NUL is read no further than max_bytes.
    size_t size = text ? strnlen(text, max_bytes) : 0;
    for (size_t i = 0; i < size;) {
        uint32_t code;
        // Gets only the bytes that remain, so a sequence cut off by max_bytes is taken as invalid
        // bytes instead of being read past the end.
        int n = utf8_sequence(bytes + i, size - i, &code);
        if (n > 0) {
            each(code, text + i, static_cast<size_t>(n), true);
            i += static_cast<size_t>(n);
        } else {
            // Moves on by a single byte, so a good character after a bad one is kept: in E2 41 the
            // E2 is reported as invalid and the 41 still as "A".
            each(bytes[i], text + i, size_t{1}, false);
            i++;
        }
    }
}

}  // namespace

int utf8_sequence(const unsigned char* text, size_t size, uint32_t* code) {
    if (size == 0) return 0;
    unsigned char lead = text[0];
    if (lead < 0x80) {
        *code = lead;
        return 1;
    }
    // Lead bytes: C2-DF two bytes, E0-EF three, F0-F4 four; C0, C1 and F5-FF
    // begin only overlong or out-of-range forms.
    int length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || static_cast<size_t>(length) > size) return 0;
    // The mask keeps the lead byte's own bits of the code: 1F for two bytes, 0F for three, 07 for
    // four. Each continuation byte then adds six more.
    uint32_t value = lead & (0x7F >> length);
    for (int k = 1; k < length; k++) {
        if ((text[k] & 0xC0) != 0x80) return 0;
        value = (value << 6) | (text[k] & 0x3F);
    }
    // The least code each length may carry, indexed by length. E0 80 AF decodes to 0x2F, below
    // 0x800, and is refused as overlong; ED A0 80 gives D800, a surrogate. On refusal the caller's
    // code is left unset.
    static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kLeast[length] || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000)) return 0;
    *code = value;
    return length;
}

std::string escaped_name(const char* text, size_t max_bytes, bool quoted) {
    std::string out;
    for_each_character(text, max_bytes, [&](uint32_t code, const char* bytes, size_t n, bool valid) {
        if (!valid || is_control(code)) {
            // Escapes the bytes, not the code: the valid two-byte control U+0085 shows as
            // \xC2\x85.
            for (size_t k = 0; k < n; k++) out += hex_byte("\\x%02X", static_cast<unsigned char>(bytes[k]));
        } else if (code == '\\' || (quoted && code == '"')) {
            // Doubling the backslash keeps a name that literally contains "\x1B" apart from an
            // escaped control byte.
            out += '\\';
            out += static_cast<char>(code);
        } else {
            out.append(bytes, n);
        }
    });
    return out;
}

std::string json_string(const char* text, size_t max_bytes) {
    std::string out = "\"";
    for_each_character(text, max_bytes, [&](uint32_t code, const char* bytes, size_t n, bool valid) {
        // Validity is tested first, since a stray byte such as 0x85 would otherwise pass for a
        // control character. Each invalid byte gives one replacement character.
        if (!valid) out += "\xEF\xBF\xBD";  // U+FFFD
        else if (code == '"' || code == '\\') (out += '\\') += static_cast<char>(code);
        else if (is_control(code)) out += hex_byte("\\u%04X", code);
        else out.append(bytes, n);
    });
    return out + "\"";
}

// Needs no look at validity: an invalid byte comes with its own value as code, which is its
// Latin-1 character. A lone E9 is thus written as C3 A9.
std::string tag_text(const char* text, size_t max_bytes) {
    std::string out;
    for_each_character(text, max_bytes, [&](uint32_t code, const char*, size_t, bool) {
        append_utf8(&out, is_control(code) ? ' ' : code);
    });
    size_t first = out.find_first_not_of(' ');
    // A name of nothing but spaces, or an empty one, ends here; substr would throw on this
    // position.
    if (first == std::string::npos) return "";
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}
