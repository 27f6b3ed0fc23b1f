// SPDX-License-Identifier: MIT
// Clocks read with clock_gettime; the results wrap modulo 2^32.
#include "base/clock.h"

#include <ctime>

// Scales seconds up and nanoseconds down to one unit for both clock readers, so the two factors
// must multiply to 1000000000.
static int32_t read_clock(clockid_t id, int64_t units_per_second, int64_t ns_per_unit) {
    timespec ts{};
    clock_gettime(id, &ts);
    uint64_t v = static_cast<uint64_t>(ts.tv_sec) * units_per_second + static_cast<uint64_t>(ts.tv_nsec / ns_per_unit);
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

int32_t time_ms() { return read_clock(CLOCK_REALTIME, 1000, 1000000); }
// CPU time of 2 s and 50000 ns gives 2 * 50000 + 50000 / 20000 = 100002 ticks, the partial tick
// dropped.
int32_t cpu_time_ticks() { return read_clock(CLOCK_PROCESS_CPUTIME_ID, 50000, 20000); }
int ticks_per_second() { return 1000; }
int cpu_ticks_per_second() { return 50000; }
