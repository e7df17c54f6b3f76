// Long sign-sign predictors: 64, 256 or 320 taps with 16-bit weights over raw
// samples (or block sums of 4 samples), adapting by the sign of the error and
// a stored sign per sample that fades as it ages, with a step normalised by
// the mean recent error. They serve as sub-predictors of the channel wrappers
// and spend most of the codec's time, in the vector kernels.
#pragma once

#include <cstdint>

#include "transforms/kernels.h"
#include "transforms/sliding_history.h"
#include "transforms/transform.h"

namespace vo {

// Taps filter taps over the own channel and, when Stereo, as many over the
// other channel. Prediction = (dX + (dY >> CrossShift) + rounding) >>
// OutputShift. With Bias the oldest own tap carries the mean recent error
// instead of the oldest sample.
template <int32_t Taps, bool Stereo, int32_t CrossShift, int32_t OutputShift, bool Bias>
class LongSignPredictor : public Predictor {
  public:
    LongSignPredictor();
    int32_t predict(int16_t newest, int16_t side) override;

    // Read-only views for tests. Weight Taps-1 pairs with the newest sample.
    int16_t ownWeight(int32_t i) const { return weights_[i]; }
    int16_t crossWeight(int32_t i) const { return weights_[Taps + i]; }
    int16_t ownSample(int32_t age) const { return own_.at(age); }
    int16_t ownSign(int32_t age) const { return ownSigns_.at(age); }
    int16_t crossSign(int32_t age) const { return crossSigns_.at(age); }
    int32_t divisor() const { return divisor_; }
    int32_t ringSum() const { return ring_.sum(); }
    KernelForm kernelForm() const { return kernels_->form; }
    // All weights, the own filter's first.
    int32_t weightCount() const { return Stereo ? 2 * Taps : Taps; }
    int16_t weightAt(int32_t i) const { return weights_[i]; }

  private:
    int32_t divisor_ = 64;
    int32_t prediction_ = 99999999;  // replaced before its first use
    uint32_t calls_ = 0;             // a signed 32-bit count that wraps
    const VectorKernels* kernels_;
    ErrorMagnitudeRing<256> ring_;
    SlidingHistory16 own_;         // X
    SlidingHistory16 cross_;       // Y
    SlidingHistory16 ownSigns_;    // SX
    SlidingHistory16 crossSigns_;  // SY
    // WX, then (stereo) WY.
    alignas(32) int16_t weights_[Stereo ? 2 * Taps : Taps] = {};
};

extern template class LongSignPredictor<64, true, 1, 10, false>;
extern template class LongSignPredictor<64, true, 0, 7, false>;
extern template class LongSignPredictor<64, false, 0, 9, false>;
extern template class LongSignPredictor<64, false, 0, 7, false>;
extern template class LongSignPredictor<256, false, 0, 8, true>;

class LongSignPredictor64x64r10 final : public LongSignPredictor<64, true, 1, 10, false> {};
class LongSignPredictor64x64r7 final : public LongSignPredictor<64, true, 0, 7, false> {};
class LongSignPredictor64r9 final : public LongSignPredictor<64, false, 0, 9, false> {};
class LongSignPredictor64r7 final : public LongSignPredictor<64, false, 0, 7, false> {};
class BiasSignPredictor256 final : public LongSignPredictor<256, false, 0, 8, true> {};

// 320 taps over sums of 4 consecutive samples, so it looks back about 1280
// samples. The four phases of its histories take turns, one per call.
class DecimatedSignPredictor320 final : public Predictor {
  public:
    static constexpr int32_t taps = 320;

    DecimatedSignPredictor320();
    int32_t predict(int16_t newest, int16_t side) override;

    // Read-only views for tests.
    int16_t weight(int32_t i) const { return weights_[i]; }
    const PhasedHistory& samples() const { return samples_; }
    const PhasedHistory& signs() const { return signs_; }
    KernelForm kernelForm() const { return kernels_->form; }
    int32_t weightCount() const { return taps; }
    int16_t weightAt(int32_t i) const { return weights_[i]; }

  private:
    int32_t divisor_ = 64;
    int32_t prediction_ = 99999999;
    uint32_t calls_ = 0;
    const VectorKernels* kernels_;
    ErrorMagnitudeRing<256> ring_;
    PhasedHistory samples_;
    PhasedHistory signs_;
    alignas(32) int16_t weights_[taps] = {};
};

}  // namespace vo
