// Per-sample rule of the older format's wrapper.
#include "transforms/pair_layer_v2.h"

namespace vo {

namespace {

// Call count at which a two-channel layer returns to full gain precision.
constexpr uint32_t precisionSwitchCall = 16384;

}  // namespace

// Any channel count other than 2 takes the one-channel path, which never uses b.
PairLayerV2::PairLayerV2(int32_t channels, std::unique_ptr<Predictor> a,
                         std::unique_ptr<Predictor> b, int32_t shift, double /*weight*/)
    : a_(std::move(a)),
      b_(std::move(b)),
      channels_(channels),
      gainSwitch_(shift != 0),
      gains_(shift) {}

// Advances the state by one sample, so it must run exactly once per sample. The unscaled output is
// kept for the next call: an output of 256 returns 242, but 256 is fed back.
inline int32_t PairLayerV2::step(int16_t lastSample) {
    // One-channel layers never pass routing_ on, so their count stands still and this switch is
    // not reached.
    if (routing_.calls == precisionSwitchCall) gains_.switchPrecision();
    if (channels_ == 2) {
        previousOutput_ =
            gainSwitch_
                ? routeStereo<true>(routing_, *a_, *b_, gains_, previousOutput_, lastSample)
                : routeStereo<false>(routing_, *a_, *b_, gains_, previousOutput_, lastSample);
    } else {
        previousOutput_ = gainSwitch_ ? routeMono<true>(*a_, gains_, previousOutput_, lastSample)
                                      : routeMono<false>(*a_, gains_, previousOutput_, lastSample);
    }
    // Format-critical: a truncating division, not a shift (-1 gives 0).
    return mulWrap(previousOutput_, 121) / 128;
}

// Leaves `last` alone; the caller supplies the previous sample.
int32_t PairLayerV2::predict(int16_t lastSample, int16_t /*side*/) { return step(lastSample); }

// The residual is prediction minus sample: p = 100 and x = 97 give 3, and calcOriginal recovers
// 100 - 3 = 97.
int16_t PairLayerV2::calcResidual(int16_t x) {
    const int32_t p = step(last);
    last = x;
    return toInt16(subWrap(p, x));
}

int16_t PairLayerV2::calcOriginal(int16_t r) {
    const int32_t p = step(last);
    // Storing the restored sample keeps the state in step with calcResidual, which stores x.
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
