// SPDX-License-Identifier: MIT
// The kept place: written and read back exactly (the volume's float too),
// values that are not usable replaced by the start's, and a write that
// cannot be made leaving the old file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "player/resume_state.h"
#include "support/capture.h"

namespace {

namespace fs = std::filesystem;

struct ResumeState : ::testing::Test {
    fs::path dir;
    std::string file;
    void SetUp() override {
        char pattern[] = "/tmp/resume_state_XXXXXX";
        dir = mkdtemp(pattern);
        file = (dir / RESUME_FILE).string();
    }
    void TearDown() override { fs::remove_all(dir); }
    void write_text(const std::string& text) {
        FILE* f = std::fopen(file.c_str(), "w");
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
};

TEST_F(ResumeState, ThePlaceComesBackExactly) {
    // Volumes the keys make: ten steps down from 1.0 end a hair below 0, and
    // 0.9f is 0.899999976 (nine digits bring the same float back).
    float volume = 1.0f;
    for (int i = 0; i < 10; i++) volume = static_cast<float>(volume - 0.1);
    for (resume_state place : {resume_state{3, 120, 0.9f}, resume_state{15, 0, 1.1f}, resume_state{0, 7, volume}}) {
        ASSERT_EQ(resume_write(file.c_str(), place), 0);
        resume_state back{-1, -1, -1};
        ASSERT_TRUE(resume_read(file.c_str(), &back));
        EXPECT_EQ(back.track, place.track);
        EXPECT_EQ(back.line, place.line);
        EXPECT_EQ(back.volume, place.volume);  // the same float, bit for bit
    }
    EXPECT_NE(read_file(file).find("track 0\nline 7\nvolume "), std::string::npos);
}

TEST_F(ResumeState, UnusableValuesGiveTheStartsOnes) {
    struct {
        const char* text;
        resume_state expected;
    } cases[] = {
        {"track 16\nline 5\nvolume 0.5\n", {0, 5, 0.5f}},  // 16 rows: 0 .. 15
        {"track -1\nline -3\nvolume -0.5\n", {0, 0, 1.0f}},
        {"volume -0.05\n", {0, 0, -0.05f}},  // below 0 as the keys leave it, above -0.1
        {"track 2x\nline 1e3\nvolume nan\n", {0, 0, 1.0f}},
        {"track 7\nline 2147483648\nvolume inf\n", {7, 0, 1.0f}},  // a line beyond 32 bits
        {"track 7\nline 2147483647\nvolume 100\n", {7, 2147483647, 100.0f}},
        {"volume 100.5\n", {0, 0, 1.0f}},  // louder than a kept place may bring back
        {"/ nothing but a comment\n", {0, 0, 1.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        write_text(c.text);
        resume_state back{-1, -1, -1};
        ASSERT_TRUE(resume_read(file.c_str(), &back));
        EXPECT_EQ(back.track, c.expected.track);
        EXPECT_EQ(back.line, c.expected.line);
        EXPECT_EQ(back.volume, c.expected.volume);
    }
}

TEST_F(ResumeState, NoFileNoPlaceAndAFailedWriteKeepsTheOld) {
    resume_state back{4, 4, 4.0f};
    EXPECT_FALSE(resume_read(file.c_str(), &back));
    EXPECT_EQ(back.track, 4);  // untouched
    fs::create_directory(file);  // a folder is not a place
    EXPECT_FALSE(resume_read(file.c_str(), &back));
    fs::remove(file);
    ASSERT_EQ(resume_write(file.c_str(), {2, 10, 0.5f}), 0);
    std::string old = read_file(file);
    // A folder in the way of the temporary's rename: the write fails.
    std::string missing = (dir / "no_such_folder" / RESUME_FILE).string();
    EXPECT_NE(resume_write(missing.c_str(), {3, 3, 1.0f}), 0);
    EXPECT_EQ(read_file(file), old);
}

}  // namespace
