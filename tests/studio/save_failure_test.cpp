// SPDX-License-Identifier: MIT
// Saves the disk refuses: a write that fails (a full disk) and a rename that
// fails, made to fail by a library preloaded into a second run of this test
// program, and a read-only folder (as root, permission bits stop nothing, so
// the folder is a read-only file system in a private mount namespace of a
// child process; as another user, a folder without write permission). Each
// time the save says why, the song stays changed, and the old file is there
// byte for byte with no temporary beside it.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "studio/commands.h"
#include "studio_fixture.h"
#include "support/capture.h"

namespace {

// Opens the song at path, moves a module and saves: 0 when the save failed
// as expected (why holding `reason`, the song still changed), else a
// failure bit.
int save_refused(const std::string& path, const std::string& reason) {
    document doc;
    if (document_init(&doc) != 0) return 8;
    char why[DOCUMENT_MESSAGE_BYTES];
    int code = 0;
    if (document_open(&doc, path.c_str(), why) != 0) code = 16;
    document_command move = move_module(1, 7, 7);
    if (!code && document_apply(&doc, &move) != 0) code = 16;
    if (!code && document_save(&doc, why) != 1) code = 1;
    if (!code && std::strstr(why, reason.c_str()) == nullptr) code = 1;
    if (!code && !doc.changed) code = 1;
    document_close(&doc);
    return code;
}

std::string self_program() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

}  // namespace

// Run only by the test below, in a process with the failing library loaded.
TEST(SaveFailureChild, DISABLED_SavesUnderAFailingDisk) {
    const char* song = std::getenv("VELVANE_STUDIO_SONG");
    const char* reason = std::getenv("VELVANE_STUDIO_REASON");
    ASSERT_NE(song, nullptr);
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(save_refused(song, reason), 0);
}

TEST(SaveFailure, AFailingWriteOrRenameKeepsTheOldFile) {
    struct failing_disk {
        const char* fails;
        const char* reason;
    };
    const failing_disk cases[] = {
        {"write", "Cannot save song.zarnow: No space left on device."},
        {"rename", "Cannot save song.zarnow: Input/output error."},
    };
    for (const failing_disk& c : cases) {
        SCOPED_TRACE(c.fails);
        scratch_folder folder;
        const std::string song = folder.file("song.zarnow");
        const std::string old = read_file(album_song("10_drift_archive.zarnow"));
        write_bytes(song, old);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            setenv("LD_PRELOAD", VELVANE_IO_FAILS, 1);
            setenv("VELVANE_IO_FAIL", c.fails, 1);
            setenv("VELVANE_IO_FOLDER", folder.path.c_str(), 1);
            setenv("VELVANE_STUDIO_SONG", song.c_str(), 1);
            setenv("VELVANE_STUDIO_REASON", c.reason, 1);
            // A sanitizer build's runtime needs no first place in the list.
            setenv("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0", 1);
            std::string program = self_program();
            execl(program.c_str(), program.c_str(), "--gtest_also_run_disabled_tests",
                  "--gtest_filter=SaveFailureChild.DISABLED_SavesUnderAFailingDisk", static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the save in the failing process";
        EXPECT_TRUE(read_file(song) == old) << "the old file byte for byte";
        EXPECT_EQ(entries_in(folder.path), 1) << "no temporary is left";
    }
}

TEST(SaveFailure, AReadOnlyFolderKeepsTheOldFile) {
    scratch_folder folder;
    const std::string ro = folder.file("ro");
    ASSERT_EQ(mkdir(ro.c_str(), 0755), 0);
    const std::string song = ro + "/song.zarnow";
    const std::string old = read_file(album_song("11_paper_satellites.zarnow"));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 0;
        const char* reason;
        if (geteuid() == 0) {
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("tmpfs", ro.c_str(), "tmpfs", 0, "size=2m") != 0)
                _exit(32);
            write_bytes(song, old);
            if (mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) _exit(33);
            reason = "Cannot save song.zarnow: Read-only file system.";
        } else {
            write_bytes(song, old);
            chmod(ro.c_str(), 0555);
            reason = "Cannot save song.zarnow: Permission denied.";
        }
        code = save_refused(song, reason);
        if (read_file(song) != old) code |= 2;
        if (entries_in(ro) != 1) code |= 4;
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "32/33: mount failed; 1: the save did not fail as it should; 2: the old bytes changed; 4: a temporary was left";
    chmod(ro.c_str(), 0755);
}
