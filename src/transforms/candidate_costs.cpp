// Picks the vector form of the cost-table update with the filter kernels.
#include "transforms/candidate_costs.h"

namespace vo {

const CostKernels* vectorCostKernels() {
#ifdef VO_HAVE_X86_KERNELS
    if (currentKernelForm() == KernelForm::avx2) return &avx2CostKernels;
#endif
    return nullptr;
}

}  // namespace vo
