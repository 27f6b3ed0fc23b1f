// SPDX-License-Identifier: MIT
// Autosave: a copy while the song has changes the last copy lacks, none for
// an unchanged song, and the copies of runs that ended found again (the
// newest, never this run's own nor a running one's).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "studio/autosave.h"
#include "studio/commands.h"
#include "studio_fixture.h"
#include "support/capture.h"

namespace {

// The number of a process that has ended.
pid_t ended_process() {
    // The child leaves through _exit, so it runs none of the exit handlers and flushes none of the
    // buffered output it shares with the test process. Waiting for it reaps it; an unreaped child
    // would keep its process number in use and could still look like a running one.
    pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// With process number 412 and ".origin" this gives "autosave-412.origin". The song copy and its
// origin file differ only in the ending.
std::string copy_name(pid_t pid, const char* ending) {
    return "autosave-" + std::to_string(static_cast<long>(pid)) + ending;
}

}  // namespace

TEST(Autosave, ACopyHoldsTheChangesAndGoesWithTheSave) {
    scratch_folder state;
    test_document t;
    char why[DOCUMENT_MESSAGE_BYTES];
    const std::string path = album_song("12_low_signal.zarnow");
    ASSERT_EQ(document_open(&t.doc, path.c_str(), why), 0) << why;
    autosave a;
    autosave_init(&a, (state.path + "/").c_str());
    // Success is 0 whether or not a copy was written, so the count of entries in the folder is
    // what tells the two apart.
    EXPECT_EQ(autosave_write(&a, &t.doc), 0);
    EXPECT_EQ(entries_in(state.path), 0) << "an unchanged song needs no copy";
    document_command move = move_module(4, 11, 22);
    ASSERT_EQ(document_apply(&t.doc, &move), 0);
    ASSERT_EQ(autosave_write(&a, &t.doc), 0);
    const std::string song = state.file(copy_name(getpid(), ".zarnow"));
    // The copy must equal the song as it stands in memory after the move, not the file it was
    // opened from.
    EXPECT_TRUE(read_file(song) == song_bytes(t.doc.song));
    EXPECT_EQ(read_file(state.file(copy_name(getpid(), ".origin"))), path + "\n");
    autosave_orphan orphan;
    EXPECT_EQ(autosave_find_orphan((state.path + "/").c_str(), &orphan), 0) << "this run's copy is no orphan";
    autosave_remove(&a);
    EXPECT_EQ(entries_in(state.path), 0);
    // Without a state folder nothing is written.
    autosave none;
    autosave_init(&none, "");
    EXPECT_EQ(autosave_write(&none, &t.doc), 0);
}

TEST(Autosave, TheNewestCopyOfAnEndedRunIsFound) {
    scratch_folder state;
    const std::string folder = state.path + "/";
    // The parent process waits on this test, so its number stands for a run that is alive but is
    // not this one.
    pid_t older = ended_process(), newer = ended_process(), running = getppid();
    write_bytes(state.file(copy_name(older, ".zarnow")), "ZARN old");
    write_bytes(state.file(copy_name(older, ".origin")), "/songs/old.zarnow\n");
    write_bytes(state.file(copy_name(newer, ".zarnow")), "ZARN new");
    write_bytes(state.file(copy_name(newer, ".origin")), "/songs/new.zarnow\n");
    write_bytes(state.file(copy_name(running, ".zarnow")), "ZARN live");
    write_bytes(state.file("autosave-x1.zarnow"), "not a copy's name");
    write_bytes(state.file("autosave-.zarnow"), "nor this");
    // The newer copy written a second later.
    struct timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
    // Both times are set by hand, since files written this close together might not differ in age.
    // UTIME_OMIT leaves the access time alone; only the modification time in the second entry
    // changes.
    times[1].tv_sec = 2000000000;
    ASSERT_EQ(utimensat(AT_FDCWD, state.file(copy_name(newer, ".zarnow")).c_str(), times, 0), 0);
    times[1].tv_sec = 1999999999;
    ASSERT_EQ(utimensat(AT_FDCWD, state.file(copy_name(older, ".zarnow")).c_str(), times, 0), 0);
    autosave_orphan found;
    ASSERT_EQ(autosave_find_orphan(folder.c_str(), &found), 1);
    EXPECT_EQ(std::string(found.song), state.file(copy_name(newer, ".zarnow")));
    // The origin file ends in a newline, which is not part of the path handed back.
    EXPECT_STREQ(found.file, "/songs/new.zarnow");
    EXPECT_EQ(found.written, 2000000000);
    // Discarding must take the found copy out of the next search, or the newer one would be found
    // again.
    autosave_discard(&found);
    ASSERT_EQ(autosave_find_orphan(folder.c_str(), &found), 1) << "then the older one";
    EXPECT_STREQ(found.file, "/songs/old.zarnow");
    autosave_discard(&found);
    EXPECT_EQ(autosave_find_orphan(folder.c_str(), &found), 0) << "the running process's copy is not offered";
    EXPECT_EQ(autosave_find_orphan((state.path + "/missing/").c_str(), &found), 0);
}
