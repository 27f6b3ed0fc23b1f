// SPDX-License-Identifier: MIT
// Memory manager: list and counter bookkeeping, resize semantics and the exit
// report (run in a child process, since it frees every block of the process).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include "base/dprint.h"
#include "base/mem.h"
#include "base/test_dir.h"

TEST(Mem, UserPointersAreAlignedAndSized) {
    for (int size : {0, 1, 15, 100, 4097}) {
        void* p = mem_new(0, size, "align");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        EXPECT_EQ(mem_get_size(p), size);
        mem_free(p);
    }
    EXPECT_EQ(mem_get_size(nullptr), 0);
}

TEST(Mem, CountersFollowEveryFreeOrder) {
    int64_t base0 = mem_get_usage(0), base1 = mem_get_usage(1);
    const int orders[][3] = {{0, 1, 2}, {2, 1, 0}, {1, 0, 2}, {1, 2, 0}};
    for (const auto& order : orders) {
        void* blocks[3] = {mem_new(0, 10, "a"), mem_new(0, 20, "b"), mem_new(1, 30, "c")};
        EXPECT_EQ(mem_get_usage(0), base0 + 30);
        EXPECT_EQ(mem_get_usage(1), base1 + 30);
        for (int i : order) mem_free(blocks[i]);
        EXPECT_EQ(mem_get_usage(0), base0);
        EXPECT_EQ(mem_get_usage(1), base1);
    }
    mem_free(nullptr);
}

TEST(Mem, ResizeClearsGrowthAndKeepsPrefix) {
    auto* p = static_cast<uint8_t*>(mem_new(0, 10, "grow"));
    std::memset(p, 0xAB, 10);
    p = static_cast<uint8_t*>(mem_resize(p, 20));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 10; i++) EXPECT_EQ(p[i], 0xAB);
    for (int i = 10; i < 20; i++) EXPECT_EQ(p[i], 0);
    p = static_cast<uint8_t*>(mem_resize(p, 5));
    EXPECT_EQ(mem_get_size(p), 5);
    for (int i = 0; i < 5; i++) EXPECT_EQ(p[i], 0xAB);
    mem_free(p);
    void* fresh = mem_resize(nullptr, 7);
    EXPECT_EQ(mem_get_size(fresh), 7);
    mem_free(fresh);
}

TEST(Mem, PeakNeverDecreases) {
    int64_t before = mem_get_usage(0);
    void* p = mem_new(0, 1 << 20, "peak");
    EXPECT_GE(mem_get_peak(0), before + (1 << 20));
    int64_t high = mem_get_peak(0);
    mem_free(p);
    EXPECT_EQ(mem_get_peak(0), high);
}

TEST(Mem, StrdupAndNullTolerantHelpers) {
    char* s = mem_strdup("abc");
    EXPECT_EQ(mem_get_size(s), 4);
    EXPECT_STREQ(s, "abc");
    mem_free(s);
    char* empty = mem_strdup(nullptr);
    EXPECT_EQ(mem_get_size(empty), 1);
    EXPECT_STREQ(empty, "");
    mem_free(empty);
    EXPECT_EQ(mem_strlen(nullptr), 0);
    EXPECT_EQ(mem_strlen("four"), 4);
    const uint32_t wide[] = {65, 66, 0, 67};
    EXPECT_EQ(mem_strlen_utf32(wide), 2);
    EXPECT_EQ(mem_strlen_utf32(nullptr), 0);
    char buf[8] = "ab";
    mem_strcat(buf, "cd");
    mem_strcat(nullptr, "x");
    mem_strcat(buf, nullptr);
    EXPECT_STREQ(buf, "abcd");
    mem_set(buf, 3, 0x17A);  // only the low byte counts
    EXPECT_EQ(buf[0], 'z');
    EXPECT_EQ(buf[2], 'z');
    EXPECT_EQ(buf[3], 'd');
    mem_copy(buf, "XY", 2);
    mem_copy(nullptr, "XY", 2);
    EXPECT_EQ(std::string(buf, 4), "XYzd");
}

