// The process-wide table of reciprocals behind DivisorTable.
#include "entropy/divisor.h"

#include <memory>

namespace vo {

namespace {

std::unique_ptr<uint64_t[]> buildReciprocals() {
    auto table = std::make_unique<uint64_t[]>(DivisorTable::limit);
    table[0] = 0;  // no divisor 0
    for (uint32_t d = 1; d < DivisorTable::limit; ++d) table[d] = Divisor::reciprocalOf(d);
    return table;
}

std::unique_ptr<uint64_t[]> buildSmallReciprocals() {
    auto table = std::make_unique<uint64_t[]>(DivisorTable::smallLimit);
    table[0] = 0;
    for (uint32_t d = 1; d < DivisorTable::smallLimit; ++d) {
        table[d] = DivisorTable::smallReciprocalOf(d);
    }
    return table;
}

}  // namespace

DivisorTable::DivisorTable() {
    // Initialised exactly once even when several coders start at the same time.
    static const std::unique_ptr<uint64_t[]> table = buildReciprocals();
    static const std::unique_ptr<uint64_t[]> small = buildSmallReciprocals();
    reciprocals_ = table.get();
    small_ = small.get();
}

}  // namespace vo
