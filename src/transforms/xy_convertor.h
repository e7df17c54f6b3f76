// The first stage of every cascade: for stereo streams whose recent sample
// pairs were mostly identical (near-mono material) it replaces each pair
// (L, R) by the difference X = R - L and the mid value Y = L + X / 2. For
// ordinary stereo it switches itself off and passes the pairs through. The
// switch follows the input pairs in the forward direction and the restored
// pairs in the inverse direction, so both sides switch at the same pair.
#pragma once

#include <cstdint>

#include "common/format_rules.h"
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

// The conversion of versions with frame rules, each switched on its own:
// roundedSwitch (the switch decays with rounding and counts near-equal
// pairs), antiPhase (a second switch for pairs with R near -L, converting
// (L, -R) while the first switch is off) and, when encoding, the choice of
// the frame head's side flags (differenceWithoutSide, silentWithoutSide).
// With none of them on it converts exactly as XYConvertor.
class RuleXYConvertor final : public BlockTransform {
  public:
    RuleXYConvertor(int32_t channels, const FormatRules& rules, Diagnostics* diagnostics = nullptr)
        : channels_(channels), rules_(rules), diagnostics_(diagnostics) {}

    void beginFrame(FrameHead& head, bool encoding) override;
    void transformFast(Frame& samples) override;
    void inverseTransformFast(Frame& residuals) override;

    int32_t channels() const { return channels_; }
    int32_t switchState() const { return state_; }
    int32_t antiPhaseState() const { return antiState_; }

  private:
    // 0: pass the pair, 1: convert (L, R), 2: convert (L, -R).
    int mode() const;
    void update(int16_t left, int16_t right);

    int32_t channels_;
    FormatRules rules_;
    Diagnostics* diagnostics_;
    int32_t state_ = 0;      // converts while >= 0
    int32_t antiState_ = 0;  // antiPhase: converts (L, -R) while >= 0 and state_ < 0
    // silentWithoutSide: per channel, all zero after the conversion in the
    // last frame converted (encoding only).
    bool zeroBefore_[2] = {false, false};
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
