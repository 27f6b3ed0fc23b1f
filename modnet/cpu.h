// The instruction sets the render kernels may use beyond the x86-64 baseline
// (SSE2): found once from the processor. Kernels built for them carry a
// target attribute and are chosen at run time, so the program runs on any
// x86-64 machine. Tests lower the level to hold each fast kernel against
// the plain loop it replaces on the same machine.
#pragma once

struct kernel_level {
    bool avx2;
};
extern kernel_level g_kernel_level;
