// The long sign-sign predictors. Each adapting call runs one fused pass per
// filter over its weights: the update with the sign window that was current
// when the previous prediction was made, then the dot product with the sample
// window that includes the newest sample.
#include "transforms/long_sign_predictors.h"

#include "transforms/sign_tables.h"

namespace vo {
namespace {

// Spare room of the 16-bit histories: the newest entries are copied to the
// front once per this many pushes.
constexpr int32_t historySpare = 512;

// Stored signs keep full size for 3 samples, then halve at ages 3 and 8, and
// at age 24 once more unless they are already down to -1, 0 or 1 (an
// arithmetic shift keeps -1 at -1 but takes 1 to 0).
void fadeSigns(SlidingHistory16& signs) {
    signs.at(3) = static_cast<int16_t>(signs.at(3) >> 1);
    signs.at(8) = static_cast<int16_t>(signs.at(8) >> 1);
    const int16_t old = signs.at(24);
    if (old > 1 || old < -1) signs.at(24) = static_cast<int16_t>(old >> 1);
}

// The signed step of the long filters: L(e / divisor), negative for a
// negative error, +1 for a zero error.
inline int32_t signedLongStep(int32_t e, int32_t divisor) {
    const int32_t step = longStepOf(e, divisor);
    return e < 0 ? -step : step;
}

}  // namespace

template <int32_t Taps, bool Stereo, int32_t CrossShift, int32_t OutputShift, bool Bias>
LongSignPredictor<Taps, Stereo, CrossShift, OutputShift, Bias>::LongSignPredictor()
    : kernels_(&vectorKernels()),
      own_(Taps, historySpare),
      cross_(Stereo ? Taps : 16, historySpare),
      ownSigns_(Taps, historySpare),
      crossSigns_(Stereo ? Taps : 16, historySpare) {}

template <int32_t Taps, bool Stereo, int32_t CrossShift, int32_t OutputShift, bool Bias>
int32_t LongSignPredictor<Taps, Stereo, CrossShift, OutputShift, Bias>::predict(int16_t newest,
                                                                                 int16_t side) {
    int32_t dX;
    int32_t dY = 0;
    if (calls_ == 0) {
        // The first call only predicts, from all-zero histories and weights.
        dX = kernels_->dot(own_.oldest(), ownWeights_, Taps);
    } else {
        const int32_t e = subWrap(newest, prediction_);
        ring_.push(magnitude(e));
        if (calls_ % 8 == 0) divisor_ = (ring_.sum() >> 11) + 32;  // format-critical cadence
        const int32_t step = signedLongStep(e, divisor_);

        own_.push(newest);
        int32_t meanError = 0;
        if (Bias) {
            meanError = ring_.sum() >> 8;
            own_.at(Taps - 1) = toInt16(meanError);
        }
        dX = kernels_->updateDot(ownWeights_, ownSigns_.oldest(), step, own_.oldest(), Taps);
        if (Stereo) {
            cross_.push(side);
            dY = kernels_->updateDot(crossWeights_, crossSigns_.oldest(), step, cross_.oldest(),
                                     Taps);
        }

        ownSigns_.push(static_cast<int16_t>(longSign(newest)));
        fadeSigns(ownSigns_);
        if (Bias) ownSigns_.at(Taps - 1) = meanError != 0 ? -1 : 0;
        if (Stereo) {
            crossSigns_.push(static_cast<int16_t>(longSign(side)));
            fadeSigns(crossSigns_);
        }
    }
    constexpr int32_t rounding = 1 << (OutputShift - 1);
    prediction_ = addWrap(addWrap(dX, dY >> CrossShift), rounding) >> OutputShift;
    ++calls_;
    return prediction_;
}

template class LongSignPredictor<64, true, 1, 10, false>;
template class LongSignPredictor<64, true, 0, 7, false>;
template class LongSignPredictor<64, false, 0, 9, false>;
template class LongSignPredictor<64, false, 0, 7, false>;
template class LongSignPredictor<256, false, 0, 8, true>;

DecimatedSignPredictor320::DecimatedSignPredictor320()
    : kernels_(&vectorKernels()), samples_(4, taps, true), signs_(4, taps, true) {}

int32_t DecimatedSignPredictor320::predict(int16_t newest, int16_t /*side*/) {
    int32_t d;
    if (calls_ == 0) {
        d = kernels_->dot(samples_.oldest(), weights_, taps);
    } else {
        const int32_t e = subWrap(newest, prediction_);
        ring_.push(magnitude(e));
        if (calls_ % 8 == 0) divisor_ = (ring_.sum() >> 11) + 32;
        const int32_t step = signedLongStep(e, divisor_);
        // The update pairs the weights with the sign window of the phase that
        // made the previous prediction; the dot product uses the sample window
        // of the next phase, whose newest block sum has just been completed.
        samples_.push(newest);
        d = kernels_->updateDot(weights_, signs_.oldest(), step, samples_.oldest(), taps);
        signs_.push(static_cast<int16_t>(longSign(newest)));
    }
    prediction_ = addWrap(d, 512) >> 10;
    ++calls_;
    return prediction_;
}

}  // namespace vo
