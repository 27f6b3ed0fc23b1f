// SPDX-License-Identifier: MIT
// File access layer: handle slots, memory files, whole-file reading of pipes,
// directory listing and masks.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/mem.h"
#include "base/test_dir.h"
#include "base/v3file.h"

// Exercises the file layer through its integer handles, over disk files, caller-owned memory
// blocks and pipes, and checks its directory listing and path queries. Handles come from a table
// of eight slots shared by the tests, so a test that opens files has to close them again for later
// ones to find the expected slots free. Several tests compare mem_get_usage before and after to
// show that failed opens and closes release what they took. Tests that touch the disk work inside
// a test_dir, which switches the working directory and restores it at the end.
TEST(V3File, NinthOpenFailsAndFreedHandleIsReused) {
    test_dir dir;
    write_file("f", "x");
    std::vector<v3_file> open;
    for (int i = 0; i < 8; i++) open.push_back(v3_open("f", "rb"));
    // A handle is the slot index plus one, which leaves 0 free to mean failure.
    for (int i = 0; i < 8; i++) EXPECT_EQ(open[i], static_cast<v3_file>(i + 1));
    // Measured with all eight files open, so a difference afterwards can only come from the two
    // refused opens.
    int32_t usage = mem_get_usage(0);
    EXPECT_EQ(v3_open("f", "rb"), 0u);
    char block[4];
    EXPECT_EQ(v3_open_in_memory(block, 4), 0u);
    EXPECT_EQ(mem_get_usage(0), usage);  // nothing left behind by the failures
    // open[3] holds handle 4, now the only free slot, so the next open must return 4.
    v3_close(open[3]);
    EXPECT_EQ(v3_open("f", "rb"), 4u);
    for (int i = 1; i <= 8; i++) v3_close(i);
}

TEST(V3File, FailedOpensLeaveNothing) {
    test_dir dir;
    int32_t usage = mem_get_usage(0);
    EXPECT_EQ(v3_open("missing", "rb"), 0u);
    EXPECT_EQ(v3_open("0:/inside/archive", "rb"), 0u);
    EXPECT_EQ(v3_open(nullptr, "rb"), 0u);
    EXPECT_EQ(mem_get_usage(0), usage);
    // A missing file gives the same size as an empty one, so 0 does not prove that the file
    // exists.
    EXPECT_EQ(v3_get_file_size("missing"), 0);
    write_file("seven", "1234567");
    EXPECT_EQ(v3_get_file_size("seven"), 7);
}

TEST(V3File, InvalidHandlesDoNothing) {
    char c;
    // 0 is the failure value, 9 lies past the eight slots, and 3 is in range but not open at this
    // point.
    for (v3_file f : {0u, 9u, 3u}) {
        EXPECT_EQ(v3_read(&c, 1, 1, f), 0);
        EXPECT_EQ(v3_write(&c, 1, 1, f), 0);
        // An invalid handle gives 0 here, whereas the end of an open file gives -1.
        EXPECT_EQ(v3_getc(f), 0);
        EXPECT_EQ(v3_eof(f), 0);
        EXPECT_EQ(v3_seek(f, 1, 0), 0);
        EXPECT_EQ(v3_tell(f), 0);
        EXPECT_EQ(v3_close(f), 0);
        v3_putc('x', f);
        v3_rewind(f);
    }
}

