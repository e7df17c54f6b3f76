// AVX2 kernels of the long FIR predictor: sixteen taps per instruction, the
// weight update and the dot product in one pass. Bit-identical to the scalar
// form for the same reasons as the SSE2 form (modular 16-bit update, modular
// 32-bit sums). Only called after the processor has been checked for AVX2.
#include "transforms/long_fir_kernels.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace vo {
namespace {

inline int32_t horizontalSum(__m256i v) {
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(s);
}

inline __m256i load(const int16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

int32_t dotAvx2(const int16_t* x, const int16_t* w, int32_t n) {
    __m256i acc0 = _mm256_setzero_si256();
    __m256i acc1 = _mm256_setzero_si256();
    int32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(load(x + i), load(w + i)));
        acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(load(x + i + 16), load(w + i + 16)));
    }
    if (i < n) acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(load(x + i), load(w + i)));
    return horizontalSum(_mm256_add_epi32(acc0, acc1)) >> 5;
}

inline __m256i adaptBlock(int16_t* w, const int16_t* s, const int16_t* x, __m256i step) {
    const __m256i updated = _mm256_sub_epi16(load(w), _mm256_mullo_epi16(load(s), step));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(w), updated);
    return _mm256_madd_epi16(load(x), updated);
}

int32_t adaptDotAvx2(int16_t* w, const int16_t* s, const int16_t* x, int32_t n, int32_t mu) {
    const __m256i step = _mm256_set1_epi16(static_cast<int16_t>(mu));
    __m256i acc0 = _mm256_setzero_si256();
    __m256i acc1 = _mm256_setzero_si256();
    int32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        acc0 = _mm256_add_epi32(acc0, adaptBlock(w + i, s + i, x + i, step));
        acc1 = _mm256_add_epi32(acc1, adaptBlock(w + i + 16, s + i + 16, x + i + 16, step));
    }
    if (i < n) acc0 = _mm256_add_epi32(acc0, adaptBlock(w + i, s + i, x + i, step));
    return horizontalSum(_mm256_add_epi32(acc0, acc1)) >> 5;
}

const LongFirKernels avx2Kernels = {dotAvx2, adaptDotAvx2};

}  // namespace

const LongFirKernels* longFirKernelsAvx2() { return &avx2Kernels; }

}  // namespace vo

#else

namespace vo {
const LongFirKernels* longFirKernelsAvx2() { return nullptr; }
}  // namespace vo

#endif
