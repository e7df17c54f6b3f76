// Short sign-sign predictors: a handful of taps over the newest samples and
// first differences of the own channel and, in the stereo members, of the
// other channel. Every weight moves by a small step whose size follows the
// error normalised by the mean recent error and whose sign follows the signs
// of the error and of the regressor. They serve as sub-predictors of the
// channel wrappers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transforms/sliding_history.h"
#include "transforms/transform.h"

namespace vo {

// Four 32-bit lanes; the compiler maps it to the target's vector registers.
typedef int32_t ShortLanes __attribute__((vector_size(16)));

// The family of the current format. OwnTaps and CrossTaps weights (CrossTaps
// = 0 for mono), RawSamples raw samples at the front of each history followed
// by first differences, and an output shift.
//
// Only the newest few entries of a history are ever read, so each history is
// kept as a short shift register of vector lanes (lane k = age k) rather than
// as a long array: a push is a lane shift in registers, and the weights and
// products run four lanes at a time.
template <int32_t OwnTaps, int32_t CrossTaps, int32_t RawSamples, int32_t OutputShift>
class ShortSignPredictor : public Predictor {
    static_assert(OwnTaps > 0 && OwnTaps <= 16 && CrossTaps >= 0 && CrossTaps <= 16, "taps");
    static_assert(RawSamples == 1 || RawSamples == 3, "raw samples");

  public:
    // mirroredSignTable: the raw samples' signs come from the mirrored
    // sample sign table (a rule of later format versions).
    explicit ShortSignPredictor(bool mirroredSignTable = false);
    int32_t predict(int16_t newest, int16_t side) override;

    // Read-only views for tests (ages below the tap count, or up to RawSamples).
    int32_t ringSum() const { return ring_.sum(); }
    int32_t ownWeight(int32_t k) const { return k < OwnTaps ? lane(ownWeights_, k) : 0; }
    int32_t crossWeight(int32_t k) const { return k < CrossTaps ? lane(crossWeights_, k) : 0; }
    int32_t ownHistory(int32_t age) const { return lane(own_, age); }
    int32_t ownSigns(int32_t age) const { return lane(ownSigns_, age); }
    int32_t crossHistory(int32_t age) const { return lane(cross_, age); }
    int32_t crossSigns(int32_t age) const { return lane(crossSigns_, age); }

  private:
    static constexpr bool stereo = CrossTaps > 0;
    static constexpr int32_t lanesFor(int32_t taps) {
        return ((taps > RawSamples ? taps : RawSamples + 1) + 3) / 4;
    }
    static constexpr int32_t ownVectors = lanesFor(OwnTaps);
    static constexpr int32_t crossVectors = stereo ? lanesFor(CrossTaps) : 1;
    template <size_t N>
    static int32_t lane(const ShortLanes (&v)[N], int32_t k) {
        return k >= 0 && k < static_cast<int32_t>(4 * N) ? v[k / 4][k % 4] : 0;
    }

    ErrorMagnitudeRing<2048> ring_;
    ShortLanes own_[ownVectors] = {};           // A: samples, then differences
    ShortLanes ownSigns_[ownVectors] = {};      // C: the sign of each entry of A
    ShortLanes ownWeights_[ownVectors] = {};    // W1; lanes past the tap count stay 0
    ShortLanes cross_[crossVectors] = {};       // B: the other channel, same layout
    ShortLanes crossSigns_[crossVectors] = {};  // D
    ShortLanes crossWeights_[crossVectors] = {};
    int32_t prediction_ = 0;
    bool mirrored_;
};

extern template class ShortSignPredictor<10, 10, 3, 15>;
extern template class ShortSignPredictor<4, 5, 1, 12>;
extern template class ShortSignPredictor<4, 4, 1, 8>;
extern template class ShortSignPredictor<10, 0, 3, 15>;
extern template class ShortSignPredictor<4, 0, 1, 12>;
extern template class ShortSignPredictor<4, 0, 1, 8>;

class SignPredictor10x10s15 final : public ShortSignPredictor<10, 10, 3, 15> {
  public:
    using ShortSignPredictor::ShortSignPredictor;
};
class SignPredictor4x5s12 final : public ShortSignPredictor<4, 5, 1, 12> {
  public:
    using ShortSignPredictor::ShortSignPredictor;
};
class SignPredictor4x4s8 final : public ShortSignPredictor<4, 4, 1, 8> {
  public:
    using ShortSignPredictor::ShortSignPredictor;
};
class SignPredictor10s15 final : public ShortSignPredictor<10, 0, 3, 15> {
  public:
    using ShortSignPredictor::ShortSignPredictor;
};
class SignPredictor4s12 final : public ShortSignPredictor<4, 0, 1, 12> {
  public:
    using ShortSignPredictor::ShortSignPredictor;
};
class SignPredictor4s8 final : public ShortSignPredictor<4, 0, 1, 8> {
  public:
    using ShortSignPredictor::ShortSignPredictor;
};

// The short predictor of the older format: one raw sample and differences,
// an unnormalised step taken from the error itself, shared by both filters.
// The histories are shift registers of lanes like the current members', as
// many as the larger tap count needs; lanes past a filter's tap count get a
// zero step and weight, so they add nothing.
class SignPredictorV2 final : public Predictor {
  public:
    // shift + 1 is the output shift; the cross taps are used only with two
    // channels. Throws Error unless 0 <= ownTaps, crossTaps <= 16.
    SignPredictorV2(int32_t channels, int32_t shift, int32_t ownTaps, int32_t crossTaps);
    int32_t predict(int16_t newest, int16_t side) override;

    // Read-only views for tests (weights below the tap count).
    int32_t ownWeight(int32_t k) const { return lane(ownWeights_, k); }
    int32_t crossWeight(int32_t k) const { return lane(crossWeights_, k); }
    int32_t crossHistory(int32_t age) const { return lane(cross_, age); }

  private:
    static constexpr size_t maxVectors = 4;
    template <size_t Vectors, bool Stereo>
    int32_t run(int16_t newest, int16_t side);
    static int32_t lane(const ShortLanes (&v)[maxVectors], int32_t k) {
        return k >= 0 && k < static_cast<int32_t>(4 * maxVectors) ? v[k / 4][k % 4] : 0;
    }

    ShortLanes own_[maxVectors] = {};  // A: the newest sample, then differences
    ShortLanes ownSigns_[maxVectors] = {};
    ShortLanes ownWeights_[maxVectors] = {};
    ShortLanes ownMask_[maxVectors] = {};  // all ones in the lanes of used taps
    ShortLanes cross_[maxVectors] = {};
    ShortLanes crossSigns_[maxVectors] = {};
    ShortLanes crossWeights_[maxVectors] = {};
    ShortLanes crossMask_[maxVectors] = {};
    int32_t vectors_;  // lanes of four in use, 1 .. maxVectors
    bool stereo_;
    int32_t prediction_ = 0;
    int32_t outputShift_;
};

}  // namespace vo
