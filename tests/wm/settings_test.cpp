// SPDX-License-Identifier: MIT
// The file dialog's settings file: the reader against crafted files (over-long
// names and paths, too many records, unknown disks, truncation at every byte),
// the writer's round trip, and the bounded result path.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/gcc_false_positive.h"
#include "wm/widgets.h"

namespace {

const char* const kDisks[] = {"/", "A:", "B:"};
constexpr int kDiskCount = 3;

struct bytes {
    std::vector<uint8_t> b;
    // GCC 12 -O3 sees the vector's growth write past a region of size 0.
    GCC_FALSE_POSITIVE_BEGIN("-Wstringop-overflow")
    bytes& text(const std::string& s) {
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
        return *this;
    }
    GCC_FALSE_POSITIVE_END
    bytes& line(int32_t v) {
        uint8_t raw[4];
        std::memcpy(raw, &v, 4);
        b.insert(b.end(), raw, raw + 4);
        return *this;
    }
    bytes& record(const std::string& disk, const std::string& path, int32_t l) { return text(disk).text(path).line(l); }
};

// The reader gets an exact-size heap copy so that AddressSanitizer catches
// any read past the end.
int parse(const std::vector<uint8_t>& b, files_settings* out) {
    auto* copy = new uint8_t[b.size() ? b.size() : 1];
    if (!b.empty()) std::memcpy(copy, b.data(), b.size());
    int n = files_parse_settings(copy, static_cast<int32_t>(b.size()), kDisks, kDiskCount, out);
    delete[] copy;
    return n;
}

class Settings : public ::testing::Test {
  protected:
    files_settings* s = new files_settings;
    ~Settings() override { delete s; }
};

TEST_F(Settings, WellFormedFile) {
    bytes f;
    f.text("A:").record("/", "home/me/", 7).record("A:", "songs", 3).record("B:", "", 0);
    EXPECT_EQ(parse(f.b, s), 3);
    EXPECT_EQ(s->current_disk, 1);
    EXPECT_STREQ(s->paths[0], "home/me/");
    EXPECT_STREQ(s->paths[1], "songs/");  // a directory path always ends with '/'
    EXPECT_STREQ(s->paths[2], "");
    EXPECT_EQ(s->lines[0], 7);
    EXPECT_EQ(s->lines[1], 3);
    EXPECT_EQ(s->known[2], 1);
}

TEST_F(Settings, UnknownDisksAndOverlongTextsSkipTheWholeRecord) {
    std::string long_name(1024, 'n'), long_path(5000, 'p'), max_path(1022, 'q');
    bytes f;
    f.text("Z:")                    // names no disk: current stays unknown
        .record("Q:", "x/", 5)      // no such disk
        .record(long_name, "y/", 6)  // name of 1024 characters (at most 1023)
        .record("A:", long_path, 8)  // path too long
        .record("B:", max_path, -4)  // 1022 + '/' = 1023 characters: fits
        .record("/", "ok/", 2);
    EXPECT_EQ(parse(f.b, s), 2);
    EXPECT_EQ(s->current_disk, -1);
    EXPECT_EQ(s->known[1], 0);
    EXPECT_STREQ(s->paths[1], "");
    EXPECT_EQ(std::strlen(s->paths[2]), 1023u);
    EXPECT_EQ(s->lines[2], 0);  // a negative line counts as the first
    EXPECT_STREQ(s->paths[0], "ok/");
    EXPECT_EQ(s->lines[0], 2);
}

TEST_F(Settings, AtMostThirtyTwoRecordsAreRead) {
    bytes f;
    f.text("/");
    for (int i = 0; i < 32; i++) f.record("Q:", "skip/", i);
    f.record("/", "late/", 1);  // the 33rd record
    EXPECT_EQ(parse(f.b, s), 0);
    EXPECT_EQ(s->known[0], 0);
    EXPECT_EQ(s->current_disk, 0);
}

TEST_F(Settings, EveryTruncationIsSafeAndKeepsOnlyWholeRecords) {
    bytes f;
    f.text("B:").record("/", "a/b/", 11).record("B:", "c/", 12);
    size_t first_end = 3 + 2 + 5 + 4;  // "B:\0" "/\0" "a/b/\0" line
    for (size_t n = 0; n <= f.b.size(); n++) {
        std::vector<uint8_t> cut(f.b.begin(), f.b.begin() + static_cast<long>(n));
        int records = parse(cut, s);
        int want = n == f.b.size() ? 2 : n >= first_end ? 1 : 0;
        EXPECT_EQ(records, want) << "cut at " << n;
        EXPECT_EQ(s->current_disk, n >= 3 ? 2 : -1) << "cut at " << n;
        if (want >= 1) EXPECT_STREQ(s->paths[0], "a/b/");
        else EXPECT_STREQ(s->paths[0], "");
    }
}

TEST_F(Settings, BytesWithoutAnyTerminator) {
    std::vector<uint8_t> junk(3000, 0xFF);
    EXPECT_EQ(parse(junk, s), 0);
    EXPECT_EQ(s->current_disk, -1);
    EXPECT_EQ(parse({}, s), 0);
}

TEST_F(Settings, WriterRoundTrip) {
    files_settings* in = new files_settings{};
    in->current_disk = 2;
    std::strcpy(in->paths[0], "x/y/");
    in->lines[0] = 9;
    std::strcpy(in->paths[2], "music/");
    in->lines[2] = 41;
    std::vector<uint8_t> out(4096);
    int32_t n = files_format_settings(in, kDisks, kDiskCount, out.data(), static_cast<int32_t>(out.size()));
    // "B:\0" + ("/\0" "x/y/\0" 4) + ("A:\0" "\0" 4) + ("B:\0" "music/\0" 4) = 3 + 11 + 8 + 14
    ASSERT_EQ(n, 36);
    out.resize(static_cast<size_t>(n));
    EXPECT_EQ(parse(out, s), 3);
    EXPECT_EQ(s->current_disk, 2);
    EXPECT_STREQ(s->paths[0], "x/y/");
    EXPECT_EQ(s->lines[2], 41);
    EXPECT_EQ(files_format_settings(in, kDisks, kDiskCount, out.data(), 35), -1) << "one byte short";
    delete in;
}

TEST(FilesResult, DiskPathAndNameMustFitTogether) {
    char out[FILES_RESULT_BYTES];
    EXPECT_EQ(files_join_result("/", "tmp/songs/", "a.wav", out), 0);
    EXPECT_STREQ(out, "/tmp/songs/a.wav");
    // A name with directory parts is returned as typed, joined to what the dialog shows.
    EXPECT_EQ(files_join_result("/", "tmp/", "../etc/x", out), 0);
    EXPECT_STREQ(out, "/tmp/../etc/x");
    std::string path(1000, 'p'), name(22, 'n');
    EXPECT_EQ(files_join_result("/", path.c_str(), name.c_str(), out), 0);  // 1 + 1000 + 22 + NUL = 1024
    EXPECT_EQ(std::strlen(out), 1023u);
    name.push_back('n');
    EXPECT_EQ(files_join_result("/", path.c_str(), name.c_str(), out), 1);  // refused, not cut
    EXPECT_STREQ(out, "");
}

}  // namespace
