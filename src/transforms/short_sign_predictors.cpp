// The short sign-sign predictors of both format versions.
#include "transforms/short_sign_predictors.h"

#include <algorithm>

#include "transforms/sign_tables.h"
#include "vo/error.h"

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

// Pushes v into a history of samples and differences and overwrites the
// entry at age raw with the newest difference, keeping `raw` samples in front.
inline void pushSample(SlidingHistory& h, int32_t v, int32_t raw) {
    h.push(v);
    h.set(raw, h.at(0) - h.at(1));
}

// The sign history mirrors its sample history: the sample sign of the newest
// sample and the difference sign of the newest difference.
inline void pushSigns(SlidingHistory& signs, const SlidingHistory& h, int32_t raw) {
    signs.push(sampleSign(h.at(0)));
    signs.set(raw, differenceSign(h.at(raw)));
}

}  // namespace

template <int32_t OwnTaps, int32_t CrossTaps, int32_t RawSamples, int32_t OutputShift>
ShortSignPredictor<OwnTaps, CrossTaps, RawSamples, OutputShift>::ShortSignPredictor() {
    std::fill(std::begin(ownWeights_), std::end(ownWeights_), 0);
    std::fill(std::begin(crossWeights_), std::end(crossWeights_), 0);
    for (int32_t k = 0; k < 4 && k < OwnTaps; ++k) ownWeights_[k] = initialOwnWeights[k];
}

template <int32_t OwnTaps, int32_t CrossTaps, int32_t RawSamples, int32_t OutputShift>
int32_t ShortSignPredictor<OwnTaps, CrossTaps, RawSamples, OutputShift>::predict(int16_t newest,
                                                                                 int16_t side) {
    const int32_t e = std::clamp(subWrap(newest, prediction_), -100000, 100000);
    ring_.push(magnitude(e));
    const int32_t step = signedShortStep(e, ring_.sum());
    int32_t crossStep = 0;
    if (stereo) {
        // The error is pushed a second time for the cross filter, whose step
        // sees the sum after that push.
        ring_.push(magnitude(e));
        crossStep = signedShortStep(e, ring_.sum());
    }

    pushSample(own_, newest, RawSamples);
    int32_t sum = 0;
    for (int32_t k = 0; k < OwnTaps; ++k) {
        ownWeights_[k] = addWrap(ownWeights_[k], ownSigns_.at(k) * step);
        sum = addWrap(sum, mulWrap(own_.at(k), ownWeights_[k]));
    }
    if (stereo) {
        pushSample(cross_, side, RawSamples);
        for (int32_t k = 0; k < CrossTaps; ++k) {
            crossWeights_[k] = addWrap(crossWeights_[k], crossSigns_.at(k) * crossStep);
            sum = addWrap(sum, mulWrap(cross_.at(k), crossWeights_[k]));
        }
    }
    prediction_ = sum >> OutputShift;

    pushSigns(ownSigns_, own_, RawSamples);
    if (stereo) pushSigns(crossSigns_, cross_, RawSamples);
    return prediction_;
}

template class ShortSignPredictor<10, 10, 3, 15>;
template class ShortSignPredictor<4, 5, 1, 12>;
template class ShortSignPredictor<4, 4, 1, 8>;
template class ShortSignPredictor<10, 0, 3, 15>;
template class ShortSignPredictor<4, 0, 1, 12>;
template class ShortSignPredictor<4, 0, 1, 8>;

SignPredictorV2::SignPredictorV2(int32_t channels, int32_t shift, int32_t ownTaps,
                                 int32_t crossTaps)
    : ownTaps_(ownTaps), crossTaps_(crossTaps), channels_(channels), outputShift_(0) {
    require(ownTaps >= 0 && ownTaps <= 16 && crossTaps >= 0 && crossTaps <= 16,
            "Error - invalid tap count for the short predictor.");
    require(shift >= -1 && shift <= 30, "Error - invalid output shift for the short predictor.");
    outputShift_ = shift + 1;
    std::fill(std::begin(ownWeights_), std::end(ownWeights_), 0);
    std::fill(std::begin(crossWeights_), std::end(crossWeights_), 0);
    for (int32_t k = 0; k < 4; ++k) ownWeights_[k] = initialOwnWeights[k];
}

int32_t SignPredictorV2::predict(int16_t newest, int16_t side) {
    const int32_t e = subWrap(newest, prediction_);  // not clamped in this version
    const int32_t step = stepV2(e);

    int32_t sum = 0;
    for (int32_t k = 0; k < ownTaps_; ++k) {
        ownWeights_[k] = addWrap(ownWeights_[k], ownSigns_.at(k) * step);
    }
    pushSample(own_, newest, 1);
    for (int32_t k = 0; k < ownTaps_; ++k) sum = addWrap(sum, mulWrap(own_.at(k), ownWeights_[k]));
    if (channels_ == 2) {
        for (int32_t k = 0; k < crossTaps_; ++k) {
            crossWeights_[k] = addWrap(crossWeights_[k], crossSigns_.at(k) * step);
        }
        pushSample(cross_, side, 1);
        for (int32_t k = 0; k < crossTaps_; ++k) {
            sum = addWrap(sum, mulWrap(cross_.at(k), crossWeights_[k]));
        }
    }
    prediction_ = sum >> outputShift_;

    ownSigns_.push(signV2(own_.at(0)));
    ownSigns_.set(1, signV2(own_.at(1)));
    if (channels_ == 2) {
        crossSigns_.push(signV2(cross_.at(0)));
        crossSigns_.set(1, signV2(cross_.at(1)));
    }
    return prediction_;
}

}  // namespace vo
