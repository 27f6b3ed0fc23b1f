// SPDX-License-Identifier: MIT
// UTF-8 decoding and encoding, capacities and the conversion ring.
#include <gtest/gtest.h>

#include <cstring>

#include "base/textconv.h"

// Converts short texts between UTF-8, UTF-16 and UTF-32 and compares the exact units written,
// including the terminating zero. Most calls pass a buffer with its capacity in units; passing a
// null buffer and capacity 0 makes the converter return one of its own buffers, which later calls
// overwrite.
TEST(Utf, DecodeSkipsStrayBytesAndStopsAtTruncation) {
    uint32_t c;
    // The count covers the skipped stray byte as well as the letter: 1 + 1 = 2. The literal is
    // split so that A is not taken as another hex digit of the escape.
    EXPECT_EQ(utf8_char_decode("\x80" "A", &c), 2);
    EXPECT_EQ(c, 65u);
    EXPECT_EQ(utf8_char_decode("", &c), 1);
    EXPECT_EQ(c, 0u);
    char cut[] = {'a', static_cast<char>(0xC3), 0, 'X'};
    uint32_t out[8];
    utf8_to_utf32(out, 8, cut);
    EXPECT_EQ(out[0], 97u);
    EXPECT_EQ(out[1], 0u);  // the cut sequence ends the text; 'X' is never read
}

TEST(Utf, EncodeAndDecodeRoundTrip) {
    struct Case { uint32_t code; const char* bytes; };
    const Case cases[] = {{0x41, "A"}, {0xE9, "\xC3\xA9"}, {0x20AC, "\xE2\x82\xAC"}, {0x1F600, "\xF0\x9F\x98\x80"}};
    for (const Case& c : cases) {
        uint32_t text[2] = {c.code, 0};
        char out[8];
        utf32_to_utf8(out, 8, text);
        EXPECT_STREQ(out, c.bytes);
        uint32_t back[4];
        utf8_to_utf32(back, 4, c.bytes);
        EXPECT_EQ(back[0], c.code);
        EXPECT_EQ(back[1], 0u);
    }
}

TEST(Utf, CapacityDropsWholeCharacters) {
    const uint32_t euro[] = {0x20AC, 0};
    char out[8];
    memset(out, 'z', sizeof out);
    utf32_to_utf8(out, 1, euro);
    EXPECT_STREQ(out, "");
    // The euro sign needs 3 bytes plus a terminator, so capacity 3 yields an empty string rather
    // than a partial sequence, and 4 is the first that fits.
    utf32_to_utf8(out, 3, euro);
    EXPECT_STREQ(out, "");
    utf32_to_utf8(out, 4, euro);
    EXPECT_STREQ(out, "\xE2\x82\xAC");
    uint32_t wide[3];
    utf8_to_utf32(wide, 2, "ab");
    EXPECT_EQ(wide[0], 97u);
    EXPECT_EQ(wide[1], 0u);
}

TEST(Utf, Utf16SurrogatePairs) {
    uint16_t u16[8];
    utf8_to_utf16(u16, 8, "\xF0\x9F\x98\x80" "a");
    // 0x1F600 - 0x10000 = 0xF600; its upper ten bits, 0x3D, give 0xD83D and its lower ten, 0x200,
    // give 0xDE00.
    EXPECT_EQ(u16[0], 0xD83D);
    EXPECT_EQ(u16[1], 0xDE00);
    EXPECT_EQ(u16[2], 'a');
    EXPECT_EQ(u16[3], 0);
    utf8_to_utf16(u16, 2, "\xF0\x9F\x98\x80");  // the pair and terminator need 3 units
    EXPECT_EQ(u16[0], 0);
    const uint16_t pair[] = {0xD83D, 0xDE00, 0};
    char out[8];
    utf16_to_utf8(out, 8, pair);
    EXPECT_STREQ(out, "\xF0\x9F\x98\x80");
}

TEST(Utf, RingOfFourBuffers) {
    const uint32_t a[] = {'a', 0};
    char* first = utf32_to_utf8(nullptr, 0, a);
    EXPECT_STREQ(first, "a");
    // These are calls two to four, so the next one comes back to the first buffer and overwrites
    // its text.
    for (int i = 0; i < 3; i++) EXPECT_NE(utf32_to_utf8(nullptr, 0, a), first);
    const uint32_t b[] = {'b', 0};
    char* fifth = utf32_to_utf8(nullptr, 0, b);
    EXPECT_EQ(fifth, first);
    EXPECT_STREQ(first, "b");
    uint32_t* ring32 = utf8_to_utf32(nullptr, 0, std::string(400, 'x').c_str());
    EXPECT_EQ(ring32[255], 0u);  // 256 units of capacity, terminator included
    EXPECT_EQ(ring32[254], 'x');
}
