// Short sign-sign predictors: a handful of taps over the newest samples and
// first differences of the own channel and, in the stereo members, of the
// other channel. Every weight moves by a small step whose size follows the
// error normalised by the mean recent error and whose sign follows the signs
// of the error and of the regressor. They serve as sub-predictors of the
// channel wrappers.
#pragma once

#include <cstdint>

#include "transforms/sliding_history.h"
#include "transforms/transform.h"

namespace vo {

// The family of the current format. OwnTaps and CrossTaps weights (CrossTaps
// = 0 for mono), RawSamples raw samples at the front of each history followed
// by first differences, and an output shift.
template <int32_t OwnTaps, int32_t CrossTaps, int32_t RawSamples, int32_t OutputShift>
class ShortSignPredictor : public Predictor {
    static_assert(OwnTaps > 0 && OwnTaps <= 16 && CrossTaps >= 0 && CrossTaps <= 16, "taps");
    static_assert(RawSamples == 1 || RawSamples == 3, "raw samples");

public:
    ShortSignPredictor();
    int32_t predict(int16_t newest, int16_t side) override;

    // Read-only views for tests.
    int32_t ringSum() const { return ring_.sum(); }
    int32_t ownWeight(int32_t k) const { return ownWeights_[k]; }
    int32_t crossWeight(int32_t k) const { return crossWeights_[k]; }
    int32_t ownHistory(int32_t age) const { return own_.at(age); }
    int32_t ownSigns(int32_t age) const { return ownSigns_.at(age); }
    int32_t crossHistory(int32_t age) const { return cross_.at(age); }
    int32_t crossSigns(int32_t age) const { return crossSigns_.at(age); }

private:
    static constexpr bool stereo = CrossTaps > 0;

    ErrorMagnitudeRing<2048> ring_;
    SlidingHistory own_;         // A: samples, then differences
    SlidingHistory cross_;       // B: the other channel, same layout
    SlidingHistory ownSigns_;    // C: the sign of each entry of A
    SlidingHistory crossSigns_;  // D: the sign of each entry of B
    // 16 entries so a vector pass can cover any tap count; entries past the
    // tap count stay 0.
    alignas(32) int32_t ownWeights_[16];
    alignas(32) int32_t crossWeights_[16];
    int32_t prediction_ = 0;
};

extern template class ShortSignPredictor<10, 10, 3, 15>;
extern template class ShortSignPredictor<4, 5, 1, 12>;
extern template class ShortSignPredictor<4, 4, 1, 8>;
extern template class ShortSignPredictor<10, 0, 3, 15>;
extern template class ShortSignPredictor<4, 0, 1, 12>;
extern template class ShortSignPredictor<4, 0, 1, 8>;

class SignPredictor10x10s15 final : public ShortSignPredictor<10, 10, 3, 15> {};
class SignPredictor4x5s12 final : public ShortSignPredictor<4, 5, 1, 12> {};
class SignPredictor4x4s8 final : public ShortSignPredictor<4, 4, 1, 8> {};
class SignPredictor10s15 final : public ShortSignPredictor<10, 0, 3, 15> {};
class SignPredictor4s12 final : public ShortSignPredictor<4, 0, 1, 12> {};
class SignPredictor4s8 final : public ShortSignPredictor<4, 0, 1, 8> {};

// The short predictor of the older format: one raw sample and differences,
// an unnormalised step taken from the error itself, shared by both filters.
class SignPredictorV2 final : public Predictor {
public:
    // shift + 1 is the output shift; the cross taps are used only with two
    // channels. Throws Error unless 0 <= ownTaps, crossTaps <= 16.
    SignPredictorV2(int32_t channels, int32_t shift, int32_t ownTaps, int32_t crossTaps);
    int32_t predict(int16_t newest, int16_t side) override;

    // Read-only views for tests.
    int32_t ownWeight(int32_t k) const { return ownWeights_[k]; }
    int32_t crossWeight(int32_t k) const { return crossWeights_[k]; }
    int32_t crossHistory(int32_t age) const { return cross_.at(age); }

private:
    SlidingHistory own_;
    SlidingHistory cross_;
    SlidingHistory ownSigns_;
    SlidingHistory crossSigns_;
    int32_t ownWeights_[16];
    int32_t crossWeights_[16];
    int32_t ownTaps_;
    int32_t crossTaps_;
    int32_t prediction_ = 0;
    int32_t channels_;
    int32_t outputShift_;
};

}  // namespace vo
