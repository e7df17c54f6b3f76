// SSE2 kernels of the long FIR predictor: eight taps per instruction. The
// weight update and the dot product run in one pass over the weights.
// Bit-identical to the scalar form: 16-bit multiply-low and subtract wrap
// modulo 2^16 exactly as the update is defined, and the pairwise 32-bit sums
// of multiply-add wrap modulo 2^32 like the scalar sum (the one pair that
// overflows, two products of -32768 * -32768, wraps to the same residue).
#include "transforms/long_fir_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace vo {
namespace {

inline int32_t horizontalSum(__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(v);
}

inline __m128i load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

int32_t dotSse2(const int16_t* x, const int16_t* w, int32_t n) {
    __m128i acc0 = _mm_setzero_si128();
    __m128i acc1 = _mm_setzero_si128();
    for (int32_t i = 0; i < n; i += 16) {
        acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(load(x + i), load(w + i)));
        acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(load(x + i + 8), load(w + i + 8)));
    }
    return horizontalSum(_mm_add_epi32(acc0, acc1)) >> 5;
}

int32_t adaptDotSse2(int16_t* w, const int16_t* s, const int16_t* x, int32_t n, int32_t mu) {
    const __m128i step = _mm_set1_epi16(static_cast<int16_t>(mu));
    __m128i acc0 = _mm_setzero_si128();
    __m128i acc1 = _mm_setzero_si128();
    for (int32_t i = 0; i < n; i += 16) {
        const __m128i w0 = _mm_sub_epi16(load(w + i), _mm_mullo_epi16(load(s + i), step));
        const __m128i w1 = _mm_sub_epi16(load(w + i + 8), _mm_mullo_epi16(load(s + i + 8), step));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w + i), w0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w + i + 8), w1);
        acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(load(x + i), w0));
        acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(load(x + i + 8), w1));
    }
    return horizontalSum(_mm_add_epi32(acc0, acc1)) >> 5;
}

const LongFirKernels sse2Kernels = {dotSse2, adaptDotSse2};

}  // namespace

const LongFirKernels* longFirKernelsSse2() { return &sse2Kernels; }

}  // namespace vo

#else

namespace vo {
const LongFirKernels* longFirKernelsSse2() { return nullptr; }
}  // namespace vo

#endif
