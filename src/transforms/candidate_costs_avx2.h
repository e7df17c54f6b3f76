// The AVX2 form of the cost-table update, inline, so that the candidate-gain
// stages' AVX2 block loops take it in whole. Functions built for AVX2 by
// their own attribute: a caller runs them only when the CPU has AVX2.
#pragma once

#include "transforms/kernels.h"

#ifdef VO_HAVE_X86_KERNELS

#include <immintrin.h>

#include <cstdint>

namespace vo {
namespace costs_avx2 {

// (c * 255) >> 8 on four 64-bit lanes. c * 255 = (c << 8) - c modulo 2^64;
// AVX2 has no 64-bit arithmetic shift, so the shifted-out sign is put back.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i decay(__m256i c) {
    const __m256i times255 = _mm256_sub_epi64(_mm256_slli_epi64(c, 8), c);
    const __m256i negative = _mm256_cmpgt_epi64(_mm256_setzero_si256(), times255);
    return _mm256_or_si256(_mm256_srli_epi64(times255, 8), _mm256_slli_epi64(negative, 56));
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i load(const int64_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

[[gnu::target("avx2"), gnu::always_inline]] inline void store(int64_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

}  // namespace costs_avx2

// costs: 4 entries; big = 64 x; t = the scaled previous sub-prediction.
[[gnu::target("avx2")]] inline void costUpdate4Avx2(int64_t* costs, int32_t big, int32_t t) {
    using namespace costs_avx2;
    // 64 x - j t for j = 0 .. 3 in 32 bits (the product wraps as the repeated
    // subtraction does), its 32-bit magnitude, then widened with sign.
    const __m128i d = _mm_sub_epi32(_mm_set1_epi32(big),
                                    _mm_mullo_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(t)));
    const __m256i distance = _mm256_cvtepi32_epi64(_mm_abs_epi32(d));
    store(costs, _mm256_add_epi64(decay(load(costs)), distance));
}

// The same for 8 entries.
[[gnu::target("avx2")]] inline void costUpdate8Avx2(int64_t* costs, int32_t big, int32_t t) {
    using namespace costs_avx2;
    const __m256i d = _mm256_sub_epi32(
        _mm256_set1_epi32(big),
        _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(t)));
    const __m256i magnitude = _mm256_abs_epi32(d);
    const __m256i low = _mm256_cvtepi32_epi64(_mm256_castsi256_si128(magnitude));
    const __m256i high = _mm256_cvtepi32_epi64(_mm256_extracti128_si256(magnitude, 1));
    store(costs, _mm256_add_epi64(decay(load(costs)), low));
    store(costs + 4, _mm256_add_epi64(decay(load(costs + 4)), high));
}

}  // namespace vo

#endif
