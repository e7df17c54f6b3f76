// The AVX2 form of the long filters' fused update and dot product, inline, so
// that the wrappers' AVX2 block loops take it in whole (kernels_avx2.cpp puts
// the same function in the AVX2 kernel table). Built for AVX2 by its own
// attribute: a caller runs it only when the CPU has AVX2.
#pragma once

#include "transforms/kernels.h"

#ifdef VO_HAVE_X86_KERNELS

#include <immintrin.h>

#include <cstdint>

namespace vo {
namespace kernels_avx2 {

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i load(const int16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

[[gnu::target("avx2"), gnu::always_inline]] inline void store(int16_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

[[gnu::target("avx2"), gnu::always_inline]] inline int32_t horizontalSum(__m256i v) {
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(s);
}

// One block of 16 lanes of updateDot: the new weights are stored and their
// products with x added to acc.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i updateDotBlock(int16_t* w,
                                                                          const int16_t* g,
                                                                          __m256i step, __m256i x,
                                                                          __m256i acc) {
    const __m256i wi = _mm256_sub_epi16(load(w), _mm256_mullo_epi16(load(g), step));
    store(w, wi);
    return _mm256_add_epi32(acc, _mm256_madd_epi16(x, wi));
}

}  // namespace kernels_avx2

// VectorKernels::updateDotEnds in AVX2.
[[gnu::target("avx2")]] inline int32_t updateDotEndsAvx2(int16_t* w, const int16_t* g, int32_t s,
                                                         const int16_t* x, int32_t n,
                                                         int16_t oldest, int16_t newest) {
    using namespace kernels_avx2;
    const __m256i step = _mm256_set1_epi16(static_cast<int16_t>(s));
    const int32_t last = n - 16;
    if (last == 0) {  // one block holds both ends
        const __m256i xi = _mm256_insert_epi16(_mm256_insert_epi16(load(x), oldest, 0), newest, 15);
        return horizontalSum(updateDotBlock(w, g, step, xi, _mm256_setzero_si256())) >> 5;
    }
    __m256i acc0 =
        updateDotBlock(w, g, step, _mm256_insert_epi16(load(x), oldest, 0), _mm256_setzero_si256());
    __m256i acc1 =
        updateDotBlock(w + last, g + last, step, _mm256_insert_epi16(load(x + last), newest, 15),
                       _mm256_setzero_si256());
    int32_t i = 16;
    for (; i + 32 <= last; i += 32) {
        acc0 = updateDotBlock(w + i, g + i, step, load(x + i), acc0);
        acc1 = updateDotBlock(w + i + 16, g + i + 16, step, load(x + i + 16), acc1);
    }
    if (i < last) acc0 = updateDotBlock(w + i, g + i, step, load(x + i), acc0);
    return horizontalSum(_mm256_add_epi32(acc0, acc1)) >> 5;
}

}  // namespace vo

#endif
