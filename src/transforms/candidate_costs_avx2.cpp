// AVX2 form of the cost-table update: all candidates of a table at once.
#include "transforms/candidate_costs_avx2.h"

#include "transforms/candidate_costs.h"

#ifdef VO_HAVE_X86_KERNELS

namespace vo {
namespace {

void update4(int64_t* costs, int32_t big, int32_t t) { costUpdate4Avx2(costs, big, t); }
void update8(int64_t* costs, int32_t big, int32_t t) { costUpdate8Avx2(costs, big, t); }

}  // namespace

const CostKernels avx2CostKernels = {update4, update8};

}  // namespace vo

#endif
