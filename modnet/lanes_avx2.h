// SPDX-License-Identifier: MIT
// Eight-lane integer helpers for the AVX2 kernels. Every function carries
// the target attribute, so this header builds in the x86-64 baseline; only
// kernels chosen at run time when the processor has AVX2 call them.
#pragma once
#include <cstdint>

#include "modnet/kernel_level.h"
#include "modnet/lanes.h"

#if VELVANE_X86_KERNELS
#include <immintrin.h>

#define AVX2_KERNEL __attribute__((target("avx2")))
// Eight uint32_t lanes with uint32_t's arithmetic lane by lane (wrapping
// sums and products, logical shifts), so that a rule written for uint32_t
// computes the same bits in every lane.
struct u32x8 {
    __m256i v;
};
AVX2_KERNEL inline u32x8 lanes_of(uint32_t x) { return {_mm256_set1_epi32(static_cast<int32_t>(x))}; }
AVX2_KERNEL inline u32x8 operator+(u32x8 a, u32x8 b) { return {_mm256_add_epi32(a.v, b.v)}; }
AVX2_KERNEL inline u32x8 operator-(u32x8 a, u32x8 b) { return {_mm256_sub_epi32(a.v, b.v)}; }
AVX2_KERNEL inline u32x8 operator*(u32x8 a, u32x8 b) { return {_mm256_mullo_epi32(a.v, b.v)}; }
AVX2_KERNEL inline u32x8 operator&(u32x8 a, u32x8 b) { return {_mm256_and_si256(a.v, b.v)}; }
AVX2_KERNEL inline u32x8 operator+(u32x8 a, uint32_t b) { return a + lanes_of(b); }
AVX2_KERNEL inline u32x8 operator-(uint32_t a, u32x8 b) { return lanes_of(a) - b; }
AVX2_KERNEL inline u32x8 operator-(u32x8 a, uint32_t b) { return a - lanes_of(b); }
AVX2_KERNEL inline u32x8 operator*(u32x8 a, uint32_t b) { return a * lanes_of(b); }
AVX2_KERNEL inline u32x8 operator&(u32x8 a, uint32_t b) { return a & lanes_of(b); }
AVX2_KERNEL inline u32x8 operator|(u32x8 a, uint32_t b) { return {_mm256_or_si256(a.v, lanes_of(b).v)}; }
AVX2_KERNEL inline u32x8 operator>>(u32x8 a, int n) { return {_mm256_srli_epi32(a.v, n)}; }
AVX2_KERNEL inline u32x8 operator<<(u32x8 a, int n) { return {_mm256_slli_epi32(a.v, n)}; }
// Lane masks of a comparison, for select.
struct mask8 {
    __m256i v;
};
// a < b for lanes below 2^31, as every value compared here is.
AVX2_KERNEL inline mask8 operator<(u32x8 a, uint32_t b) { return {_mm256_cmpgt_epi32(lanes_of(b).v, a.v)}; }
AVX2_KERNEL inline mask8 operator!=(u32x8 a, uint32_t b) {
    return {_mm256_xor_si256(_mm256_cmpeq_epi32(a.v, lanes_of(b).v), _mm256_set1_epi32(-1))};
}
// Per lane: a where the mask is set, else b (a scalar: the same with a bool).
AVX2_KERNEL inline u32x8 select(mask8 m, u32x8 a, u32x8 b) { return {_mm256_blendv_epi8(b.v, a.v, m.v)}; }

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
// Eight int32_t lanes with int32_t's arithmetic (arithmetic shifts; a rule
// divides through div_pow2, which rounds toward zero as C++ does), and
// eight float lanes with float's, each operation rounded as the scalar one.
struct i32x8 {
    __m256i v;
};
AVX2_KERNEL inline i32x8 lanes_of(int32_t x) { return {_mm256_set1_epi32(x)}; }
AVX2_KERNEL inline i32x8 operator+(i32x8 a, i32x8 b) { return {_mm256_add_epi32(a.v, b.v)}; }
AVX2_KERNEL inline i32x8 operator-(i32x8 a, i32x8 b) { return {_mm256_sub_epi32(a.v, b.v)}; }
AVX2_KERNEL inline i32x8 operator*(i32x8 a, i32x8 b) { return {_mm256_mullo_epi32(a.v, b.v)}; }
AVX2_KERNEL inline i32x8 operator-(int32_t a, i32x8 b) { return lanes_of(a) - b; }
AVX2_KERNEL inline i32x8 operator*(int32_t a, i32x8 b) { return lanes_of(a) * b; }
AVX2_KERNEL inline i32x8 operator*(i32x8 a, int32_t b) { return a * lanes_of(b); }
AVX2_KERNEL inline i32x8 operator>>(i32x8 a, int n) { return {_mm256_srai_epi32(a.v, n)}; }
template <int shift> AVX2_KERNEL inline i32x8 div_pow2(i32x8 x) { return {divide_down<shift>(x.v)}; }
AVX2_KERNEL inline i32x8 operator&(i32x8 a, int32_t b) { return {_mm256_and_si256(a.v, _mm256_set1_epi32(b))}; }
// A 16-bit table's entries at (already masked) indexes, sign-extended.
AVX2_KERNEL inline i32x8 lookup(const int16_t* table, i32x8 index) { return {table16_at(table, index.v)}; }

