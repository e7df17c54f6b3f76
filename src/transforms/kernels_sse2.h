// The SSE2 form of the long filters' fused update and dot product, inline, so
// that the wrappers' block loops of the SSE2 and SSE4.1 forms take it in
// whole (kernels_sse2.cpp puts the same function in those forms' tables).
// Defined wherever the compiler may use SSE2 (kernels_sse2.cpp is built so);
// the predictors take it inline on x86 only (VO_INLINE_SSE2_KERNELS).
#pragma once

#include "transforms/kernels.h"

#if defined(__SSE2__)
#if defined(VO_HAVE_X86_KERNELS)
#define VO_INLINE_SSE2_KERNELS 1
#endif

#include <emmintrin.h>

#include <cstdint>

namespace vo {
namespace kernels_sse2 {

[[gnu::always_inline]] inline __m128i load(const int16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

[[gnu::always_inline]] inline void store(int16_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

[[gnu::always_inline]] inline int32_t horizontalSum(__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(v);
}

// One block of 8 lanes of updateDot: the new weights are stored and their
// products with x added to acc.
[[gnu::always_inline]] inline __m128i updateDotBlock(int16_t* w, const int16_t* g, __m128i step,
                                                     __m128i x, __m128i acc) {
    const __m128i wi = _mm_sub_epi16(load(w), _mm_mullo_epi16(load(g), step));
    store(w, wi);
    return _mm_add_epi32(acc, _mm_madd_epi16(x, wi));
}

}  // namespace kernels_sse2

// VectorKernels::updateDotEnds in SSE2.
inline int32_t updateDotEndsSse2(int16_t* w, const int16_t* g, int32_t s, const int16_t* x,
                                 int32_t n, int16_t oldest, int16_t newest) {
    using namespace kernels_sse2;
    const __m128i step = _mm_set1_epi16(static_cast<int16_t>(s));
    const int32_t last = n - 8;
    __m128i acc0 =
        updateDotBlock(w, g, step, _mm_insert_epi16(load(x), oldest, 0), _mm_setzero_si128());
    __m128i acc1 = updateDotBlock(w + last, g + last, step,
                                  _mm_insert_epi16(load(x + last), newest, 7), _mm_setzero_si128());
    // n is a multiple of 16, so the blocks between the two ends come in pairs.
    for (int32_t i = 8; i < last; i += 16) {
        acc0 = updateDotBlock(w + i, g + i, step, load(x + i), acc0);
        acc1 = updateDotBlock(w + i + 8, g + i + 8, step, load(x + i + 8), acc1);
    }
    return horizontalSum(_mm_add_epi32(acc0, acc1)) >> 5;
}

}  // namespace vo

#endif
