// Long sign-sign predictors: 64, 256 or 320 taps with 16-bit weights over raw
// samples (or block sums of 4 samples), adapting by the sign of the error and
// a stored sign per sample that fades as it ages, with a step normalised by
// the mean recent error. They serve as sub-predictors of the channel wrappers
// and spend most of the codec's time, in the vector kernels.
#pragma once

#include <cstdint>

#include "transforms/kernels.h"
#include "transforms/kernels_avx2.h"
#include "transforms/kernels_sse2.h"
#include "transforms/sign_tables.h"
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
    // Always inlined where the type is known: the wrappers' fused loops.
    [[gnu::always_inline]] int32_t predict(int16_t newest, int16_t side) override;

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

// The per-sample rules, inline so that the wrappers' block loops take them
// in whole (see gain_stages.h). Each adapting call runs one fused pass per
// filter over its weights: the update with the sign window that was current
// when the previous prediction was made, then the dot product with the sample
// window that includes the newest sample.
namespace long_sign {

// kernels.updateDotEnds, with the AVX2 and SSE2 forms called inline: in the
// wrappers' block loops of those forms it then joins the per-sample code
// around it.
[[gnu::always_inline]] inline int32_t updateDotEnds(const VectorKernels& kernels, int16_t* w,
                                                    const int16_t* g, int32_t s, const int16_t* x,
                                                    int32_t n, int16_t oldest, int16_t newest) {
#ifdef VO_HAVE_X86_KERNELS
    if (kernels.form == KernelForm::avx2) return updateDotEndsAvx2(w, g, s, x, n, oldest, newest);
#endif
#ifdef VO_INLINE_SSE2_KERNELS
    if (kernels.form == KernelForm::sse2 || kernels.form == KernelForm::sse41)
        return updateDotEndsSse2(w, g, s, x, n, oldest, newest);
#endif
    return kernels.updateDotEnds(w, g, s, x, n, oldest, newest);
}

// Stored signs keep full size for 3 samples, then halve at ages 3 and 8, and
// at age 24 once more unless they are already down to -1, 0 or 1 (an
// arithmetic shift keeps -1 at -1 but takes 1 to 0).
[[gnu::always_inline]] inline void fadeSigns(SlidingHistory16& signs) {
    signs.at(3) = static_cast<int16_t>(signs.at(3) >> 1);
    signs.at(8) = static_cast<int16_t>(signs.at(8) >> 1);
    const int16_t old = signs.at(24);
    if (old > 1 || old < -1) signs.at(24) = static_cast<int16_t>(old >> 1);
}

// The signed step of the long filters: L(e / divisor), negative for a
// negative error, +1 for a zero error.
[[gnu::always_inline]] inline int32_t signedLongStep(int32_t e, int32_t divisor) {
    const int32_t step = longStepOf(e, divisor);
    return e < 0 ? -step : step;
}

}  // namespace long_sign

template <int32_t Taps, bool Stereo, int32_t CrossShift, int32_t OutputShift, bool Bias>
inline int32_t LongSignPredictor<Taps, Stereo, CrossShift, OutputShift, Bias>::predict(
    int16_t newest, int16_t side) {
    int32_t dX;
    int32_t dY = 0;
    if (calls_ == 0) {
        // The first call only predicts, from all-zero histories and weights.
        dX = kernels_->dot(own_.oldest(), weights_, Taps);
    } else {
        const int32_t e = subWrap(newest, prediction_);
        ring_.push(magnitude(e));
        if (calls_ % 8 == 0) divisor_ = (ring_.sum() >> 11) + 32;  // format-critical cadence
        const int32_t step = long_sign::signedLongStep(e, divisor_);

        own_.advance();
        const int32_t meanError = Bias ? ring_.sum() >> 8 : 0;
        const int16_t oldest = Bias ? toInt16(meanError) : own_.at(Taps - 1);
        dX = long_sign::updateDotEnds(*kernels_, weights_, ownSigns_.oldest(), step, own_.oldest(),
                                      Taps, oldest, newest);
        own_.at(0) = newest;
        if (Bias) own_.at(Taps - 1) = oldest;
        if (Stereo) {
            cross_.advance();
            dY = long_sign::updateDotEnds(*kernels_, weights_ + Taps, crossSigns_.oldest(), step,
                                          cross_.oldest(), Taps, cross_.at(Taps - 1), side);
            cross_.at(0) = side;
        }

        ownSigns_.push(static_cast<int16_t>(longSign(newest)));
        long_sign::fadeSigns(ownSigns_);
        if (Bias) ownSigns_.at(Taps - 1) = meanError != 0 ? -1 : 0;
        if (Stereo) {
            crossSigns_.push(static_cast<int16_t>(longSign(side)));
            long_sign::fadeSigns(crossSigns_);
        }
    }
    constexpr int32_t rounding = 1 << (OutputShift - 1);
    prediction_ = addWrap(addWrap(dX, dY >> CrossShift), rounding) >> OutputShift;
    ++calls_;
    return prediction_;
}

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
    // Always inlined where the type is known: the wrappers' fused loops.
    [[gnu::always_inline]] int32_t predict(int16_t newest, int16_t side) override;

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

inline int32_t DecimatedSignPredictor320::predict(int16_t newest, int16_t /*side*/) {
    int32_t d;
    if (calls_ == 0) {
        d = kernels_->dot(samples_.oldest(), weights_, taps);
    } else {
        const int32_t e = subWrap(newest, prediction_);
        ring_.push(magnitude(e));
        if (calls_ % 8 == 0) divisor_ = (ring_.sum() >> 11) + 32;
        const int32_t step = long_sign::signedLongStep(e, divisor_);
        // The update pairs the weights with the sign window of the phase that
        // made the previous prediction; the dot product uses the sample window
        // of the next phase, whose newest block sum has just been completed.
        samples_.advance();
        const int16_t* x = samples_.oldest();
        const int16_t newestSum = addWrap16(samples_.at(0), newest);
        d = long_sign::updateDotEnds(*kernels_, weights_, signs_.oldest(), step, x, taps, x[0],
                                     newestSum);
        samples_.addToNewest(newest);
        signs_.push(static_cast<int16_t>(longSign(newest)));
    }
    prediction_ = addWrap(d, 512) >> 10;
    ++calls_;
    return prediction_;
}

}  // namespace vo
