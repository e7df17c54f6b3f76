// The residual coder of format version 2, which older files use. It shares the
// frame layout of version 3 but has no rate field: the level follows one fixed
// rule and can fall to 15, so the divisor is held at 1 or more; histogram
// counts switch to count tables once fewer than 10 values are left to count.
// Nothing writes version 2 files; the encoding direction exists to make test
// fixtures and mirrors the decoder exactly.
#pragma once

#include <cstdint>

#include "entropy/residual_coder.h"

namespace vo {

struct RulesV2 {
    static constexpr bool hasRate = false;
    static constexpr uint32_t uniformFrom = 10;
    static const residual::CountTables& countTables();

    static uint32_t divisor(int32_t level) {
        const int32_t d = level >> 6;
        return d > 1 ? static_cast<uint32_t>(d) : 1u;
    }

    // Format-critical: arithmetic shifts of signed values.
    static int32_t update(int32_t level, uint32_t u, int32_t /*rate*/) {
        return level + ((static_cast<int32_t>(u) + 1) >> 1) - ((level + 16) >> 5);
    }
};

class EntropyCoderV2 final : public ResidualCoder<RulesV2> {
  public:
    // channels is 1 or 2 (other counts code one silence flag and one level).
    // bitstream is not owned and must outlive the coder; so must
    // diagnostics (null unless -debug).
    EntropyCoderV2(int32_t channels, BitstreamFast& bitstream, Diagnostics* diagnostics = nullptr)
        : ResidualCoder<RulesV2>(channels, bitstream, diagnostics) {}
};

}  // namespace vo
