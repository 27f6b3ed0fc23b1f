// SPDX-License-Identifier: MIT
// Silences one GCC warning around a few lines where GCC 12 at -O3 reports a
// fault in inlined standard-library code that cannot happen (its range
// analysis loses track of a string's or vector's real size). Other compilers
// and every other line keep the warning.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#define GCC_FALSE_POSITIVE_PRAGMA(text) _Pragma(#text)
#define GCC_FALSE_POSITIVE_BEGIN(warning) \
    GCC_FALSE_POSITIVE_PRAGMA(GCC diagnostic push) GCC_FALSE_POSITIVE_PRAGMA(GCC diagnostic ignored warning)
#define GCC_FALSE_POSITIVE_END GCC_FALSE_POSITIVE_PRAGMA(GCC diagnostic pop)
#else
#define GCC_FALSE_POSITIVE_BEGIN(warning)
#define GCC_FALSE_POSITIVE_END
#endif
