// SPDX-License-Identifier: MIT
// Which render kernels run. Every kernel has a plain loop beside it, in the
// same file and named <unit>_<what>_plain: the portable path of every build
// and the reference the kernel tests hold the kernels against, bit for bit.
// On x86 the SSE2 kernels (<unit>_<what>_sse2, the x86-64 baseline) and the
// AVX2 kernels (_avx2, chosen at run time when the processor has AVX2) are
// built beside them; elsewhere, and in a build configured with
// -DVELVANE_SIMD=OFF (which defines VELVANE_PLAIN_KERNELS), only the plain
// loops exist.
//
// The level is found once from the processor before main and may be lowered
// by the environment: VELVANE_KERNELS=plain runs the plain loops, =sse2 the
// SSE2 kernels without AVX2, =avx2 (or unset) the best the processor has.
// Tests lower it to hold each kernel against its plain loop.
#pragma once

#if !defined(VELVANE_PLAIN_KERNELS) && (defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__)))
#define VELVANE_X86_KERNELS 1
#else
#define VELVANE_X86_KERNELS 0
#endif

// Written before main (and by tests between renders); read by the renders.
// avx2 implies sse2.
struct kernel_level {
    bool sse2;
    bool avx2;
};
extern kernel_level g_kernel_level;

// The level that a VELVANE_KERNELS value (null when unset) allows on a
// processor offering `machine`: never above it. A value other than plain,
// sse2 and avx2 counts as plain, the path that is always right.
kernel_level kernel_level_allowed(kernel_level machine, const char* setting);
// What this processor offers (nothing beyond the plain loops where no x86
// kernel is built).
kernel_level kernel_level_of_machine();
