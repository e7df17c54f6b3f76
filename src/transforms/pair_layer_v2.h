// The wrapper of every prediction stage of the older format's cascade. It
// routes stereo samples like the gain wrappers (gain_stages.h), scales the
// sub-prediction by an adaptive gain per channel when it is built with a
// non-zero shift, and returns 121/128 of the result.
#pragma once

#include <cstdint>
#include <memory>

#include "transforms/gain_stages.h"
#include "transforms/transform.h"

namespace vo {

class PairLayerV2 final : public Predictor {
  public:
    // Takes over both sub-predictors. Shift 0 turns the gains off. The weight
    // is accepted and not used.
    PairLayerV2(int32_t channels, std::unique_ptr<Predictor> a, std::unique_ptr<Predictor> b,
                int32_t shift, double weight);

    int32_t predict(int16_t lastSample, int16_t side) override;
    int16_t calcResidual(int16_t x) override;
    int16_t calcOriginal(int16_t r) override;
    void transformFast(Frame& samples) override;
    void inverseTransformFast(Frame& residuals) override;

    // State, for tests.
    const AdaptiveGains& gains() const { return gains_; }
    bool gainSwitch() const { return gainSwitch_; }
    int32_t channels() const { return channels_; }
    Predictor* subPredictorA() const { return a_.get(); }
    Predictor* subPredictorB() const { return b_.get(); }

  private:
    int32_t step(int16_t lastSample);

    std::unique_ptr<Predictor> a_;
    std::unique_ptr<Predictor> b_;
    ChannelRouting routing_;  // calls are counted with two channels only
    int32_t previousOutput_ = 0;
    int32_t channels_;
    bool gainSwitch_;
    AdaptiveGains gains_;
};

}  // namespace vo
