// Eight-lane integer helpers for the AVX2 kernels. Every function carries
// the target attribute, so this header builds in the x86-64 baseline; only
// kernels chosen at run time when the processor has AVX2 call them.
#pragma once
#include <cstdint>

#include "modnet/kernel_level.h"

#if VELVANE_X86_KERNELS
#include <immintrin.h>

#define AVX2_KERNEL __attribute__((target("avx2")))

// Eight entries of a 16-bit table at (already masked) indexes, sign-extended:
// 32-bit gathers that stay inside the table (the word ending at the entry,
// or for entry 0 the word starting there), each entry taken from its half.
AVX2_KERNEL inline __m256i table16_at(const int16_t* table, __m256i index) {
    const __m256i first = _mm256_cmpeq_epi32(index, _mm256_setzero_si256());
    const __m256i bytes = _mm256_add_epi32(_mm256_sub_epi32(_mm256_add_epi32(index, index), _mm256_set1_epi32(2)),
                                           _mm256_and_si256(first, _mm256_set1_epi32(2)));
    const __m256i word = _mm256_i32gather_epi32(reinterpret_cast<const int*>(table), bytes, 1);
    return _mm256_srai_epi32(_mm256_sllv_epi32(word, _mm256_and_si256(first, _mm256_set1_epi32(16))), 16);
}

// x / 2^shift truncated toward zero, as C++ divides.
template <int shift> AVX2_KERNEL inline __m256i divide_down(__m256i x) {
    const __m256i bias = _mm256_and_si256(_mm256_srai_epi32(x, 31), _mm256_set1_epi32((1 << shift) - 1));
    return _mm256_srai_epi32(_mm256_add_epi32(x, bias), shift);
}

// Lane numbers 0..7.
AVX2_KERNEL inline __m256i lanes8() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }

// Eight entries of an 8-bit table (of at least 4 entries) at (already
// masked) indexes, sign-extended: the word ending at the entry (from entry 3
// on) or starting at it, so that no gather leaves the table.
AVX2_KERNEL inline __m256i table8_at(const int8_t* table, __m256i index) {
    const __m256i low = _mm256_cmpgt_epi32(_mm256_set1_epi32(3), index);
    const __m256i start = _mm256_sub_epi32(index, _mm256_andnot_si256(low, _mm256_set1_epi32(3)));
    const __m256i word = _mm256_i32gather_epi32(reinterpret_cast<const int*>(table), start, 1);
    return _mm256_srai_epi32(_mm256_sllv_epi32(word, _mm256_and_si256(low, _mm256_set1_epi32(24))), 24);
}
#endif  // VELVANE_X86_KERNELS
