// Processor features for the render kernels (see cpu.h).
#include "modnet/cpu.h"

namespace {
kernel_level detect() {
    __builtin_cpu_init();  // this runs among the static constructors
    return {__builtin_cpu_supports("avx2") != 0};
}
}  // namespace

kernel_level g_kernel_level = detect();