struct f32x8 {
    __m256 v;
};
template <> AVX2_KERNEL inline f32x8 splat<f32x8>(float x) { return {_mm256_set1_ps(x)}; }
AVX2_KERNEL inline f32x8 operator+(f32x8 a, f32x8 b) { return {_mm256_add_ps(a.v, b.v)}; }
AVX2_KERNEL inline f32x8 operator-(f32x8 a, f32x8 b) { return {_mm256_sub_ps(a.v, b.v)}; }
AVX2_KERNEL inline f32x8 operator*(f32x8 a, f32x8 b) { return {_mm256_mul_ps(a.v, b.v)}; }
AVX2_KERNEL inline f32x8 to_float(i32x8 x) { return {_mm256_cvtepi32_ps(x.v)}; }
// Truncated toward zero, as static_cast<int32_t> does for the values in range.
AVX2_KERNEL inline i32x8 to_int(f32x8 x) { return {_mm256_cvttps_epi32(x.v)}; }

// Per lane: a where the mask is set, else b.
AVX2_KERNEL inline f32x8 select(mask8 m, f32x8 a, f32x8 b) {
    return {_mm256_blendv_ps(b.v, a.v, _mm256_castsi256_ps(m.v))};
}
AVX2_KERNEL inline i32x8 select(mask8 m, i32x8 a, i32x8 b) { return {_mm256_blendv_epi8(b.v, a.v, m.v)}; }
// Float comparisons lane by lane, false where either value is NaN (as the
// scalar comparison is).
AVX2_KERNEL inline mask8 float_compare_mask(__m256 m) { return {_mm256_castps_si256(m)}; }
AVX2_KERNEL inline mask8 operator<(f32x8 a, f32x8 b) { return float_compare_mask(_mm256_cmp_ps(a.v, b.v, _CMP_LT_OQ)); }
AVX2_KERNEL inline mask8 operator>(f32x8 a, f32x8 b) { return float_compare_mask(_mm256_cmp_ps(a.v, b.v, _CMP_GT_OQ)); }
AVX2_KERNEL inline mask8 operator<=(f32x8 a, f32x8 b) { return float_compare_mask(_mm256_cmp_ps(a.v, b.v, _CMP_LE_OQ)); }
AVX2_KERNEL inline mask8 operator>=(f32x8 a, f32x8 b) { return float_compare_mask(_mm256_cmp_ps(a.v, b.v, _CMP_GE_OQ)); }
// The float whose bits a lane holds.
AVX2_KERNEL inline f32x8 bits_as_float(u32x8 bits) { return {_mm256_castsi256_ps(bits.v)}; }

// Eight consecutive frames of a channel at `at`, or only the first t (1 to
// 8) of them, the others 0, without reading past them.
AVX2_KERNEL inline __m256 load_frames(const float* at, int t) {
    if (t == 8) return _mm256_loadu_ps(at);
    return _mm256_maskload_ps(at, _mm256_cmpgt_epi32(_mm256_set1_epi32(t), lanes8()));
}
// Stores the first t (1 to 8) lanes of v as consecutive frames at `at`.
AVX2_KERNEL inline void store_frames(float* at, __m256 v, int t) {
    if (t == 8) _mm256_storeu_ps(at, v);
    else _mm256_maskstore_ps(at, _mm256_cmpgt_epi32(_mm256_set1_epi32(t), lanes8()), v);
}
// Eight rows of eight lanes transposed in place: lane j of row k becomes
// lane k of row j (eight channels' frames into eight frames' channels, and
// back).
AVX2_KERNEL inline void transpose8(__m256 r[8]) {
    __m256 t[8], u[8];
    for (int k = 0; k < 8; k += 2) {
        t[k] = _mm256_unpacklo_ps(r[k], r[k + 1]);
        t[k + 1] = _mm256_unpackhi_ps(r[k], r[k + 1]);
    }
    for (int k = 0; k < 8; k += 4) {
        u[k] = _mm256_shuffle_ps(t[k], t[k + 2], _MM_SHUFFLE(1, 0, 1, 0));
        u[k + 1] = _mm256_shuffle_ps(t[k], t[k + 2], _MM_SHUFFLE(3, 2, 3, 2));
        u[k + 2] = _mm256_shuffle_ps(t[k + 1], t[k + 3], _MM_SHUFFLE(1, 0, 1, 0));
        u[k + 3] = _mm256_shuffle_ps(t[k + 1], t[k + 3], _MM_SHUFFLE(3, 2, 3, 2));
    }
    for (int k = 0; k < 4; k++) {
        r[k] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x20);
        r[k + 4] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x31);
    }
}

// The entries as lanes: an 8-bit table's, sign-extended, at (already masked)
// indexes, as lookup() reads one.
AVX2_KERNEL inline u32x8 lookup(const int8_t* table, u32x8 index) { return {table8_at(table, index.v)}; }
#endif  // VELVANE_X86_KERNELS
