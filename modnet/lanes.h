// SPDX-License-Identifier: MIT
// Lane helpers that a rule written once as a template uses on one value
// (float, int32_t) as on a vector of them (lanes_sse2.h, lanes_avx2.h): the
// plain loop instantiates the rule for the scalar, a kernel for its lane
// type, and both compute every lane alike.
#pragma once
#include <cstdint>

// A rule written once for a scalar and for lanes: always inlined, so that in
// a kernel it compiles with the kernel's instruction set.
#define LANE_RULE __attribute__((always_inline)) inline

// The same value in every lane (a scalar: the value itself).
template <class V> V splat(float x);
template <> inline float splat<float>(float x) { return x; }

// The scalar forms of the lane helpers (lanes_avx2.h has the vector ones).
inline uint32_t select(bool m, uint32_t a, uint32_t b) { return m ? a : b; }
inline int32_t select(bool m, int32_t a, int32_t b) { return m ? a : b; }
inline float select(bool m, float a, float b) { return m ? a : b; }
// An 8-bit table's entry, sign-extended, as the lanes hold it.
inline uint32_t lookup(const int8_t* table, uint32_t index) { return static_cast<uint32_t>(int32_t{table[index]}); }
// A 16-bit table's entry.
inline int32_t lookup(const int16_t* table, int32_t index) { return table[index]; }
// x / 2^shift, rounded toward zero as C++ divides.
template <int shift> LANE_RULE int32_t div_pow2(int32_t x) { return x / (1 << shift); }
inline float to_float(int32_t x) { return static_cast<float>(x); }
inline int32_t to_int(float x) { return static_cast<int32_t>(x); }
