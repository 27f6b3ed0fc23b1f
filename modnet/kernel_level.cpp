// SPDX-License-Identifier: MIT
// The render kernels' level: the processor's, lowered by VELVANE_KERNELS
// (see kernel_level.h).
#include "modnet/kernel_level.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

kernel_level kernel_level_of_machine() {
#if VELVANE_X86_KERNELS
    __builtin_cpu_init();  // this may run among the static constructors
    return {__builtin_cpu_supports("sse2") != 0, __builtin_cpu_supports("avx2") != 0};
#else
    return {false, false};
#endif
}

// Flags are copied or cleared, never raised, and names match exactly: on {true, true}, "sse2"
// gives {true, false} while "AVX2" gives {false, false}.
kernel_level kernel_level_allowed(kernel_level machine, const char* setting) {
    if (!setting || std::strcmp(setting, "avx2") == 0) return machine;
    if (std::strcmp(setting, "sse2") == 0) return {machine.sse2, false};
    return {false, false};
}

namespace {
kernel_level detect() {
    const char* setting = std::getenv("VELVANE_KERNELS");
    // Only warns; the fallback itself is the last return of kernel_level_allowed.
    if (setting && std::strcmp(setting, "plain") != 0 && std::strcmp(setting, "sse2") != 0 &&
        std::strcmp(setting, "avx2") != 0)
        std::fprintf(stderr, "VELVANE_KERNELS=%s is none of plain, sse2 and avx2: the plain loops run\n", setting);
    kernel_level level = kernel_level_allowed(kernel_level_of_machine(), setting);
    // Keeps avx2 implying sse2, which kernel_level_allowed does not enforce: {false, true} with no
    // setting passes through it unchanged.
    if (!level.sse2) level.avx2 = false;
    return level;
}
}  // namespace

// Zero-initialized before detect() runs, so a static constructor elsewhere that reads it earlier
// sees both flags false.
kernel_level g_kernel_level = detect();