TEST(V3File, MemoryFileReadsWritesAndSeeks) {
    char data[10];
    for (int i = 0; i < 10; i++) data[i] = static_cast<char>('0' + i);
    v3_file f = v3_open_in_memory(data, 10);
    char out[12] = {};
    // Twelve bytes are asked for and ten exist. A memory file answers with the number of bytes,
    // not of whole 4-byte items, which would be 2.
    EXPECT_EQ(v3_read(out, 4, 3, f), 10);
    EXPECT_EQ(v3_tell(f), 10);
    EXPECT_EQ(v3_getc(f), -1);
    EXPECT_NE(v3_eof(f), 0);
    // Origin 2 counts from the end: 10 - 1 = 9.
    EXPECT_EQ(v3_seek(f, -1, 2), 0);
    EXPECT_EQ(v3_tell(f), 9);
    EXPECT_EQ(v3_seek(f, 3, 5), 0);  // unknown origin: nothing changes
    EXPECT_EQ(v3_tell(f), 9);
    EXPECT_EQ(v3_getc(f), '9');
    v3_rewind(f);
    EXPECT_EQ(v3_getc(f), '0');
    v3_seek(f, 2, 0);
    v3_putc('P', f);
    EXPECT_EQ(data[2], 'P');
    v3_close(f);
    EXPECT_EQ(data[9], '9');  // the caller's block survives the close

    char small[4] = {'a', 'b', 'c', 'd'};
    f = v3_open_in_memory(small, 4);
    v3_seek(f, 2, 0);
    // From position 2 of a 4-byte block only two bytes fit, so the write is cut short instead of
    // growing the block.
    EXPECT_EQ(v3_write("VWXYZ", 1, 5, f), 2);
    EXPECT_EQ(std::string(small, 4), "abVW");
    v3_putc('Q', f);  // past the end: dropped
    EXPECT_EQ(std::string(small, 4), "abVW");
    v3_close(f);
}

TEST(V3File, MemoryFileOutsidePositionsTransferNothing) {
    // The block is seven letters and the terminator, so position 8 is the first one outside it.
    char data[8] = "abcdefg";
    v3_file f = v3_open_in_memory(data, 8);
    char out[8] = {};
    for (int32_t pos : {-1, -100000, 8, 2000000000}) {
        v3_seek(f, pos, 0);
        EXPECT_EQ(v3_read(out, 1, 4, f), 0);
        EXPECT_EQ(v3_write("zz", 1, 2, f), 0);
        EXPECT_EQ(v3_getc(f), -1);
        v3_putc('!', f);
    }
    v3_seek(f, 2000000000, 0);
    v3_seek(f, 2000000000, 1);  // no wrap around into the block
    EXPECT_EQ(v3_read(out, 1, 1, f), 0);
    EXPECT_STREQ(data, "abcdefg");
    v3_close(f);
}

TEST(V3File, DiskFileRoundTrip) {
    test_dir dir;
    v3_file f = v3_open("d.bin", "wb");
    ASSERT_NE(f, 0u);
    EXPECT_EQ(v3_write("hello", 1, 5, f), 5);
    v3_putc('!', f);
    EXPECT_EQ(v3_close(f), 0);
    f = v3_open("d.bin", "rb");
    char buf[8] = {};
    // On disk the answer counts items, as fread does: three items of 2 bytes cover all six
    // characters.
    EXPECT_EQ(v3_read(buf, 2, 3, f), 3);
    EXPECT_STREQ(buf, "hello!");
    // Reading past the last byte comes before the end-of-file check, because having read exactly
    // up to the end need not set that state.
    EXPECT_EQ(v3_getc(f), -1);
    EXPECT_NE(v3_eof(f), 0);
    v3_close(f);
    EXPECT_EQ(v3_remove("d.bin"), 0);
    EXPECT_NE(v3_remove("d.bin"), 0);
}

TEST(V3File, MaskCases) {
    v3_dir_listing l{};
    // Entries are separated by slashes. The text after the last dot passes, ignoring case, when it
    // equals an entry or the tail of one: "av" ends "wav" and passes, while "wa" does not. A name
    // without a dot or with nothing after it fails.
    l.mask = "wav/xi";
    struct Case { const char* name; int passes; };
    const Case cases[] = {{"drum.wav", 1}, {"DRUM.WAV", 1}, {"x.xi", 1}, {"x.av", 1}, {"x.mwav", 0},
                          {"wav", 0},      {"x.", 0},        {"a.b.XI", 1}, {"x.i", 1}, {"x.wa", 0}};
    for (const Case& c : cases) EXPECT_EQ(v3_name_matches_mask(c.name, &l), c.passes) << c.name;
    l.mask = nullptr;
    EXPECT_EQ(v3_name_matches_mask("anything", &l), 1);
}

