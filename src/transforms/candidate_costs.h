// Vector forms of the candidate-gain stages' cost-table update. Every form
// computes exactly what reference::updateCosts (candidate_gain_stages.h)
// computes: each cost decayed by (cost * 255) >> 8 in 64 bits, plus the
// distance |64 x - j t| formed and made positive in 32 bits, then widened.
#pragma once

#include <cstdint>

#include "transforms/kernels.h"

namespace vo {

// costs: 4 or 8 entries; big = 64 x; t = the scaled previous sub-prediction.
using CostUpdate = void (*)(int64_t* costs, int32_t big, int32_t t);

struct CostKernels {
    CostUpdate update4;
    CostUpdate update8;
};

// The AVX2 form, or nullptr when the build or the processor lacks AVX2 or
// another form is current (transforms/kernels.h picks the form), in which
// case the stages use their inline scalar form.
const CostKernels* vectorCostKernels();

#ifdef VO_HAVE_X86_KERNELS
extern const CostKernels avx2CostKernels;
#endif

}  // namespace vo
