// SPDX-License-Identifier: MIT
// Safe replacement of a file: a new name, a replaced file keeping its
// permissions, a link kept while its target is replaced, and every failure
// (a write that the file size limit stops, a folder at the name, a missing
// folder, a read-only file system) leaving the old bytes and no temporary.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "base/safe_file.h"
#include "base/test_dir.h"

namespace {

mode_t mode_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Names in the folder beside the given ones: a temporary left behind shows.
int entries_in(const std::string& folder) {
    int n = 0;
    for (auto& entry : std::filesystem::directory_iterator(folder)) {
        (void)entry;
        n++;
    }
    return n;
}

struct SafeFile : ::testing::Test {
    test_dir dir;
    mode_t saved_mask = umask(022);
    ~SafeFile() override { umask(saved_mask); }
};

TEST_F(SafeFile, ANewNameGetsTheBytesAndTheUsualPermissions) {
    ASSERT_EQ(safe_file_write_whole("song.zarnow", "abc", 3), 0);
    EXPECT_EQ(read_file("song.zarnow"), "abc");
    EXPECT_EQ(mode_of("song.zarnow"), 0644u);  // 0666 & ~022
    EXPECT_EQ(entries_in("."), 1);
}

TEST_F(SafeFile, AReplacedFileKeepsItsPermissions) {
    write_file("song.zarnow", "old bytes");
    chmod("song.zarnow", 0640);
    ASSERT_EQ(safe_file_write_whole("song.zarnow", "new", 3), 0);
    EXPECT_EQ(read_file("song.zarnow"), "new");
    EXPECT_EQ(mode_of("song.zarnow"), 0640u);
    EXPECT_EQ(entries_in("."), 1);
}

TEST_F(SafeFile, ALinkIsKeptAndItsTargetReplaced) {
    std::filesystem::create_directory("real");
    write_file("real/song.zarnow", "old");
    std::filesystem::create_symlink("real/song.zarnow", "link.zarnow");
    ASSERT_EQ(safe_file_write_whole("link.zarnow", "new", 3), 0);
    EXPECT_TRUE(std::filesystem::is_symlink("link.zarnow"));
    EXPECT_EQ(read_file("real/song.zarnow"), "new");
    EXPECT_EQ(entries_in("real"), 1);  // the temporary stood beside the target
}

TEST_F(SafeFile, AnotherWriterCanFillTheTemporaryByName) {
    write_file("song.zarnow", "old");
    safe_file f;
    ASSERT_EQ(safe_file_begin("song.zarnow", &f), 0);
    close(f.fd);
    f.fd = -1;
    write_file(f.temp, "written by name");
    ASSERT_EQ(safe_file_commit(&f), 0);
    EXPECT_EQ(read_file("song.zarnow"), "written by name");
    EXPECT_EQ(entries_in("."), 1);
}

// The failures: each answers its errno value, keeps the old file byte for
// byte and leaves no temporary.
TEST_F(SafeFile, AFailedWriteKeepsTheOldFile) {
    const std::string old(1000, 'x');
    write_file("song.zarnow", old);
    // Writes past 100 bytes fail with EFBIG (the signal ignored).
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = {100, saved.rlim_max};
    setrlimit(RLIMIT_FSIZE, &small);
    std::string bytes(5000, 'n');
    int result = safe_file_write_whole("song.zarnow", bytes.data(), bytes.size());
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(result, EFBIG);
    EXPECT_EQ(read_file("song.zarnow"), old);
    EXPECT_EQ(entries_in("."), 1);
}

TEST_F(SafeFile, ANameTakenByAFolderIsRefused) {
    std::filesystem::create_directory("song.zarnow");
    write_file("song.zarnow/inside", "kept");
    EXPECT_EQ(safe_file_write_whole("song.zarnow", "new", 3), EISDIR);
    EXPECT_EQ(read_file("song.zarnow/inside"), "kept");
    EXPECT_EQ(entries_in("."), 1);
}

TEST_F(SafeFile, AMissingFolderIsRefused) {
    EXPECT_EQ(safe_file_write_whole("nowhere/song.zarnow", "new", 3), ENOENT);
    EXPECT_EQ(entries_in("."), 0);
}

// A read-only folder: as root, permission bits do not stop a write, so the
// folder is a read-only file system in a private mount namespace of a child
// process; as another user, a folder without write permission.
TEST_F(SafeFile, AReadOnlyFolderKeepsTheOldFile) {
    std::filesystem::create_directory("ro");
    const std::string file = dir.path + "/ro/song.zarnow";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 0;
        if (geteuid() == 0) {
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("tmpfs", (dir.path + "/ro").c_str(), "tmpfs", 0, "size=64k") != 0)
                _exit(10);
            write_file(file, "old");
            if (mount(nullptr, (dir.path + "/ro").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) _exit(11);
            code = safe_file_write_whole(file.c_str(), "new", 3) == EROFS ? 0 : 1;
        } else {
            write_file(file, "old");
            chmod((dir.path + "/ro").c_str(), 0555);
            code = safe_file_write_whole(file.c_str(), "new", 3) == EACCES ? 0 : 1;
        }
        if (read_file(file) != "old") code |= 2;
        if (entries_in(dir.path + "/ro") != 1) code |= 4;
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10/11: mount failed; 1: wrong answer; 2: old bytes changed; 4: temporary left";
    chmod((dir.path + "/ro").c_str(), 0755);
}

TEST_F(SafeFile, ANameTooLongForATemporaryIsRefusedWithoutLeavingOne) {
    std::string name(PATH_MAX - 4, 'a');
    safe_file f;
    EXPECT_EQ(safe_file_begin(name.c_str(), &f), ENAMETOOLONG);
    EXPECT_STREQ(f.temp, "");
    EXPECT_EQ(entries_in("."), 0);
}

}  // namespace