TEST(V3File, ListingWithMask) {
    test_dir dir;
    mkdir("sub", 0755);
    write_file("a.WAV", "");
    write_file("a.txt", "");
    write_file(".hidden", "");
    std::string path = dir.path + "/";
    v3_dir_listing l{};
    l.path = path.c_str();
    l.mask = "wav";
    std::vector<std::pair<std::string, int>> found;
    // Each successful call leaves the current entry in l, so its name is copied out before
    // v3_find_next replaces it.
    for (int ok = v3_find_first(&l); ok; ok = v3_find_next(&l)) found.emplace_back(l.name, l.is_dir);
    v3_find_close(&l);
    // Directory order is not fixed, so both lists are compared in sorted order.
    std::sort(found.begin(), found.end());
    // The mask drops only a.txt. Entries reported with is_dir 1 come through without a matching
    // extension, and .hidden is among them.
    std::vector<std::pair<std::string, int>> expected = {{".", 1}, {"..", 1}, {".hidden", 1}, {"a.WAV", 0}, {"sub", 1}};
    EXPECT_EQ(found, expected);

    v3_dir_listing bad{};
    bad.path = "/no/such/dir/";
    EXPECT_EQ(v3_find_first(&bad), 0);
    // Closing after a failed v3_find_first must be harmless, and a further v3_find_next must still
    // report no entry.
    v3_find_close(&bad);
    EXPECT_EQ(v3_find_next(&bad), 0);
    std::string long_path(2000, 'a');
    bad.path = long_path.c_str();
    EXPECT_EQ(v3_find_first(&bad), 0);
}

TEST(V3File, Paths) {
    const char* old = std::getenv("HOME");
    // Copied because the setenv calls below may invalidate the text that getenv returned.
    std::string saved = old ? old : "";
    setenv("HOME", "/home/someone", 1);
    EXPECT_STREQ(v3_get_user_path(), "/home/someone/");
    unsetenv("HOME");
    EXPECT_STREQ(v3_get_user_path(), "/");
    // A home path of 1500 characters is not cut short but replaced by the same "/" as an unset
    // one.
    setenv("HOME", std::string(1500, 'h').c_str(), 1);
    EXPECT_STREQ(v3_get_user_path(), "/");
    if (old) setenv("HOME", saved.c_str(), 1);
    test_dir dir;
    EXPECT_EQ(std::string(v3_get_work_path()), dir.path + "/");
    EXPECT_STREQ(v3_get_temp_path(), "/tmp/");
    v3_get_disks();
    EXPECT_EQ(v3_get_disks_count(), 1);
    EXPECT_STREQ(v3_get_disk_name(0), "/");
    EXPECT_EQ(v3_get_current_disk(), 0);
}

