// Scalar reference kernels of the long FIR predictor and the choice of form.
// The scalar form is written straight from the definitions: one pass updates
// the weights, a second forms the dot product. The vector forms must match it
// bit for bit.
#include "transforms/long_fir_kernels.h"

#include "common/wrap.h"

namespace vo {
namespace {

int32_t dotScalar(const int16_t* x, const int16_t* w, int32_t n) {
    // Each product of two 16-bit values fits in 32 bits; the sum wraps.
    uint32_t sum = 0;
    for (int32_t i = 0; i < n; ++i) {
        sum += static_cast<uint32_t>(int32_t{x[i]} * int32_t{w[i]});
    }
    return static_cast<int32_t>(sum) >> 5;
}

int32_t adaptDotScalar(int16_t* w, const int16_t* s, const int16_t* x, int32_t n, int32_t mu) {
    for (int32_t i = 0; i < n; ++i) {
        w[i] = toInt16(subWrap(w[i], mulWrap(s[i], mu)));
    }
    return dotScalar(x, w, n);
}

const LongFirKernels scalarKernels = {dotScalar, adaptDotScalar};

LongFirKernelForm detectBestForm() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (longFirKernelsAvx2() != nullptr && __builtin_cpu_supports("avx2")) {
        return LongFirKernelForm::avx2;
    }
    if (longFirKernelsSse2() != nullptr && __builtin_cpu_supports("sse2")) {
        return LongFirKernelForm::sse2;
    }
#endif
    return LongFirKernelForm::scalar;
}

}  // namespace

const LongFirKernels* longFirKernels(LongFirKernelForm form) {
    switch (form) {
        case LongFirKernelForm::scalar:
            return &scalarKernels;
        case LongFirKernelForm::sse2:
            return longFirKernelsSse2();
        case LongFirKernelForm::avx2:
            if (bestLongFirKernelForm() != LongFirKernelForm::avx2) return nullptr;
            return longFirKernelsAvx2();
    }
    return nullptr;
}

LongFirKernelForm bestLongFirKernelForm() {
    static const LongFirKernelForm best = detectBestForm();
    return best;
}

const char* longFirKernelFormName(LongFirKernelForm form) {
    switch (form) {
        case LongFirKernelForm::scalar:
            return "scalar";
        case LongFirKernelForm::sse2:
            return "sse2";
        case LongFirKernelForm::avx2:
            return "avx2";
    }
    return "unknown";
}

}  // namespace vo
