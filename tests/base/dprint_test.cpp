// SPDX-License-Identifier: MIT
// Debug log: formatting rules, the growing buffer, the file and stdout copies.
#include <gtest/gtest.h>

#include <string>

#include "base/dprint.h"
#include "base/test_dir.h"

TEST(Sprint, FormatRules) {
    char buf[128];
    // Hexadecimal digits come out in upper case without a prefix; the "b" before 1F is the
    // format's own letter.
    sprint(buf, "a%db%xc%s", -42, 0x1F, "str");
    EXPECT_STREQ(buf, "a-42b1Fcstr");
    sprint(buf, "[%s]", static_cast<const char*>(nullptr));
    EXPECT_STREQ(buf, "[]");
    sprint(buf, "100%");
    EXPECT_STREQ(buf, "100");
    sprint(buf, "%%d", 7);  // the first '%' is dropped, "%d" then converts
    EXPECT_STREQ(buf, "7");
    // An unknown conversion loses its '%', keeps its letter and takes no argument, so 5 is still
    // there for %d.
    sprint(buf, "%q%d", 5);
    EXPECT_STREQ(buf, "q5");
    sprint(buf, "%x", -1);
    EXPECT_STREQ(buf, "FFFFFFFF");
}

TEST(Dprint, LongMessageReachesFileAndStdoutWhole) {
    test_dir dir;
    dprint_set_file("log.txt");
    // With the brackets and the newline the message is 1003 bytes, far beyond the 255 characters
    // that the static buffer holds, so it comes out whole only if the buffer grows.
    std::string text(1000, 'k');
    captured_stdout out;
    dprint("<%s>\n", text.c_str());
    std::string printed = out.finish();
    EXPECT_EQ(printed, "<" + text + ">\n");
    EXPECT_EQ(read_file("log.txt"), "<" + text + ">\n");
    dprint_set_file("log.txt");
}

TEST(Dprint, NullFileNameAndOffPrintNothing) {
    test_dir dir;
    captured_stdout out;
    // A null name silences standard output as well, not just the file.
    dprint_set_file(nullptr);
    dprint("hidden\n");
    dprint_set_file("log.txt");
    // Switching off is counted: after two calls, one dprint_on still leaves the log silent, and
    // the second brings it back.
    dprint_off();
    dprint_off();
    dprint("hidden\n");
    dprint_on();
    dprint("hidden\n");
    dprint_on();
    dprint_on();  // stays at 0
    dprint("shown\n");
    EXPECT_EQ(out.finish(), "shown\n");
    EXPECT_EQ(read_file("log.txt"), "shown\n");
    dprint_remove_file();
    EXPECT_EQ(read_file("log.txt"), "");
}

TEST(Dprint, StaticBufferCutsLongTextAfterFree) {
    test_dir dir;
    dprint_set_file("log.txt");
    // Without its heap buffer the log falls back on the static one, which cuts the 600 characters
    // to 255.
    dprint_free_buffer();
    captured_stdout out;
    dprint("%s", std::string(600, 'z').c_str());
    EXPECT_EQ(out.finish(), std::string(255, 'z'));
}
