// The stage list of format version 4 for samples of 17 to 24 bits: the same
// stages, parameters and order as the 16-bit list, in plain scalar form over
// 32-bit samples. Every value the 16-bit list reduces to 16 bits is reduced
// to the sample width W here; every sum of products and every error sum is
// 64-bit; the thresholds that are compared with sample magnitudes (the sign
// tables', the stereo switches') and the gain step's divisor grow with W.
// Weights and stored signs of the long filters stay 16-bit, with the same
// modular update as in the 16-bit list.
//
// One object is one stream's list (one or two channels), built afresh at
// every segment start; the forward pass turns a frame's samples into
// residuals in place, the inverse on an object fed the same frames gives
// them back.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/format_rules.h"
#include "common/frame.h"

namespace vo {

namespace wide {

// The width of the samples and the shift s = W - 16 of the scaled
// thresholds. The W = 16 form is the 16-bit list except where that list
// wraps a sum in 16 or 32 bits (the tests compare them on signals that
// never do).
struct Width {
    int32_t bits = 24;
    int32_t shift() const { return bits - 16; }
    // v modulo 2^W, read as a signed W-bit value.
    int32_t reduce(int64_t v) const {
        const uint64_t m = uint64_t{1} << bits;
        const uint64_t low = static_cast<uint64_t>(v) & (m - 1);
        return static_cast<int32_t>(low >= m / 2
                                        ? static_cast<int64_t>(low) - static_cast<int64_t>(m)
                                        : static_cast<int64_t>(low));
    }
};

class Stage;

// Which channel's sub-predictors get side 0 in the current frame.
struct SideFlags {
    bool noSide[2] = {false, false};
};

}  // namespace wide

class WideCascade {
  public:
    // channels is 1 or 2; bits is 16 to 24.
    WideCascade(int32_t channels, int32_t bits);
    ~WideCascade();
    WideCascade(const WideCascade&) = delete;
    WideCascade& operator=(const WideCascade&) = delete;

    // Encoding: sets the frame's side flags in head and turns samples (with
    // the wasted bits already shifted out; whole pairs for two channels)
    // into residuals.
    void forward(WideFrame& samples, FrameHead& head);
    // Decoding: the inverse, with the flags the frame's head carries.
    void inverse(WideFrame& residuals, const FrameHead& head);

  private:
    class Conversion;

    int32_t channels_;
    wide::Width width_;
    wide::SideFlags flags_;  // read by the stages
    std::unique_ptr<Conversion> conversion_;
    std::vector<std::unique_ptr<wide::Stage>> stages_;  // after the conversion
};

}  // namespace vo