namespace {

// Bytes that differ from one position to the next, so that a misplaced
// block shows.
std::string pattern_bytes(size_t n) {
    std::string s(n, 0);
    // i * 7 alone would repeat every 256 bytes and hide a block shifted by that much. The second
    // term breaks this: position 0 gives 0, position 256 gives 1792 + 1, whose low byte is 1.
    for (size_t i = 0; i < n; i++) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

// The whole of an open file: its size by seeking, then its bytes.
std::string whole(v3_file f) {
    // Seeking to the end and asking the position gives the size; the seek back is needed before
    // reading.
    v3_seek(f, 0, 2);
    const int32_t size = v3_tell(f);
    v3_seek(f, 0, 0);
    std::string bytes(static_cast<size_t>(size), 0);
    if (size > 0) {
        EXPECT_EQ(v3_read(bytes.data(), 1, size, f), size);
    }
    // Nothing may follow the size found by seeking.
    EXPECT_EQ(v3_getc(f), -1);
    return bytes;
}

}  // namespace

// Each case pairs one writer thread with one v3_open_whole call on the same named pipe. The sizes
// sit on both sides of the limit and of the first block: 1000 bytes with a limit of 1000 open,
// while 1001 are refused with EFBIG.
TEST(V3File, OpenWholeReadsAPipeThroughOnce) {
    // Through a named pipe, as `cat song | zarnow info /dev/stdin` gives it:
    // the first block is 64 KiB, then doubles; max_size is the most taken.
    struct pipe_case {
        size_t bytes;
        int32_t max_size;
        int error;  // 0: opens, with all the bytes
    } cases[] = {
        {0, 1000, 0},
        {1000, 1000, 0},
        {1001, 1000, EFBIG},
        {65536, 65536, 0},
        {65537, 65536, EFBIG},
        {300000, 1 << 20, 0},  // 64 KiB, 128 KiB, 256 KiB, 512 KiB blocks
    };
    test_dir dir;
    ASSERT_EQ(mkfifo("pipe", 0600), 0);
    // The reader stops at max_size + 1 bytes; the writer's rest then meets a
    // closed pipe, which must not end the test.
    auto old_sigpipe = signal(SIGPIPE, SIG_IGN);
    for (const pipe_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes, at most " + std::to_string(c.max_size));
        const std::string sent = pattern_bytes(c.bytes);
        // Opening a named pipe for writing blocks until a reader opens it, so the writer needs its
        // own thread.
        std::thread writer([&sent] {
            int fd = open("pipe", O_WRONLY);
            // A pipe may take only part of a write, so the loop continues from what was accepted.
            for (size_t done = 0; fd >= 0 && done < sent.size();) {
                ssize_t n = write(fd, sent.data() + done, sent.size() - done);
                // With SIGPIPE ignored, a reader that has closed early shows up here as a result
                // of -1.
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
            // Closing the write end is what lets the reader see the end of the data, even when no
            // bytes were sent.
            if (fd >= 0) close(fd);
        });
        const int32_t usage = mem_get_usage(0);
        int error = -1;
        v3_file f = v3_open_whole("pipe", c.max_size, &error);
        if (c.error) {
            EXPECT_EQ(f, 0u);
            EXPECT_EQ(error, c.error);
        } else {
            ASSERT_NE(f, 0u);
            EXPECT_EQ(whole(f), sent);
            v3_close(f);
        }
        // The thread uses sent by reference and the next case reuses the pipe, so it must finish
        // first.
        writer.join();
        EXPECT_EQ(mem_get_usage(0), usage);  // the layer's block went with the close
    }
    signal(SIGPIPE, old_sigpipe);
}

TEST(V3File, OpenWholeOfFilesAndDevices) {
    test_dir dir;
    const std::string bytes = pattern_bytes(5000);
    write_file("song", bytes);
    mkdir("folder", 0755);
    const int32_t usage = mem_get_usage(0);
    int error = -1;
    v3_file f = v3_open_whole("song", 100, &error);  // a regular file is read in place, whatever max_size
    ASSERT_NE(f, 0u);
    EXPECT_EQ(whole(f), bytes);
    v3_close(f);
    f = v3_open_whole("/dev/null", 100, &error);  // a device that gives nothing
    ASSERT_NE(f, 0u);
    EXPECT_EQ(whole(f), "");
    v3_close(f);
    struct refused {
        const char* path;
        // /dev/zero never ends, so only the size limit can stop the read, hence EFBIG.
        int error;
    } cases[] = {{"missing", ENOENT}, {"folder", EISDIR}, {"/dev/zero", EFBIG}, {"0:/in/archive", ENOENT}};
    for (const refused& c : cases) {
        // Reset for each case, so that an ENOENT left from an earlier one cannot pass for a fresh
        // answer.
        error = -1;
        EXPECT_EQ(v3_open_whole(c.path, 100000, &error), 0u) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
    }
    EXPECT_EQ(v3_open_whole("missing", 100, nullptr), 0u);  // the error is optional
    EXPECT_EQ(mem_get_usage(0), usage);
}