// Two live blocks of 1 GiB: 2 x 2^30 = 2^31 = 2147483648 bytes, one more
// than a 32-bit counter holds. The blocks are never touched, so the C
// library only reserves address space for them.
constexpr int32_t kGiB = 1 << 30;
constexpr int64_t kTwoGiB = 2147483648;

TEST(Mem, CountersHoldMoreThanTwoGigabytes) {
    const int64_t base = mem_get_usage(0);
    void* a = mem_new(0, kGiB, "gib_a");
    void* b = a ? mem_new(0, kGiB, "gib_b") : nullptr;
    if (!b) {
        mem_free(a);
        GTEST_SKIP() << "no address space for two 1 GiB blocks";
    }
    EXPECT_EQ(mem_get_usage(0), base + kTwoGiB);
    EXPECT_GE(mem_get_peak(0), base + kTwoGiB);
    mem_free(a);
    EXPECT_EQ(mem_get_usage(0), base + kGiB);
    mem_free(b);
    EXPECT_EQ(mem_get_usage(0), base);
    EXPECT_GE(mem_get_peak(0), base + kTwoGiB);
}

// Runs body in a child whose stdout is the file "out", and returns the exit
// status of the child.
template <typename F>
static int run_in_child(F body) {
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        std::freopen("out", "w", stdout);
        int code = body();
        std::fflush(stdout);
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Mem, ExitReportOfLeakedBlock) {
    test_dir dir;
    int code = run_in_child([] {
        dprint_set_file("log");
        dprint_free_buffer();
        for (int i = 0; i < 2; i++) mem_free_all();  // start from an empty heap
        mem_new(0, 100, "x");
        mem_new(1, 8, "a_very_long_name_tag");
        return mem_free_all();
    });
    EXPECT_EQ(code, 1);
    std::string out = read_file("out");
    std::string tail = out.substr(out.rfind("MEMORY CLEANUP (STORAGE)\n"));
    const std::string expected =
        "MEMORY CLEANUP (STORAGE)\nFREE 8 a_very_long_nam\n"
        "MEMORY CLEANUP (DYNAMIC)\nFREE 100 x\nMax dynamic memory used: ";
    EXPECT_EQ(tail.substr(0, expected.size()), expected);
    EXPECT_EQ(tail.substr(tail.size() - 6), "100 8\n");  // totals still allocated
}

// The exit report of two leaked 1 GiB storage blocks: sizes, peak and the
// total still allocated, 2147483648, printed whole.
TEST(Mem, ExitReportOfMoreThanTwoGigabytes) {
    test_dir dir;
    int code = run_in_child([] {
        dprint_set_file("log");
        dprint_free_buffer();
        for (int i = 0; i < 2; i++) mem_free_all();  // start from an empty heap
        if (!mem_new(1, kGiB, "gib_a") || !mem_new(1, kGiB, "gib_b")) return 2;
        return mem_free_all();
    });
    if (code == 2) GTEST_SKIP() << "no address space for two 1 GiB blocks";
    EXPECT_EQ(code, 1);
    std::string out = read_file("out");
    std::string tail = out.substr(out.rfind("MEMORY CLEANUP (STORAGE)\n"));
    const std::string head = "MEMORY CLEANUP (STORAGE)\nFREE 1073741824 gib_a\nFREE 1073741824 gib_b\n";
    const std::string end = "Max storage memory used: 2147483648\n0 2147483648\n";
    EXPECT_EQ(tail.substr(0, head.size()), head);
    ASSERT_GE(tail.size(), end.size());
    EXPECT_EQ(tail.substr(tail.size() - end.size()), end);
}

TEST(Mem, ExitReportWhenEverythingWasFreed) {
    test_dir dir;
    int code = run_in_child([] {
        dprint_set_file("log");
        dprint_free_buffer();
        mem_free_all();
        void* p = mem_new(0, 64, "tmp");
        mem_free(p);
        std::freopen("out2", "w", stdout);
        return mem_free_all();
    });
    EXPECT_EQ(code, 0);
    std::string out = read_file("out2");
    EXPECT_EQ(out.find("MEMORY CLEANUP"), std::string::npos);
    EXPECT_NE(out.find("Max dynamic memory used: "), std::string::npos);
    EXPECT_NE(out.find("Max storage memory used: "), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 4), "0 0\n");
}

#include <sys/resource.h>

