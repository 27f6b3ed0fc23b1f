// SPDX-License-Identifier: MIT
// The kernel level: what VELVANE_KERNELS allows on a processor, never above
// what the processor offers; and the process's level as the environment of
// this test run set it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "modnet/kernel_level.h"

namespace {

TEST(KernelLevel, TheSettingLowersTheMachinesLevel) {
    const kernel_level avx2 = {true, true}, sse2 = {true, false}, none = {false, false};
    struct {
        kernel_level machine;
        const char* setting;
        kernel_level allowed;
    } cases[] = {
        {avx2, nullptr, avx2}, {avx2, "avx2", avx2}, {avx2, "sse2", sse2}, {avx2, "plain", none},
        {sse2, nullptr, sse2}, {sse2, "avx2", sse2}, {sse2, "sse2", sse2}, {none, "avx2", none},
        {none, "sse2", none},  {avx2, "AVX2", none}, {avx2, "", none},     {avx2, "fast", none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "(unset)");
        const kernel_level got = kernel_level_allowed(c.machine, c.setting);
        EXPECT_EQ(got.sse2, c.allowed.sse2);
        EXPECT_EQ(got.avx2, c.allowed.avx2);
    }
}

TEST(KernelLevel, ProcessLevelFollowsTheEnvironment) {
    const kernel_level machine = kernel_level_of_machine();
    const kernel_level want = kernel_level_allowed(machine, std::getenv("VELVANE_KERNELS"));
    EXPECT_EQ(g_kernel_level.sse2, want.sse2);
    EXPECT_EQ(g_kernel_level.avx2, want.avx2);
    if (!VELVANE_X86_KERNELS) {
        EXPECT_FALSE(machine.sse2);
        EXPECT_FALSE(machine.avx2);
    }
}

}  // namespace
