// The process-wide cost table and the damaged-stream error of the residual
// coders.
#include "entropy/residual_model.h"

#include <cmath>
#include <memory>

#include "common/error.h"

namespace vo::residual {

namespace {

std::unique_ptr<CostTable> buildCostTable() {
    auto table = std::make_unique<CostTable>();
    (*table)[0] = 0;
    (*table)[1] = 0;
    for (size_t i = 2; i < table->size(); ++i) {
        // Entries level off at 400; truncation toward zero is format-critical
        // because the table decides the encoder's rate.
        const int32_t j = i < 400 ? static_cast<int32_t>(i) : 400;
        const double cost = static_cast<double>(j * j) * std::log(static_cast<double>(j));
        (*table)[i] = static_cast<int32_t>(cost);
    }
    return table;
}

}  // namespace

const CostTable& costTable() {
    // A function-local static is initialised exactly once even when several
    // encoders start at the same time.
    static const std::unique_ptr<CostTable> table = buildCostTable();
    return *table;
}

void corruptInput() {
    throw Error(ErrorKind::corrupt, "Internal error - probably due to corrupt input file.", false);
}

}  // namespace vo::residual
