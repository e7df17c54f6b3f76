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

uint32_t innerDotScalar(const int16_t* x, const int16_t* w, int32_t n) {
    int32_t sum = 0;
    for (int32_t i = 1; i < n - 1; ++i) sum = addWrap(sum, int32_t{x[i]} * int32_t{w[i]});
    return static_cast<uint32_t>(sum);
}

bool updateSplitScalar(int16_t* w, const int16_t* g, int32_t s, const int16_t* x, int32_t n,
                       uint32_t sums[2]) {
    sums[0] = innerDotScalar(x, w, n);
    sums[1] = innerDotScalar(x, g, n);
    bool wrapped = false;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t exact = int32_t{w[i]} - int32_t{toInt16(mulWrap(g[i], s))};
        wrapped = wrapped || exact != toInt16(exact);
        w[i] = toInt16(exact);
    }
    return wrapped;
}

}  // namespace

const VectorKernels scalarKernels = {KernelForm::scalar, dotScalar,         updateScalar,
                                     updateDotScalar,    updateSplitScalar, innerDotScalar};

}  // namespace vo
