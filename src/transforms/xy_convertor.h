// The first stage of every cascade: for stereo streams whose recent sample
// pairs were mostly identical (near-mono material) it replaces each pair
// (L, R) by the difference X = R - L and the mid value Y = L + X / 2. For
// ordinary stereo it switches itself off and passes the pairs through. The
// switch follows the input pairs in the forward direction and the restored
// pairs in the inverse direction, so both sides switch at the same pair.
#pragma once

#include <cstdint>

#include "transforms/transform.h"

namespace vo {

class Diagnostics;

// The integer switch of the current format.
class XYConvertor final : public BlockTransform {
  public:
    // An odd sample count is reported through diagnostics (null unless
    // -debug), which must outlive the stage.
    explicit XYConvertor(int32_t channels, Diagnostics* diagnostics = nullptr)
        : channels_(channels), diagnostics_(diagnostics) {}

    void transformFast(Frame& samples) override;
    void inverseTransformFast(Frame& residuals) override;

    int32_t channels() const { return channels_; }
    int32_t switchState() const { return state_; }

  private:
    int32_t channels_;
    Diagnostics* diagnostics_;
    int32_t state_ = 0;  // converts while >= 0
};

// The floating-point switch of the older format: a decaying double that must be
// computed in plain IEEE double precision (each product rounded before it is
// added), or old files decode differently.
class XYConvertorV2 final : public BlockTransform {
  public:
    explicit XYConvertorV2(int32_t channels, Diagnostics* diagnostics = nullptr)
        : channels_(channels), diagnostics_(diagnostics) {}

    void transformFast(Frame& samples) override;
    void inverseTransformFast(Frame& residuals) override;

    int32_t channels() const { return channels_; }
    double switchState() const { return state_; }
    void setSwitchState(double state) { state_ = state; }  // tests

  private:
    int32_t channels_;
    Diagnostics* diagnostics_;
    double state_ = 0.0;  // converts while its integer part is >= 0
    double decay_ = 0.9999;
};

}  // namespace vo
