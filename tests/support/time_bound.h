// SPDX-License-Identifier: MIT
// Generous time bounds for work that must grow in proportion to its input:
// far above what the work needs, far below what a hang or a quadratic blow-up
// costs on the same input. Sanitizer builds run the same code many times
// slower, so their bound is scaled.
#pragma once
#include <chrono>

#if defined(__SANITIZE_ADDRESS__)
constexpr double kSanitizerSlowdown = 10;
#else
constexpr double kSanitizerSlowdown = 1;
#endif

// The bound, in seconds, for work that takes a few hundredths of a second in
// an optimised build.
constexpr double kLinearWorkSeconds = 3 * kSanitizerSlowdown;

// Wall-clock seconds that f takes.
template <class F>
double seconds_taken(F&& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
