// The residual coder of format version 3, the one every written file uses:
// per frame the encoder picks one of four adaptation rates for the running
// levels and sends it in 2 bits; histogram counts are coded uniformly while
// 32 or more values are left to count and with count tables below that.
#pragma once

#include <cstdint>

#include "entropy/residual_coder.h"

namespace vo {

struct RulesV3 {
    static constexpr bool hasRate = true;
    static constexpr uint32_t uniformFrom = 32;
    static const residual::CountTables& countTables();

    // The level never falls below 64, so the divisor is at least 1.
    static uint32_t divisor(int32_t level) { return static_cast<uint32_t>(level >> 6); }

    // Format-critical: arithmetic shifts of signed values, and the rate's
    // multiple of delta taken exactly as below (rate 3 halves before it
    // triples).
    static int32_t update(int32_t level, uint32_t u, int32_t rate) {
        const int32_t delta = ((static_cast<int32_t>(u) + 4) >> 1) - ((level + 16) >> 5);
        switch (rate) {
            case 1:
                return level + (delta >> 1);
            case 2:
                return level + delta;
            case 3:
                return level + 3 * (delta >> 1);
            default:
                return level + 2 * delta;
        }
    }
};

class EntropyCoderV3 final : public ResidualCoder<RulesV3> {
  public:
    // channels is 1 or 2 (other counts code one silence flag and one level).
    // bitstream is not owned and must outlive the coder; so must
    // diagnostics (null unless -debug).
    // splitHistograms: format version 4's flag for one histogram per channel.
    EntropyCoderV3(int32_t channels, BitstreamFast& bitstream, Diagnostics* diagnostics = nullptr,
                   bool splitHistograms = false)
        : ResidualCoder<RulesV3>(channels, bitstream, diagnostics, splitHistograms) {}
};

// The same coder for residuals of bits (17 to 24) bits, with version 4's
// split histograms.
class WideEntropyCoderV3 final : public ResidualCoder<RulesV3, int32_t> {
  public:
    WideEntropyCoderV3(int32_t channels, BitstreamFast& bitstream, Diagnostics* diagnostics,
                       int32_t bits)
        : ResidualCoder<RulesV3, int32_t>(channels, bitstream, diagnostics, true, bits) {}
};

}  // namespace vo
