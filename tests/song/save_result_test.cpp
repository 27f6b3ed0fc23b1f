// SPDX-License-Identifier: MIT
// Saving with a result: the bytes the writers produce (every album song
// loaded and written again is its file byte for byte), a failing writer
// stopping the song at its first failure, and saves that fail leaving the old
// file as it was.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "modnet/types.h"
#include "recorder.h"

namespace {

// A writer into memory that fails with `fail_with` once `limit` bytes would
// be exceeded; counts its calls.
struct memory_writer {
    std::vector<uint8_t> bytes;
    size_t limit = SIZE_MAX;
    int fail_with = 0;
    int calls = 0;
};

int write_to_memory(const void* data, int32_t size, void* target) {
    auto* w = static_cast<memory_writer*>(target);
    w->calls++;
    if (w->bytes.size() + static_cast<size_t>(size) > w->limit) return w->fail_with;
    const auto* p = static_cast<const uint8_t*>(data);
    w->bytes.insert(w->bytes.end(), p, p + size);
    return 0;
}

std::string album_song(const char* name) {
    const char* source = std::getenv("VELVANE_SOURCE_DIR");
    return std::string(source ? source : ".") + "/data/" + name;
}

}  // namespace

TEST(SaveResult, EveryAlbumSongIsWrittenAsItsFile) {
    const char* songs[] = {"00_lantern_tide.zarnow", "01_salt_glass.zarnow",    "02_harbour_lights.zarnow",
                           "03_undertow.zarnow",     "04_moth_orbit.zarnow",    "05_quiet_engine.zarnow",
                           "06_copper_rain.zarnow",  "07_velmora.zarnow",       "08_nine_bells.zarnow",
                           "09_glasshouse.zarnow",   "10_drift_archive.zarnow", "11_paper_satellites.zarnow",
                           "12_low_signal.zarnow",   "13_ember_choir.zarnow",   "14_tin_horizon.zarnow",
                           "15_last_ferry.zarnow"};
    for (const char* name : songs) {
        SCOPED_TRACE(name);
        const std::string path = album_song(name);
        std::vector<uint8_t> file = read_file(path);
        ASSERT_FALSE(file.empty());
        test_engine t(0);
        zarnow_load_song(path.c_str(), t.e);
        memory_writer w;
        EXPECT_EQ(zarnow_write_song(write_to_memory, &w, t.e), 0);
        EXPECT_TRUE(w.bytes == file) << "written " << w.bytes.size() << " bytes, the file has " << file.size();
        // Gathered into chunks of at most 64 KiB: 328072 bytes of the largest
        // song are 6 writes (5 x 65536 = 327680, and 392 bytes more).
        EXPECT_LE(w.calls, static_cast<int>(file.size() / 65536 + 2));
    }
}

TEST(SaveResult, TheWritersFirstFailureEndsTheSong) {
    test_engine t(1);
    zarnow_new_pattern(64, 4, 0, 0, t.e);
    memory_writer whole;
    ASSERT_EQ(zarnow_write_song(write_to_memory, &whole, t.e), 0);
    memory_writer cut;
    cut.limit = 0;
    cut.fail_with = ENOSPC;
    EXPECT_EQ(zarnow_write_song(write_to_memory, &cut, t.e), ENOSPC);
    EXPECT_EQ(cut.calls, 1) << "nothing is offered after the failure";
}

TEST(SaveResult, AFailedSaveKeepsTheOldFile) {
    test_engine t(1);
    zarnow_new_pattern(16, 1, 0, 0, t.e);
    const std::string folder = temp_path("taken.zarnow");
    std::filesystem::create_directory(folder);
    write_file(folder + "/inside", {1, 2, 3});
    struct failing_save {
        const char* what;
        std::string path;
        int expected;
    };
    const failing_save cases[] = {
        {"the name taken by a folder", folder, EISDIR},
        {"a missing folder", temp_path("missing/song.zarnow"), ENOENT},
    };
    for (const failing_save& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(zarnow_save_song(c.path.c_str(), t.e), c.expected);
    }
    EXPECT_EQ(read_file(folder + "/inside"), (std::vector<uint8_t>{1, 2, 3}));
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) entries += entry.exists();
    EXPECT_EQ(entries, 1) << "no temporary is left beside it";
}

TEST(SaveResult, SavedFilesHoldWhatTheWritersWrite) {
    test_engine t(1);
    int s = zarnow_new_pattern(8, 2, 16, 32, t.e);
    t.cell(s, 3, 1) = {49, 65, 2, 0, 0x0105, 7};
    const std::string song = temp_path("written.zarnow"), synth = temp_path("written.zsyn");
    write_file(song, {9, 9, 9});  // replaced whole
    ASSERT_EQ(zarnow_save_song(song.c_str(), t.e), 0);
    memory_writer song_bytes;
    ASSERT_EQ(zarnow_write_song(write_to_memory, &song_bytes, t.e), 0);
    EXPECT_EQ(read_file(song), song_bytes.bytes);
    ASSERT_EQ(zarnow_save_synth(1, synth.c_str(), t.e), 0);
    memory_writer synth_bytes;
    ASSERT_EQ(zarnow_write_synth(1, write_to_memory, &synth_bytes, t.e), 0);
    EXPECT_EQ(read_file(synth), synth_bytes.bytes);
    // A slot without a module writes no file.
    const std::string none = temp_path("none.zsyn");
    EXPECT_EQ(zarnow_save_synth(5, none.c_str(), t.e), EINVAL);
    EXPECT_FALSE(std::filesystem::exists(none));
}

TEST(SaveResult, WhatHasNoFolderPlaceIsWrittenInPlace) {
    test_engine t(1);
    zarnow_new_pattern(8, 1, 0, 0, t.e);
    memory_writer bytes;
    ASSERT_EQ(zarnow_write_song(write_to_memory, &bytes, t.e), 0);
    // An open memory file by its /proc name, as a program that keeps a song
    // in memory hands it over: the file holds the song.
    int fd = memfd_create("saved_song", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    write_file(name, std::vector<uint8_t>(100000, 7));  // longer than the song: cut
    EXPECT_EQ(zarnow_save_song(name.c_str(), t.e), 0);
    EXPECT_EQ(read_file(name), bytes.bytes);
    close(fd);
    EXPECT_EQ(zarnow_save_song("/dev/null", t.e), 0) << "a device takes the bytes";
}
