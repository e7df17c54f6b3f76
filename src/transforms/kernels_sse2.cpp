// SSE2 form of the vector kernels, eight 16-bit lanes at a time. Multiply-add
// (pmaddwd) forms each pair of 32-bit products and their sum modulo 2^32, and
// multiply-low (pmullw) keeps the low 16 bits of a product, so every lane
// wraps exactly as the scalar reference does.
#include "transforms/kernels.h"

#ifdef VO_HAVE_SSE2_KERNELS

#include <emmintrin.h>

namespace vo {
namespace {

inline __m128i load(const int16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store(int16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

inline int32_t horizontalSum(__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(v);
}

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

// One block of 8 lanes of updateDot: the new weights are stored and their
// products with x added to acc.
inline __m128i updateDotBlock(int16_t* w, const int16_t* g, __m128i step, __m128i x, __m128i acc) {
    const __m128i wi = _mm_sub_epi16(load(w), _mm_mullo_epi16(load(g), step));
    store(w, wi);
    return _mm_add_epi32(acc, _mm_madd_epi16(x, wi));
}

int32_t updateDotEndsSse2(int16_t* w, const int16_t* g, int32_t s, const int16_t* x, int32_t n,
                          int16_t oldest, int16_t newest) {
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
