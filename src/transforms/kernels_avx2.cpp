// AVX2 form of the vector kernels, sixteen 16-bit lanes at a time, with the
// same wrapping lane operations as the SSE2 form.
#include "transforms/kernels_avx2.h"

#include "transforms/kernels.h"

#ifdef VO_HAVE_X86_KERNELS

#include <immintrin.h>

namespace vo {
namespace {

using kernels_avx2::horizontalSum;
using kernels_avx2::load;
using kernels_avx2::store;

// madd adds neighbouring products into 32-bit lanes, and all sums wrap modulo 2^32, so the order
// of adding cannot change the result. The shift must wait for the full sum.
int32_t dotAvx2(const int16_t* a, const int16_t* b, int32_t n) {
    __m256i acc0 = _mm256_setzero_si256();
    __m256i acc1 = _mm256_setzero_si256();
    int32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(load(a + i), load(b + i)));
        acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(load(a + i + 16), load(b + i + 16)));
    }
    // As n is a multiple of 16, at most one block remains: n = 48 takes one round of 32 and then
    // this.
    if (i < n) acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(load(a + i), load(b + i)));
    return horizontalSum(_mm256_add_epi32(acc0, acc1)) >> 5;
}

void updateAvx2(int16_t* w, const int16_t* g, int32_t n, int32_t s) {
    if (s == 0) return;
    // Keeping the low 16 bits of s is exact, because the product is wanted modulo 2^16 only: 65537
    // acts as 1.
    const __m256i step = _mm256_set1_epi16(static_cast<int16_t>(s));
    for (int32_t i = 0; i < n; i += 16) {
        store(w + i, _mm256_sub_epi16(load(w + i), _mm256_mullo_epi16(load(g + i), step)));
    }
}

// Has no early exit for s == 0, since the dot product is still due; the weights are then rewritten
// unchanged.
int32_t updateDotAvx2(int16_t* w, const int16_t* g, int32_t s, const int16_t* x, int32_t n) {
    const __m256i step = _mm256_set1_epi16(static_cast<int16_t>(s));
    __m256i acc0 = _mm256_setzero_si256();
    __m256i acc1 = _mm256_setzero_si256();
    int32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i w0 = _mm256_sub_epi16(load(w + i), _mm256_mullo_epi16(load(g + i), step));
        const __m256i w1 =
            _mm256_sub_epi16(load(w + i + 16), _mm256_mullo_epi16(load(g + i + 16), step));
        store(w + i, w0);
        store(w + i + 16, w1);
        // Uses the updated weights from the register, which saves reloading them and matches an
        // update followed by a dot product.
        acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(load(x + i), w0));
        acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(load(x + i + 16), w1));
    }
    if (i < n) {
        const __m256i w0 = _mm256_sub_epi16(load(w + i), _mm256_mullo_epi16(load(g + i), step));
        store(w + i, w0);
        acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(load(x + i), w0));
    }
    return horizontalSum(_mm256_add_epi32(acc0, acc1)) >> 5;
}

}  // namespace

// Filled by position, so the order must follow the fields of VectorKernels. The extern declaration
// in kernels.h gives this const object external linkage.
const VectorKernels avx2Kernels = {KernelForm::avx2, dotAvx2, updateAvx2, updateDotAvx2,
                                   updateDotEndsAvx2};

}  // namespace vo

#endif
