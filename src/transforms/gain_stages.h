// The gain wrappers: prediction stages that own a pair of sub-predictors, route
// each sample of a stereo stream to the sub-predictor of its channel, and scale
// the sub-prediction by an adaptive fixed-point gain per channel and a fixed
// factor below one (31/32, 30/32 or 26/32). The 26/32 stages also apply an
// adaptive output gain of 1/256 .. 256/256 to the whole stage prediction.
//
// Routing: the wrapper counts its calls; an odd call predicts a sample of the
// first channel with sub-predictor B, an even call a sample of the second
// channel with sub-predictor A. Each sub-predictor sees its own channel's
// newest sample as `last` and the other channel's as `side`.
#pragma once

#include <cstdint>
#include <memory>

#include "transforms/transform.h"

namespace vo {

// Gains of a wrapper and their precision, shared with PairLayerV2.
struct AdaptiveGains {
    int32_t gainA;
    int32_t gainB;
    int32_t precisionShift;
    int32_t gainMaximum;

    // Gains start at 2^shift. For shifts 9 .. 12 the wrappers start at half
    // precision (shift - 1, gains halved) until switchPrecision.
    // REQUIRES: 0 <= shift <= 30.
    explicit AdaptiveGains(int32_t shift);

    // Back to full precision: shift + 1 and the gains doubled, if the shift is
    // one of the reduced ones (9 .. 12).
    void switchPrecision();
};

// Moves a gain towards the one that would have made the previous output match:
// up when the error has the sign of the output, down otherwise, by
// (|error| >> 6) + 1, kept within 1 .. maximum. No change when either is 0.
inline void adaptGain(int32_t& gain, int32_t maximum, int32_t previousOutput, int32_t error) {
    if (previousOutput == 0 || error == 0) return;
    const uint32_t magnitude =
        error < 0 ? 0u - static_cast<uint32_t>(error) : static_cast<uint32_t>(error);
    const int32_t step = static_cast<int32_t>(magnitude >> 6) + 1;
    if ((previousOutput ^ error) >= 0) {
        gain = gain + step < maximum ? gain + step : maximum;
    } else {
        gain = gain - step > 1 ? gain - step : 1;
    }
}

// The six gain wrappers share one implementation, fixed at compile time by
// the channel routing, whether the per-channel gains adapt, whether the
// output gain is applied, and the fixed factor (in 32nds).
template <bool kStereo, bool kAdaptiveGain, bool kOutputGain, int32_t kFactor>
class GainStage : public Predictor {
  public:
    // Takes over both sub-predictors. The weight is accepted and not used.
    GainStage(std::unique_ptr<Predictor> a, std::unique_ptr<Predictor> b, int32_t shift,
              double weight);

    int32_t predict(int16_t lastSample, int16_t side) final;
    int16_t calcResidual(int16_t x) final;
    int16_t calcOriginal(int16_t r) final;
    void transformFast(Frame& samples) final;
    void inverseTransformFast(Frame& residuals) final;

    // State, for tests.
    const AdaptiveGains& gains() const { return gains_; }
    int32_t outputGain() const { return outputGain_; }
    int32_t stagePrediction() const { return stagePrediction_; }
    uint32_t callCount() const { return n_; }
    Predictor* subPredictorA() const { return a_.get(); }
    Predictor* subPredictorB() const { return b_.get(); }

  private:
    int32_t step(int16_t lastSample);
    int16_t residualOf(int16_t x);
    int16_t originalOf(int16_t r);
    void adaptOutputGain(int32_t prediction, int32_t difference);

    std::unique_ptr<Predictor> a_;
    std::unique_ptr<Predictor> b_;
    // Calls so far (stereo only). Counted modulo 2^32, which keeps the parity
    // and repeats the precision switch test after 2^32 calls.
    uint32_t n_ = 0;
    int32_t previousOutput_ = 0;  // before the fixed factor
    AdaptiveGains gains_;
    int16_t newestA_ = 0;
    int16_t newestB_ = 0;
    int32_t ownLast_ = 0;  // low 16 bits: the stage's own newest sample
    int32_t stagePrediction_ = 0;
    int32_t outputGain_ = 256;  // in 256ths
};

extern template class GainStage<true, false, false, 31>;
extern template class GainStage<false, false, false, 31>;
extern template class GainStage<true, true, true, 26>;
extern template class GainStage<false, true, true, 26>;
extern template class GainStage<true, true, false, 30>;
extern template class GainStage<false, true, false, 30>;

class StereoStage31 final : public GainStage<true, false, false, 31> {
  public:
    using GainStage::GainStage;
};

class MonoStage31 final : public GainStage<false, false, false, 31> {
  public:
    using GainStage::GainStage;
};

class StereoGainStage26 final : public GainStage<true, true, true, 26> {
  public:
    using GainStage::GainStage;
};

class MonoGainStage26 final : public GainStage<false, true, true, 26> {
  public:
    using GainStage::GainStage;
};

class StereoGainStage30 final : public GainStage<true, true, false, 30> {
  public:
    using GainStage::GainStage;
};

class MonoGainStage30 final : public GainStage<false, true, false, 30> {
  public:
    using GainStage::GainStage;
};

}  // namespace vo
