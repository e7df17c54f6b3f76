// The short sign-sign predictors of both format versions.
#include "transforms/short_sign_predictors.h"

#include <algorithm>

#include "common/error.h"
#include "transforms/sign_tables.h"

namespace vo {
namespace {

constexpr int32_t initialOwnWeights[4] = {343, 129, -47, 69};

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
inline void shiftIn(ShortLanes* h, int32_t newest, int32_t difference) {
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
inline uint32_t adaptAndSum(ShortLanes* samples, ShortLanes* signs, ShortLanes* weights,
                            const ShortLanes* tapMask, int32_t v, int32_t step,
                            int32_t& difference) {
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
void fillTapMask(ShortLanes (&mask)[Vectors], int32_t taps) {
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

    // Adapts, records v and returns the filter's sum; then records the signs
    // of the new entries for the next call (the raw sample's with the
    // mirrored table when mirrored). Lanes past the tap count get a zero
    // step, so their weights stay 0 and they add nothing to the sum.
    int32_t run(int32_t v, int32_t step, bool mirrored) {
        ShortLanes mask[Vectors];
        fillTapMask(mask, Taps);
        int32_t difference;
        const uint32_t sum =
            adaptAndSum<Raw, Vectors>(samples, signs, weights, mask, v, step, difference);
        shiftIn<Raw, Vectors>(signs, mirrored ? mirroredSampleSign(v) : sampleSign(v),
                              differenceSign(difference));
        return static_cast<int32_t>(sum);
    }
};

}  // namespace

template <int32_t OwnTaps, int32_t CrossTaps, int32_t RawSamples, int32_t OutputShift>
ShortSignPredictor<OwnTaps, CrossTaps, RawSamples, OutputShift>::ShortSignPredictor(
    bool mirroredSignTable)
    : mirrored_(mirroredSignTable) {
    for (int32_t k = 0; k < 4 && k < OwnTaps; ++k) ownWeights_[0][k] = initialOwnWeights[k];
}

template <int32_t OwnTaps, int32_t CrossTaps, int32_t RawSamples, int32_t OutputShift>
int32_t ShortSignPredictor<OwnTaps, CrossTaps, RawSamples, OutputShift>::predict(int16_t newest,
                                                                                 int16_t side) {
    const int32_t e = std::clamp(subWrap(newest, prediction_), -100000, 100000);
    ring_.push(magnitude(e));
    const int32_t step = signedShortStep(e, ring_.sum());
    int32_t sum = ShortSide<OwnTaps, RawSamples, ownVectors>{own_, ownSigns_, ownWeights_}.run(
        newest, step, mirrored_);
    if constexpr (stereo) {
        // The error is pushed a second time for the cross filter, whose step
        // sees the sum after that push.
        ring_.push(magnitude(e));
        const int32_t crossStep = signedShortStep(e, ring_.sum());
        sum = addWrap(
            sum,
            ShortSide<CrossTaps, RawSamples, crossVectors>{cross_, crossSigns_, crossWeights_}.run(
                side, crossStep, mirrored_));
    }
    prediction_ = sum >> OutputShift;  // format-critical: arithmetic shift
    return prediction_;
}

template class ShortSignPredictor<10, 10, 3, 15>;
template class ShortSignPredictor<4, 5, 1, 12>;
template class ShortSignPredictor<4, 4, 1, 8>;
template class ShortSignPredictor<10, 0, 3, 15>;
template class ShortSignPredictor<4, 0, 1, 12>;
template class ShortSignPredictor<4, 0, 1, 8>;

namespace {

// One side of SignPredictorV2: as ShortSide, with one raw sample, the sign
// table H for both new entries and the tap mask fixed at construction.
template <size_t Vectors>
inline uint32_t runSideV2(ShortLanes* samples, ShortLanes* signs, ShortLanes* weights,
                          const ShortLanes* mask, int32_t v, int32_t step) {
    int32_t difference;
    const uint32_t sum =
        adaptAndSum<1, Vectors>(samples, signs, weights, mask, v, step, difference);
    shiftIn<1, Vectors>(signs, signV2(v), signV2(difference));
    return sum;
}

}  // namespace

SignPredictorV2::SignPredictorV2(int32_t channels, int32_t shift, int32_t ownTaps,
                                 int32_t crossTaps)
    : vectors_(1), stereo_(channels == 2), outputShift_(0) {
    require(ownTaps >= 0 && ownTaps <= 16 && crossTaps >= 0 && crossTaps <= 16, ErrorKind::internal,
            "Error - invalid tap count for the short predictor.");
    require(shift >= -1 && shift <= 30, ErrorKind::internal,
            "Error - invalid output shift for the short predictor.");
    outputShift_ = shift + 1;
    // Ages 0 and 1 are always kept: the newest difference needs them.
    const int32_t taps = std::max({ownTaps, stereo_ ? crossTaps : 0, 2});
    vectors_ = (taps + 3) / 4;
    fillTapMask(ownMask_, ownTaps);
    fillTapMask(crossMask_, crossTaps);
    for (int32_t k = 0; k < 4 && k < ownTaps; ++k) ownWeights_[0][k] = initialOwnWeights[k];
}

template <size_t Vectors, bool Stereo>
int32_t SignPredictorV2::run(int16_t newest, int16_t side) {
    const int32_t e = subWrap(newest, prediction_);  // not clamped in this version
    const int32_t step = stepV2(e);
    uint32_t sum = runSideV2<Vectors>(own_, ownSigns_, ownWeights_, ownMask_, newest, step);
    if constexpr (Stereo) {
        sum += runSideV2<Vectors>(cross_, crossSigns_, crossWeights_, crossMask_, side, step);
    }
    prediction_ = static_cast<int32_t>(sum) >> outputShift_;
    return prediction_;
}

int32_t SignPredictorV2::predict(int16_t newest, int16_t side) {
    switch (vectors_ * 2 + (stereo_ ? 1 : 0)) {
        case 2:
            return run<1, false>(newest, side);
        case 3:
            return run<1, true>(newest, side);
        case 4:
            return run<2, false>(newest, side);
        case 5:
            return run<2, true>(newest, side);
        case 6:
            return run<3, false>(newest, side);
        case 7:
            return run<3, true>(newest, side);
        case 8:
            return run<4, false>(newest, side);
        default:
            return run<4, true>(newest, side);
    }
}

}  // namespace vo
