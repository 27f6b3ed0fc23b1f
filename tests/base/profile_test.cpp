// SPDX-License-Identifier: MIT
// Configuration profile parsing and the string list.
#include <gtest/gtest.h>

#include "base/mem.h"
#include "base/profile.h"
#include "base/test_dir.h"
#include "support/gcc_false_positive.h"
#include "support/time_bound.h"

namespace {
struct loaded_profile {
    profile p{};
    explicit loaded_profile(const std::string& text) {
        write_file("config.ini", text);
        profile_new(&p);
        profile_load("config.ini", &p);
    }
    ~loaded_profile() { profile_close(&p); }
};
}  // namespace

TEST(Profile, LinesOfBothConventions) {
    test_dir dir;
    for (const char* eol : {"\n", "\r\n"}) {
        std::string e = eol;
        loaded_profile cfg("windowname  My Player" + e + "frequency 44100 Hz" + e + "//frequency 22050" + e +
                           "lonelykey" + e + "noborder\t1" + e + "\t/ comment" + e + e + "path a/b/c  " + e +
                           "windowname Second");
        EXPECT_STREQ(profile_get_str("windowname", &cfg.p), "My Player");
        EXPECT_EQ(profile_get_int("frequency", &cfg.p), 44100);
        EXPECT_EQ(profile_get_str("lonelykey", &cfg.p), nullptr);
        EXPECT_EQ(profile_get_int("lonelykey", &cfg.p), -1);
        EXPECT_EQ(profile_get_int("noborder", &cfg.p), 1);
        EXPECT_STREQ(profile_get_str("path", &cfg.p), "a/b/c  ");
        EXPECT_EQ(profile_get_str("//frequency", &cfg.p), nullptr);
        EXPECT_EQ(profile_get_str(nullptr, &cfg.p), nullptr);
    }
}

TEST(Profile, MissingFileAndLongTokens) {
    test_dir dir;
    profile p{};
    profile_new(&p);
    profile_load("absent.ini", &p);
    EXPECT_EQ(profile_get_int("frequency", &p), -1);
    profile_close(&p);
    loaded_profile cfg(std::string(200, 'k') + " " + std::string(300, 'v') + "\nnext 5\n");
    EXPECT_STREQ(profile_get_str(std::string(128, 'k').c_str(), &cfg.p), std::string(128, 'v').c_str());
    EXPECT_EQ(profile_get_int("next", &cfg.p), 5);
}

TEST(Profile, GrowsByFourSlots) {
    profile p{};
    profile_new(&p);
    EXPECT_EQ(p.slots, 4);
    // GCC 12 -O3 sees the prepended "k" overlap itself inside std::string.
    GCC_FALSE_POSITIVE_BEGIN("-Wrestrict")
    for (int i = 0; i < 5; i++) EXPECT_EQ(profile_add_value(("k" + std::to_string(i)).c_str(), "v", &p), i);
    GCC_FALSE_POSITIVE_END
    EXPECT_EQ(p.slots, 8);
    EXPECT_EQ(profile_add_value(nullptr, "v", &p), -1);
    EXPECT_EQ(profile_add_value("novalue", nullptr, &p), 5);
    EXPECT_EQ(profile_get_str("novalue", &p), nullptr);
    profile_close(&p);
    EXPECT_EQ(p.slots, 0);
}

// A pair whose key cannot be copied is refused whole: the value copied
// before it is freed, not left in the free slot for the next pair to find
// (or to leak when that pair brings a value of its own).
TEST(Profile, AKeyThatCannotBeCopiedTakesItsValueAlong) {
    profile p{};
    profile_new(&p);
    ASSERT_EQ(profile_add_value("kept", "v", &p), 0);
    // A key alone fails the same way; its message also brings up the log's
    // buffer, which stays, so that the count below sees only the profile.
    mem_fail_allocations(1, 1);
    EXPECT_EQ(profile_add_value("alone", nullptr, &p), -1);
    const int32_t usage = mem_get_usage(0);
    mem_fail_allocations(2, 1);  // the value's copy succeeds, the key's fails
    EXPECT_EQ(profile_add_value("lost", "stale", &p), -1);
    mem_fail_allocations(1, 0);
    EXPECT_EQ(mem_get_usage(0), usage);
    EXPECT_EQ(p.values[1], nullptr);
    EXPECT_EQ(profile_get_str("lost", &p), nullptr);
    // The free slot goes to the next pair, which has no value.
    EXPECT_EQ(profile_add_value("next", nullptr, &p), 1);
    EXPECT_EQ(profile_get_str("next", &p), nullptr);
    EXPECT_STREQ(profile_get_str("kept", &p), "v");
    profile_close(&p);
}

TEST(Profile, ManyPairsLoadInLinearTime) {
    // 200000 pairs (4 MB): searching every slot for a free one and growing
    // the arrays 4 slots at a time cost minutes; each pair must cost the same.
    test_dir dir;
    std::string text;
    for (int i = 0; i < 200000; i++) text += "key" + std::to_string(i) + " value " + std::to_string(i) + "\n";
    text += "key0 again\n";
    write_file("config.ini", text);
    profile p{};
    double seconds = seconds_taken([&] { profile_load("config.ini", &p); });
    EXPECT_EQ(p.slots, 200004);  // 200001 pairs, in steps of 4
    EXPECT_STREQ(profile_get_str("key0", &p), "value 0");
    EXPECT_STREQ(profile_get_str("key199999", &p), "value 199999");
    EXPECT_STREQ(p.values[200000], "again");
    profile_close(&p);
    EXPECT_LT(seconds, kLinearWorkSeconds);
}

TEST(StringList, SortPutsAttributeOneFirstThenByText) {
    string_list* l = list_new();
    list_add_item("b", 0, l);
    list_add_item("z", 1, l);
    list_add_item("a", 0, l);
    list_sort(l);
    EXPECT_STREQ(list_get_item(0, l), "z");
    EXPECT_STREQ(list_get_item(1, l), "a");
    EXPECT_STREQ(list_get_item(2, l), "b");
    EXPECT_EQ(list_get_attr(0, l), 1);
    EXPECT_EQ(list_get_attr(1, l), 0);
    EXPECT_EQ(list_get_item(3, l), nullptr);
    EXPECT_EQ(list_get_item(-1, l), nullptr);
    EXPECT_EQ(list_get_attr(9, l), 0);
    EXPECT_EQ(list_get_selected(l), -1);
    list_close(l);
}

TEST(StringList, RefusesItemsBeyondCapacity) {
    string_list* l = list_new();
    std::string item(100, 'x');
    for (int i = 0; i < 200; i++) list_add_item(item.c_str(), 0, l);
    EXPECT_EQ(l->count, 16000 / 102);  // each item takes attribute + text + NUL
    EXPECT_STREQ(list_get_item(l->count - 1, l), item.c_str());
    list_close(l);
}