// A resize the C library refuses returns null and leaves the old block valid
// and counted. The child limits its address space so that the request fails
// for real (sanitizer builds reserve huge shadow mappings and are skipped).
TEST(Mem, RefusedResizeKeepsTheOldBlock) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "address space limits conflict with the sanitizer's shadow memory";
#else
    test_dir dir;
    int code = run_in_child([] {
        dprint_set_file(nullptr);
        auto* p = static_cast<uint8_t*>(mem_new(0, 100, "keep"));
        if (!p) return 2;
        std::memset(p, 0x5A, 100);
        int32_t usage = mem_get_usage(0);
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        rlimit tight = limit;
        tight.rlim_cur = 1024ul * 1024 * 1024;  // 1 GiB of address space
        if (setrlimit(RLIMIT_AS, &tight) != 0) return 3;
        void* grown = mem_resize(p, 1536 * 1024 * 1024);
        setrlimit(RLIMIT_AS, &limit);
        if (grown) return 4;
        if (mem_get_size(p) != 100 || mem_get_usage(0) != usage) return 5;
        for (int i = 0; i < 100; i++)
            if (p[i] != 0x5A) return 6;
        mem_free(p);
        return 0;
    });
    EXPECT_EQ(code, 0);
#endif
}

// The exit report with the log's heap buffer still in use: the buffer is
// let go before the walk frees it, so the report is not written into freed
// memory (the sanitizers would stop the child) and it does not list the
// log's own buffer.
TEST(Mem, ExitReportWhileTheLogHoldsItsHeapBuffer) {
    test_dir dir;
    int code = run_in_child([] {
        dprint_set_file("log");
        for (int i = 0; i < 2; i++) mem_free_all();  // start from an empty heap
        dprint("a message that makes the log take its heap buffer\n");
        mem_new(0, 100, "x");
        return mem_free_all();
    });
    EXPECT_EQ(code, 1);
    std::string out = read_file("out");
    std::string tail = out.substr(out.rfind("MEMORY CLEANUP (DYNAMIC)\n"));
    EXPECT_EQ(tail.substr(0, tail.find("Max")), "MEMORY CLEANUP (DYNAMIC)\nFREE 100 x\n");
    EXPECT_EQ(tail.substr(tail.size() - 6), "100 0\n");
}

// Failed allocations, through the test hook. A failure is reported once
// with its size (user size + the header) and the name cut to 15 characters, even
// when everything the log and the file layer allocate to print it fails too
// (each of those failures would otherwise print again, without end); the
// log file cannot be opened then, so the line reaches standard output only.
// A refused resize leaves the old block valid.
TEST(Mem, FailedAllocationsAreReportedOnce) {
    test_dir dir;
    int code = run_in_child([] {
        dprint_set_file("log");
        auto* kept = static_cast<uint8_t*>(mem_new(0, 8, "kept"));
        std::memset(kept, 7, 8);
        mem_fail_allocations(1, 1000);  // all that follows fails
        void* a = mem_new(0, 10, "a_very_long_name_tag");
        void* b = mem_resize(kept, 64);
        mem_fail_allocations(1, 0);
        if (a || b || mem_get_size(kept) != 8 || kept[7] != 7) return 2;
        // Only the second of the next two fails.
        mem_fail_allocations(2, 1);
        void* c = mem_new(0, 1, "c");
        void* d = mem_new(0, 1, "d");
        void* e = mem_new(0, 1, "e");
        if (!c || d || !e) return 3;
        mem_free(c);
        mem_free(e);
        mem_free(kept);
        return 0;
    });
    EXPECT_EQ(code, 0);
    // The header: two list pointers, size, tag and a 16-byte name, padded to
    // 16 bytes: 48 bytes with 64-bit pointers, 32 with 32-bit ones.
    const int header = sizeof(void*) == 8 ? 48 : 32;
    auto line = [header](int size, const char* name) {
        return "MEM ALLOC ERROR " + std::to_string(size + header) + " " + name + "\n";
    };
    EXPECT_EQ(read_file("out"), line(10, "a_very_long_nam") + line(64, "mem_resize") + line(1, "d"));
    EXPECT_EQ(read_file("log"), line(1, "d"));
}
