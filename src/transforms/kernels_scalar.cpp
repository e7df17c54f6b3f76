// The reference form of the vector kernels, written directly from their
// definitions. The SIMD forms must match it bit for bit.
#include "common/wrap.h"
#include "transforms/kernels.h"

namespace vo {
namespace {

int32_t dotScalar(const int16_t* a, const int16_t* b, int32_t n) {
    int32_t sum = 0;
    for (int32_t i = 0; i < n; ++i) sum = addWrap(sum, int32_t{a[i]} * int32_t{b[i]});
    return sum >> 5;  // format-critical: arithmetic shift of the wrapped sum
}

void updateScalar(int16_t* w, const int16_t* g, int32_t n, int32_t s) {
    if (s == 0) return;
    for (int32_t i = 0; i < n; ++i) w[i] = toInt16(subWrap(w[i], mulWrap(g[i], s)));
}

int32_t updateDotScalar(int16_t* w, const int16_t* g, int32_t s, const int16_t* x, int32_t n) {
    updateScalar(w, g, n, s);
    return dotScalar(x, w, n);
}

}  // namespace

const VectorKernels scalarKernels = {KernelForm::scalar, dotScalar, updateScalar, updateDotScalar};

}  // namespace vo
