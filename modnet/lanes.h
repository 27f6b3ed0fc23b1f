// Lane helpers that a rule written once as a template uses on one value
// (float, int32_t) as on a vector of them (lanes_sse2.h, lanes_avx2.h): the
// plain loop instantiates the rule for the scalar, a kernel for its lane
// type, and both compute every lane alike.
#pragma once
#include <cstdint>

// The same value in every lane (a scalar: the value itself).
template <class V> V splat(float x);
template <> inline float splat<float>(float x) { return x; }
