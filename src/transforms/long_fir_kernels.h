// Filter kernels of the long FIR predictor, in a scalar reference form and in
// SSE2 and AVX2 forms that give bit-identical results, plus the sign entry
// that the predictor records for each sample.
//
// All kernels work on 16-bit operands whose length is a positive multiple of
// 16. Results are exact modular integers, so every form agrees bit for bit:
//   dot(x, w, n)             = (sum of x[i] * w[i], modulo 2^32) >> 5
//   adaptDot(w, s, x, n, mu) : w[i] = w[i] - s[i] * mu (modulo 2^16) for all i,
//                              then dot(x, w, n) with the updated weights
#pragma once

#include <cstdint>

namespace vo {

struct LongFirKernels {
    int32_t (*dot)(const int16_t* x, const int16_t* w, int32_t n);
    int32_t (*adaptDot)(int16_t* w, const int16_t* s, const int16_t* x, int32_t n, int32_t mu);
};

enum class LongFirKernelForm { scalar, sse2, avx2 };

// The kernels of one form, or nullptr when this build or this processor lacks it.
const LongFirKernels* longFirKernels(LongFirKernelForm form);

// The fastest form this processor runs; detected once.
LongFirKernelForm bestLongFirKernelForm();

const char* longFirKernelFormName(LongFirKernelForm form);

// Per-form entry points, defined in their own files (nullptr when not built).
const LongFirKernels* longFirKernelsSse2();
const LongFirKernels* longFirKernelsAvx2();

// Sign entry of a sample d (format-critical): 0 for d = 0, otherwise 4, 8, 12,
// 16, 20 or 24 by magnitude, with the sign opposite to d's.
inline int16_t longFirSign(int16_t d) {
    const int32_t m = d < 0 ? -int32_t{d} : int32_t{d};
    const int32_t size = 4 * ((m > 0) + (m > 400) + (m > 700) + (m > 1224) + (m > 4096) + (m > 16384));
    return static_cast<int16_t>(d < 0 ? size : -size);
}

}  // namespace vo
