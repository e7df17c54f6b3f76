// Short sign-sign predictors: a handful of taps over the newest samples and
// first differences of the own channel and, in the stereo members, of the
// other channel. Every weight moves by a small step whose size follows the
// error normalised by the mean recent error and whose sign follows the signs
// of the error and of the regressor. They serve as sub-predictors of the
// channel wrappers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "transforms/sign_tables.h"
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
    // Always inlined where the type is known: the wrappers' fused loops.
    [[gnu::always_inline]] int32_t predict(int16_t newest, int16_t side) override;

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

// The per-sample arithmetic of the short predictors, inline so that the
// wrappers' block loops can take it in whole (see gain_stages.h).
namespace short_sign {

// The signed step of the current members: M(e / ((ring sum >> 13) + 32)),
// against the sign of the error, and +1 for a zero error so that the weights
// move even when the prediction was exact.
inline int32_t signedShortStep(int32_t e, int32_t ringSum) {
    const int32_t step = shortStepOf(e, (ringSum >> 13) + 32);
    return e > 0 ? -step : step;
}

// Moves every lane of a shift register one age older, puts `newest` at age 0
// and `difference` at age Raw. The lanes are rebuilt in registers and stored
// whole: a vector load that overlaps a recent single-lane store would stall.
template <int32_t Raw, size_t Vectors>
[[gnu::always_inline]] inline void shiftIn(ShortLanes* h, int32_t newest, int32_t difference) {
    for (size_t i = Vectors - 1; i > 0; --i) {
        h[i] = __builtin_shufflevector(h[i - 1], h[i], 3, 4, 5, 6);
    }
    const ShortLanes head = {newest, difference, 0, 0};
    if constexpr (Raw == 1) {
        h[0] = __builtin_shufflevector(h[0], head, 4, 5, 1, 2);
    } else {
        h[0] = __builtin_shufflevector(h[0], head, 4, 0, 1, 5);
    }
}

typedef uint32_t UnsignedLanes __attribute__((vector_size(16)));

inline uint32_t laneSum(UnsignedLanes v) { return v[0] + v[1] + v[2] + v[3]; }

// One filter of a short predictor: adapts the weights of the lanes in tapMask
// by the signs stored at the previous call times step, records v at age 0 and
// its difference from the previous sample at age Raw, and returns the sum of
// the recorded entries times the adapted weights, wrapping in 32 bits (the
// unsigned lanes wrap as the format says; the casts reinterpret the bits).
// The new difference is left in `difference`.
//
// The sum is formed so that the step and the new sample, which arrive last,
// meet only a few scalar operations. With W the weights, C the masked signs
// and A the history one age older with ages 0 and Raw still empty,
//   sum(A' * (W + C * step)) = sum(A * W) + step * sum(A * C)
//                              + v * (W[0] + step * C[0])
//                              + difference * (W[Raw] + step * C[Raw])
// exactly, modulo 2^32; the two vector sums need neither.
template <int32_t Raw, size_t Vectors>
[[gnu::always_inline]] inline uint32_t adaptAndSum(ShortLanes* samples, ShortLanes* signs,
                                                   ShortLanes* weights, const ShortLanes* tapMask,
                                                   int32_t v, int32_t step, int32_t& difference) {
    difference = v - samples[0][0];
    ShortLanes older[Vectors];
    for (size_t i = 0; i < Vectors; ++i) older[i] = samples[i];
    shiftIn<Raw, Vectors>(older, 0, 0);
    UnsignedLanes byWeights = {0, 0, 0, 0};
    UnsignedLanes bySigns = {0, 0, 0, 0};
    ShortLanes masked[Vectors];
    for (size_t i = 0; i < Vectors; ++i) {
        masked[i] = signs[i] & tapMask[i];
        byWeights += (UnsignedLanes)older[i] * (UnsignedLanes)weights[i];
        bySigns += (UnsignedLanes)older[i] * (UnsignedLanes)masked[i];
    }
    const auto s = static_cast<uint32_t>(step);
    const uint32_t newestWeight = static_cast<uint32_t>(weights[0][0]) + s * masked[0][0];
    const uint32_t differenceWeight = static_cast<uint32_t>(weights[0][Raw]) + s * masked[0][Raw];
    const uint32_t sum = laneSum(byWeights) + s * laneSum(bySigns) +
                         static_cast<uint32_t>(v) * newestWeight +
                         static_cast<uint32_t>(difference) * differenceWeight;

    const UnsignedLanes stepLanes = {s, s, s, s};
    for (size_t i = 0; i < Vectors; ++i) {
        weights[i] = (ShortLanes)((UnsignedLanes)weights[i] + (UnsignedLanes)masked[i] * stepLanes);
    }
    shiftIn<Raw, Vectors>(samples, v, difference);
    return sum;
}

// The lanes of the first `taps` entries, all ones. Each vector is built
// whole, so that compilers fold the mask to constants instead of storing it
// lane by lane on every call.
template <size_t Vectors>
inline void fillTapMask(ShortLanes (&mask)[Vectors], int32_t taps) {
    for (size_t i = 0; i < Vectors; ++i) {
        const int32_t k = static_cast<int32_t>(4 * i);
        mask[i] = ShortLanes{k < taps ? -1 : 0, k + 1 < taps ? -1 : 0, k + 2 < taps ? -1 : 0,
                             k + 3 < taps ? -1 : 0};
    }
}

// One side (own or cross) of a current member: a shift register of samples
// and differences, its signs and its weights, `vectors` lanes of four.
template <int32_t Taps, int32_t Raw, size_t Vectors>
struct ShortSide {
    ShortLanes (&samples)[Vectors];
    ShortLanes (&signs)[Vectors];
    ShortLanes (&weights)[Vectors];

