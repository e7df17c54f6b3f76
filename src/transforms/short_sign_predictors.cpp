// The short sign-sign predictors of both format versions.
#include "transforms/short_sign_predictors.h"

#include <algorithm>

#include "common/error.h"
#include "transforms/sign_tables.h"

namespace vo {

using short_sign::adaptAndSum;
using short_sign::fillTapMask;
using short_sign::shiftIn;

namespace {

// Starting weights for the first own taps; later own taps and all cross taps start at 0 and gain
// weight only through adaptation.
constexpr int32_t initialOwnWeights[4] = {343, 129, -47, 69};

}  // namespace

template <int32_t OwnTaps, int32_t CrossTaps, int32_t RawSamples, int32_t OutputShift>
ShortSignPredictor<OwnTaps, CrossTaps, RawSamples, OutputShift>::ShortSignPredictor(
    bool mirroredSignTable)
    : mirrored_(mirroredSignTable) {
    // The OwnTaps bound keeps lanes past the tap count at 0, since the mask stops adaptation there
    // but the sum still multiplies by their weights.
    for (int32_t k = 0; k < 4 && k < OwnTaps; ++k) ownWeights_[0][k] = initialOwnWeights[k];
}

// These must match the extern template declarations in the header; a variant declared there but
// not instantiated here fails to link.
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
    // The signs go in after adaptAndSum because a weight adapts by the signs of entries that were
    // present when the last prediction was made.
    shiftIn<1, Vectors>(signs, signV2(v), signV2(difference));
    return sum;
}

}  // namespace

SignPredictorV2::SignPredictorV2(int32_t channels, int32_t shift, int32_t ownTaps,
                                 int32_t crossTaps)
    : vectors_(1), stereo_(channels == 2), outputShift_(0) {
    // Sixteen taps fill the four vectors of each array.
    require(ownTaps >= 0 && ownTaps <= 16 && crossTaps >= 0 && crossTaps <= 16, ErrorKind::internal,
            "Error - invalid tap count for the short predictor.");
    // Keeps the output shift within 0 to 31, the valid range for a 32-bit shift.
    require(shift >= -1 && shift <= 30, ErrorKind::internal,
            "Error - invalid output shift for the short predictor.");
    outputShift_ = shift + 1;
    // Ages 0 and 1 are always kept: the newest difference needs them.
    const int32_t taps = std::max({ownTaps, stereo_ ? crossTaps : 0, 2});
    // Rounds up to whole vectors: 5 own and 9 cross taps give 3 in stereo, but 2 in mono.
    vectors_ = (taps + 3) / 4;
    fillTapMask(ownMask_, ownTaps);
    fillTapMask(crossMask_, crossTaps);
    for (int32_t k = 0; k < 4 && k < ownTaps; ++k) ownWeights_[0][k] = initialOwnWeights[k];
}

template <size_t Vectors, bool Stereo>
int32_t SignPredictorV2::run(int16_t newest, int16_t side) {
    const int32_t e = subWrap(newest, prediction_);  // not clamped in this version
    // Step and entry signs both oppose their arguments, so they cancel: e = 600 gives step -4, an
    // entry of 50 has sign -1, and its weight rises by 4.
    const int32_t step = stepV2(e);
    uint32_t sum = runSideV2<Vectors>(own_, ownSigns_, ownWeights_, ownMask_, newest, step);
    if constexpr (Stereo) {
        sum += runSideV2<Vectors>(cross_, crossSigns_, crossWeights_, crossMask_, side, step);
    }
    // The cast to signed makes the shift arithmetic, rounding negative sums down.
    prediction_ = static_cast<int32_t>(sum) >> outputShift_;
    return prediction_;
}

int32_t SignPredictorV2::predict(int16_t newest, int16_t side) {
    // The key is twice the vector count plus the stereo bit, so 2 to 9; default handles only 9.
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
