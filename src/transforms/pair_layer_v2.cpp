// Per-sample rule of the older format's wrapper.
#include "transforms/pair_layer_v2.h"

namespace vo {

namespace {

// Call count at which a two-channel layer returns to full gain precision.
constexpr uint32_t precisionSwitchCall = 16384;

}  // namespace

PairLayerV2::PairLayerV2(int32_t channels, std::unique_ptr<Predictor> a,
                         std::unique_ptr<Predictor> b, int32_t shift, double /*weight*/)
    : a_(std::move(a)),
      b_(std::move(b)),
      channels_(channels),
      gainSwitch_(shift != 0),
      gains_(shift) {}

inline int32_t PairLayerV2::step(int16_t lastSample) {
    if (n_ == precisionSwitchCall) gains_.switchPrecision();
    const int32_t error = subWrap(lastSample, previousOutput_);
    int32_t r;
    int32_t gain;
    if (channels_ == 2) {
        ++n_;
        if ((n_ & 1) == 0) {
            if (gainSwitch_) adaptGain(gains_.gainB, gains_.gainMaximum, previousOutput_, error);
            newestB_ = lastSample;
            r = a_->predict(newestA_, lastSample);
            gain = gains_.gainA;
        } else {
            if (gainSwitch_) adaptGain(gains_.gainA, gains_.gainMaximum, previousOutput_, error);
            newestA_ = lastSample;
            r = b_->predict(newestB_, lastSample);
            gain = gains_.gainB;
        }
    } else {
        if (gainSwitch_) adaptGain(gains_.gainA, gains_.gainMaximum, previousOutput_, error);
        r = a_->predict(lastSample, 0);
        gain = gains_.gainA;
    }
    previousOutput_ = gainSwitch_ ? mulWrap(r, gain) >> gains_.precisionShift : r;
    // Format-critical: a truncating division, not a shift (-1 gives 0).
    return mulWrap(previousOutput_, 121) / 128;
}

int32_t PairLayerV2::predict(int16_t lastSample, int16_t /*side*/) { return step(lastSample); }

int16_t PairLayerV2::calcResidual(int16_t x) {
    const int32_t p = step(last);
    last = x;
    return toInt16(subWrap(p, x));
}

int16_t PairLayerV2::calcOriginal(int16_t r) {
    const int32_t p = step(last);
    last = toInt16(subWrap(p, r));
    return last;
}

void PairLayerV2::transformFast(Frame& samples) {
    for (int16_t& s : samples) s = calcResidual(s);
}

void PairLayerV2::inverseTransformFast(Frame& residuals) {
    for (int16_t& r : residuals) r = calcOriginal(r);
}

}  // namespace vo