    // Adapts, records v and returns the filter's sum; the new difference is
    // left in `difference`. Lanes past the tap count get a zero step, so
    // their weights stay 0 and they add nothing to the sum.
    [[gnu::always_inline]] int32_t run(int32_t v, int32_t step, int32_t& difference) {
        ShortLanes mask[Vectors];
        fillTapMask(mask, Taps);
        return static_cast<int32_t>(
            adaptAndSum<Raw, Vectors>(samples, signs, weights, mask, v, step, difference));
    }
    // Records the signs of the new entries for the next call: the raw
    // sample's in lane `first`, the difference's in lane first + 1.
    template <int First>
    [[gnu::always_inline]] void recordSigns(ShortLanes newSigns) {
        shiftIn<Raw, Vectors>(signs, newSigns[First], newSigns[First + 1]);
    }
};

// The sign table entries of lanes (sample, difference, sample, difference),
// four at once: sampleSign (mirroredSampleSign when mirrored) of the samples
// and differenceSign of the differences. REQUIRES: |lane| < 2^31.
[[gnu::always_inline]] inline ShortLanes newEntrySigns(ShortLanes values, bool mirrored) {
    const ShortLanes negative = values >> 31;
    const ShortLanes size = (values ^ negative) - negative;
    // Each true comparison is -1: this is minus the table's magnitude, which
    // is the entry of a positive value.
    const ShortLanes positiveEntry = (size > 0) + (size > 1024) + (size > 3000) + (size > 5000);
    const ShortLanes t = (positiveEntry ^ negative) - negative;
    const ShortLanes halved = mirrored ? (t - (t > 0)) >> 1 : t >> 1;
    const ShortLanes sampleLanes = {-1, 0, -1, 0};
    return (halved & sampleLanes) | (t & ~sampleLanes);
}

}  // namespace short_sign

template <int32_t OwnTaps, int32_t CrossTaps, int32_t RawSamples, int32_t OutputShift>
inline int32_t ShortSignPredictor<OwnTaps, CrossTaps, RawSamples, OutputShift>::predict(
    int16_t newest, int16_t side) {
    const int32_t e = std::clamp(subWrap(newest, prediction_), -100000, 100000);
    ring_.push(magnitude(e));
    const int32_t step = short_sign::signedShortStep(e, ring_.sum());
    short_sign::ShortSide<OwnTaps, RawSamples, ownVectors> own{own_, ownSigns_, ownWeights_};
    int32_t difference;
    int32_t sum = own.run(newest, step, difference);
    if constexpr (stereo) {
        // The error is pushed a second time for the cross filter, whose step
        // sees the sum after that push.
        ring_.push(magnitude(e));
        const int32_t crossStep = short_sign::signedShortStep(e, ring_.sum());
        short_sign::ShortSide<CrossTaps, RawSamples, crossVectors> cross{cross_, crossSigns_,
                                                                         crossWeights_};
        int32_t crossDifference;
        sum = addWrap(sum, cross.run(side, crossStep, crossDifference));
        const ShortLanes signs = short_sign::newEntrySigns(
            ShortLanes{newest, difference, side, crossDifference}, mirrored_);
        own.template recordSigns<0>(signs);
        cross.template recordSigns<2>(signs);
    } else {
        own.template recordSigns<0>(
            short_sign::newEntrySigns(ShortLanes{newest, difference, 0, 0}, mirrored_));
    }
    prediction_ = sum >> OutputShift;  // format-critical: arithmetic shift
    return prediction_;
}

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
