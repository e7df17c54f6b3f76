// SSE2 form of the vector kernels, eight 16-bit lanes at a time. Multiply-add
// (pmaddwd) forms each pair of 32-bit products and their sum modulo 2^32, and
// multiply-low (pmullw) keeps the low 16 bits of a product, so every lane
// wraps exactly as the scalar reference does.
#include "transforms/kernels_sse2.h"

#include "transforms/kernels.h"

#ifdef VO_HAVE_SSE2_KERNELS

#include <emmintrin.h>

namespace vo {
namespace {

using kernels_sse2::horizontalSum;
using kernels_sse2::load;
using kernels_sse2::store;

int32_t dotSse2(const int16_t* a, const int16_t* b, int32_t n) {
    __m128i acc0 = _mm_setzero_si128();
    __m128i acc1 = _mm_setzero_si128();
    for (int32_t i = 0; i < n; i += 16) {
        acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(load(a + i), load(b + i)));
        acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(load(a + i + 8), load(b + i + 8)));
    }
    return horizontalSum(_mm_add_epi32(acc0, acc1)) >> 5;
}

void updateSse2(int16_t* w, const int16_t* g, int32_t n, int32_t s) {
    if (s == 0) return;
    const __m128i step = _mm_set1_epi16(static_cast<int16_t>(s));
    for (int32_t i = 0; i < n; i += 8) {
        store(w + i, _mm_sub_epi16(load(w + i), _mm_mullo_epi16(load(g + i), step)));
    }
}

int32_t updateDotSse2(int16_t* w, const int16_t* g, int32_t s, const int16_t* x, int32_t n) {
    const __m128i step = _mm_set1_epi16(static_cast<int16_t>(s));
    __m128i acc0 = _mm_setzero_si128();
    __m128i acc1 = _mm_setzero_si128();
    for (int32_t i = 0; i < n; i += 16) {
        const __m128i w0 = _mm_sub_epi16(load(w + i), _mm_mullo_epi16(load(g + i), step));
        const __m128i w1 = _mm_sub_epi16(load(w + i + 8), _mm_mullo_epi16(load(g + i + 8), step));
        store(w + i, w0);
        store(w + i + 8, w1);
        acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(load(x + i), w0));
        acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(load(x + i + 8), w1));
    }
    return horizontalSum(_mm_add_epi32(acc0, acc1)) >> 5;
}

}  // namespace

const VectorKernels sse2Kernels = {KernelForm::sse2, dotSse2, updateSse2, updateDotSse2,
                                   updateDotEndsSse2};

#ifdef VO_HAVE_X86_KERNELS
// The same filter kernels; the form tells the stages to run their SSE4.1 loops.
const VectorKernels sse41Kernels = {KernelForm::sse41, dotSse2, updateSse2, updateDotSse2,
                                    updateDotEndsSse2};
#endif

}  // namespace vo

#endif
