// Count tables of the version 2 coder, and its instance of the shared frame
// layout.
#include "entropy/entropy_coder_v2.h"

#include "entropy/residual_coder_impl.h"

namespace vo {

namespace {

// Row r: frequencies of the histogram counts 0 to r when r values are left to
// be counted (rows 1 to 9 only; from 10 on counts are uniform).
// Format-critical.
constexpr uint16_t frequencies[10][residual::CountTables::rows + 1] = {
    {},  // no row for r = 0
    {871, 70},
    {560, 63, 9},
    {394, 57, 12, 6},
    {222, 56, 12, 6, 4},
    {243, 55, 11, 3, 2, 1},
    {237, 51, 14, 3, 2, 1, 1},
    {179, 50, 13, 4, 3, 2, 2, 2},
    {116, 42, 9, 4, 3, 2, 1, 1, 1},
    {97, 38, 19, 6, 5, 4, 3, 2, 1, 1},
};

constexpr residual::CountTables tables = residual::makeCountTables(frequencies);

}  // namespace

const residual::CountTables& RulesV2::countTables() { return tables; }

template class ResidualCoder<RulesV2>;

}  // namespace vo
