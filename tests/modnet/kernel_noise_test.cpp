// SPDX-License-Identifier: MIT
// The denormal noise jump-ahead against single draws: the state after k draws
// computed at once must be the state that k draws of the rule reach, for
// k = 0, 1, a few, many; and jumps compose for counts beyond 2^32.
#include <gtest/gtest.h>

#include "modnet/dsp.h"
#include "modnet/kernel_helper.h"

namespace {

TEST(NoiseJump, EqualsSingleDraws) {
    for (uint32_t start : {1u, 0u, 0xFFFFFFFFu, 0x9E3779B9u}) {
        plain_noise noise{start};
        uint64_t drawn = 0;
        for (uint64_t k : {0ull, 1ull, 2ull, 3ull, 17ull, 1000ull, 65536ull, 1000003ull}) {
            for (; drawn < k; drawn++) noise.draw();
            ASSERT_EQ(denormal_noise_jump(start, k), noise.state) << "start " << start << " k " << k;
        }
    }
}

TEST(NoiseJump, ComposesForLargeCounts) {
    const uint64_t counts[] = {(1ull << 32) - 1, 1ull << 32, (1ull << 32) + 5, 0x123456789ABCull, ~0ull};
    for (uint64_t a : counts)
        for (uint64_t b : {0ull, 1ull, 4095ull, 0xDEADBEEFull})
            EXPECT_EQ(denormal_noise_jump(denormal_noise_jump(7u, a), b), denormal_noise_jump(7u, a + b))
                << a << " + " << b;
}

TEST(NoiseJump, InlineDrawFollowsTheRule) {
    // 1 * 1234567 + 890123 = 2124690 = 0x206B92; its bits under 0x807F0000
    // are 0x00200000, so the first draw is the float with bits 0x1E200000.
    denormal_noise_reset();
    const float first = denormal_noise();
    EXPECT_EQ(shared_noise_state(), 2124690u);
    plain_noise expected{1};
    EXPECT_EQ(first, expected.draw());
    EXPECT_EQ(denormal_noise_bits(2124690u), 0x1E200000u);
}

}  // namespace
