// SPDX-License-Identifier: MIT
// Names from song files in the forms the tool shows or writes them: for a
// terminal, in JSON, in a sound file's tags.
#include "cli/names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct name_case {
    std::string raw;
    std::string terminal;  // escaped_name, unquoted
    std::string json;      // json_string
    std::string tag;       // tag_text
};

TEST(Names, EachFormIsSafeForWhereItGoes) {
    const name_case cases[] = {
        {"Lantern Tide", "Lantern Tide", "\"Lantern Tide\"", "Lantern Tide"},
        // A two-byte character is kept whole (U+00DC, C3 9C).
        {"Lead/\xC3\x9C 2*", "Lead/\xC3\x9C 2*", "\"Lead/\xC3\x9C 2*\"", "Lead/\xC3\x9C 2*"},
        // An escape sequence that would retitle a terminal: ESC ] 0 ; ... BEL.
        {"\x1B]0;owned\x07", "\\x1B]0;owned\\x07", "\"\\u001B]0;owned\\u0007\"", "]0;owned"},
        {"two\nlines\r", "two\\x0Alines\\x0D", "\"two\\u000Alines\\u000D\"", "two lines"},
        {"del\x7F", "del\\x7F", "\"del\\u007F\"", "del"},
        // U+009B, the one-character control sequence introducer (C2 9B).
        {"csi\xC2\x9B" "2J", "csi\\xC2\\x9B2J", "\"csi\\u009B2J\"", "csi 2J"},
        {"back\\slash \"q\"", "back\\\\slash \"q\"", "\"back\\\\slash \\\"q\\\"\"", "back\\slash \"q\""},
        // Bytes that are not UTF-8: a stray byte, an overlong '/', a
        // surrogate (ED A0 80), a sequence cut short, a byte above F4. As a
        // tag each is a Latin-1 character (E9 = U+00E9, C3 A9 in UTF-8).
        {"caf\xE9", "caf\\xE9", "\"caf\xEF\xBF\xBD\"", "caf\xC3\xA9"},
        {"\xC0\xAF", "\\xC0\\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"", "\xC3\x80\xC2\xAF"},
        // As Latin-1, A0 is a no-break space (C2 A0) and 80 a control, which
        // becomes a space and is trimmed at the end.
        {"\xED\xA0\x80", "\\xED\\xA0\\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", "\xC3\xAD\xC2\xA0"},
        {"end\xE2\x82", "end\\xE2\\x82", "\"end\xEF\xBF\xBD\xEF\xBF\xBD\"", "end\xC3\xA2"},
        {"\xF5\x80\x80\x80", "\\xF5\\x80\\x80\\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"",
         "\xC3\xB5"},
        // The largest code point, F4 8F BF BF, is kept.
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", "\"\xF4\x8F\xBF\xBF\"", "\xF4\x8F\xBF\xBF"},
        {"  padded\t ", "  padded\\x09 ", "\"  padded\\u0009 \"", "padded"},
        {"", "", "\"\"", ""},
    };
    for (const name_case& c : cases) {
        EXPECT_EQ(escaped_name(c.raw.c_str(), c.raw.size() + 1, false), c.terminal) << c.raw;
        EXPECT_EQ(json_string(c.raw.c_str(), c.raw.size() + 1), c.json) << c.raw;
        EXPECT_EQ(tag_text(c.raw.c_str(), c.raw.size() + 1), c.tag) << c.raw;
    }
}

TEST(Names, QuotesEscapedOnlyInsideQuotes) {
    EXPECT_EQ(escaped_name("say \"hi\"", 32, true), "say \\\"hi\\\"");
    EXPECT_EQ(escaped_name("say \"hi\"", 32, false), "say \"hi\"");
}

TEST(Names, ReadUpToTheFieldEndWithoutANul) {
    // A 32-byte module name field whose name fills it: nothing past it is read.
    char field[40];
    std::memset(field, 'a', sizeof field);
    field[39] = 0;
    EXPECT_EQ(escaped_name(field, 32, true), std::string(32, 'a'));
    EXPECT_EQ(json_string(field, 32), "\"" + std::string(32, 'a') + "\"");
    // A character cut by the field's end is not UTF-8 there.
    const char cut[] = {'x', '\xC3', '\x9C'};
    EXPECT_EQ(escaped_name(cut, 2, false), "x\\xC3");
}

TEST(Names, Utf8SequenceLengths) {
    struct sequence_case {
        std::string bytes;
        int length;
        uint32_t code;
    };
    const sequence_case cases[] = {
        {"A", 1, 0x41},
        {"\xC2\x80", 2, 0x80},             // the least two-byte value
        {"\xDF\xBF", 2, 0x7FF},
        {"\xE0\xA0\x80", 3, 0x800},        // the least three-byte value
        {"\xE0\x9F\xBF", 0, 0},            // 0x7FF in three bytes: overlong
        {"\xEF\xBF\xBD", 3, 0xFFFD},
        {"\xF0\x90\x80\x80", 4, 0x10000},
        {"\xF0\x8F\xBF\xBF", 0, 0},        // 0xFFFF in four bytes: overlong
        {"\xF4\x90\x80\x80", 0, 0},        // 0x110000: beyond Unicode
        {"\x80", 0, 0},                    // a continuation byte alone
        {"\xC3", 0, 0},                    // cut short
        {"\xC3" "A", 0, 0},                // not followed by a continuation byte
    };
    for (const sequence_case& c : cases) {
        uint32_t code = 0;
        int n = utf8_sequence(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), &code);
        EXPECT_EQ(n, c.length) << c.bytes;
        if (n) {
            EXPECT_EQ(code, c.code) << c.bytes;
        }
    }
}

}  // namespace
