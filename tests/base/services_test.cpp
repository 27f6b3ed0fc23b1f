// SPDX-License-Identifier: MIT
// Clocks, the pseudo-random generator, mutexes and number conversions.
#include <gtest/gtest.h>

#include <unistd.h>

#include "base/clock.h"
#include "base/mutex.h"
#include "base/random.h"
#include "base/textconv.h"

// Checks basic services by calling them directly and comparing the answers with values worked out
// in the test. The generator keeps its seed between calls, so each checked sequence begins with
// set_seed. The clock checks use lower bounds, because real elapsed time varies from run to run.
TEST(Random, RecurrenceFromBothSeeds) {
    for (uint32_t seed : {1u, 2u}) {
        set_seed(seed);
        uint32_t s = seed;
        for (int i = 0; i < 100; i++) {
            s = s * 1103515245u + 12345u;
            int v = pseudo_random();
            EXPECT_EQ(v, static_cast<int>((s >> 16) & 0x7FFF));
            EXPECT_LE(v, 32767);
        }
    }
    set_seed(1);
    EXPECT_EQ(pseudo_random(), 16838);  // (1103527590 >> 16) & 0x7FFF
}

TEST(Clock, UnitsAndProgress) {
    EXPECT_EQ(ticks_per_second(), 1000);
    EXPECT_EQ(cpu_ticks_per_second(), 50000);
    int32_t t0 = time_ms();
    usleep(20000);
    int32_t dt = time_ms() - t0;
    // No upper bound is set, since a busy machine may sleep much longer than the 20 ms asked for.
    EXPECT_GE(dt, 19);
    int32_t c0 = cpu_time_ticks();
    // Volatile keeps the additions from being optimised away, so the loop really uses processor
    // time.
    volatile double x = 0;
    for (int i = 0; i < 20000000; i++) x = x + i;
    EXPECT_GT(cpu_time_ticks() - c0, 0);
}

TEST(Mutex, NormalKind) {
    pthread_mutex_t m;
    EXPECT_EQ(mutex_create(&m), 0);
    EXPECT_EQ(mutex_lock(&m), 0);
    // The same thread already holds the lock, so a recursive mutex would return 0 here.
    EXPECT_NE(mutex_trylock(&m), 0);
    EXPECT_EQ(mutex_unlock(&m), 0);
    EXPECT_EQ(mutex_trylock(&m), 0);
    EXPECT_EQ(mutex_unlock(&m), 0);
    EXPECT_EQ(mutex_destroy(&m), 0);
}

TEST(TextConv, Integers) {
    struct Case { int v; const char* dec; const char* hex; };
    const Case cases[] = {{0, "0", "0"}, {-7, "-7", "FFFFFFF9"}, {2147483647, "2147483647", "7FFFFFFF"},
                          {-2147483647 - 1, "-2147483648", "80000000"}, {255, "255", "FF"}};
    // The longest result, "-2147483648", takes 11 characters plus the terminator.
    char buf[12];
    for (const Case& c : cases) {
        int_to_string(c.v, buf);
        EXPECT_STREQ(buf, c.dec);
        hex_int_to_string(c.v, buf);
        EXPECT_STREQ(buf, c.hex);
    }
    struct Parse { const char* text; int v; };
    // Non-digits are skipped rather than ending the number, and a minus anywhere makes the result
    // negative without toggling it.
    const Parse parses[] = {{"12", 12}, {"-5", -5}, {"5-", -5}, {"1x2", 12}, {"", 0},
                            {"--3", -3}, {"3a", 3}, {"44100 Hz", 44100}};
    for (const Parse& p : parses) EXPECT_EQ(string_to_int(p.text), p.v) << p.text;
    EXPECT_EQ(string_to_int(nullptr), 0);
}
