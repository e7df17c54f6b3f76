// The gain wrappers' per-sample rules. Every shift, product and clamp here is
// part of the file format.
#include "transforms/gain_stages.h"

#include <cassert>
#include <type_traits>

#include "common/powers_of_two.h"
#include "transforms/long_sign_predictors.h"
#include "transforms/short_sign_predictors.h"
#include "transforms/trivial_predictors.h"

namespace vo {

namespace {

// Call count at which the stereo wrappers return to full precision.
constexpr uint32_t precisionSwitchCall = 4096;

}  // namespace

// Gains start equal to their maximum, which is 1.0 in units of 2^precisionShift, so adaptation can
// only scale a sub-prediction down from there or back up to it. Shift 11, for example, is reduced:
// precisionShift becomes 10 and both gains and the maximum start at 1024.
AdaptiveGains::AdaptiveGains(int32_t shift) {
    assert(shift >= 0 && shift <= 30);
    const bool reduced = shift >= 9 && shift <= 12;
    gainMaximum = powerOfTwo(reduced ? shift - 1 : shift);
    gainA = gainMaximum;
    gainB = gainMaximum;
    precisionShift = reduced ? shift - 1 : shift;
}

// Doubling the gains and the maximum together with the shift keeps every ratio as it was: 700 /
// 2^10 becomes 1400 / 2^11. Only the size of later adaptation steps, relative to the gain, is
// halved.
void AdaptiveGains::switchPrecision() {
    if (precisionShift < 9 || precisionShift > 12) return;
    ++precisionShift;
    gainA *= 2;
    gainB *= 2;
    gainMaximum *= 2;
}

template <bool kStereo, bool kAdaptiveGain, bool kOutputGain, int32_t kFactor>
GainStage<kStereo, kAdaptiveGain, kOutputGain, kFactor>::GainStage(std::unique_ptr<Predictor> a,
                                                                   std::unique_ptr<Predictor> b,
                                                                   int32_t shift, double /*weight*/)
    : a_(std::move(a)), b_(std::move(b)), gains_(shift) {}

// One sample's prediction before any output gain. The cast to Sub is unchecked: it holds for
// Predictor trivially, and for a final class because fuse tested both objects first. Being always
// inlined, the body is compiled for the instruction set of the block loop that contains it.
template <bool kStereo, bool kAdaptiveGain, bool kOutputGain, int32_t kFactor>
template <class Sub>
[[gnu::always_inline]] inline int32_t GainStage<kStereo, kAdaptiveGain, kOutputGain, kFactor>::step(
    int16_t lastSample) {
    // With Sub final, the sub-predictors' calls are direct.
    Sub& a = static_cast<Sub&>(*a_);
    // Dereferenced in the mono wrappers too, so b_ must not be null even where it makes no
    // prediction.
    Sub& b = static_cast<Sub&>(*b_);
    if constexpr (kStereo) {
        if constexpr (kAdaptiveGain) {
            // The count is read before routeStereo increments it, so the switch happens after 4096
            // finished calls, just ahead of the next one. Encoder and decoder must switch at the
            // same call or their gains part.
            if (routing_.calls == precisionSwitchCall) gains_.switchPrecision();
        }
        // The unscaled result is what gets stored, so the next call measures its error, and adapts
        // the gain, against the prediction before the fixed factor.
        previousOutput_ =
            routeStereo<kAdaptiveGain>(routing_, a, b, gains_, previousOutput_, lastSample);
    } else {
        (void)b;
        previousOutput_ = routeMono<kAdaptiveGain>(a, gains_, previousOutput_, lastSample);
    }
    // The shift rounds towards minus infinity: with factor 31, 1000 gives 31000 >> 5 = 968, while
    // -1000 gives -969. A division by 32 would differ for negative values.
    return mulWrap(previousOutput_, kFactor) >> 5;
}

// The residual is prediction minus sample, cut to 16 bits. The cut loses nothing, because
// originalOf subtracts modulo 2^16 as well: p = 40000 and x = -30000 give 70000, stored as 4464,
// and 40000 - 4464 = 35536 wraps back to -30000.
template <bool kStereo, bool kAdaptiveGain, bool kOutputGain, int32_t kFactor>
template <class Sub>
[[gnu::always_inline]] inline int16_t
GainStage<kStereo, kAdaptiveGain, kOutputGain, kFactor>::residualOf(int16_t x) {
    int32_t p = step<Sub>(toInt16(ownLast_));
    if constexpr (kOutputGain) {
        p = mulWrap(p, outputGain_) >> 8;
        // Adapts after use, from the already scaled prediction. With gain 200, a prediction of
        // 1000 becomes 781; a sample of 900 then raises the gain to 201, one of 700 lowers it to
        // 199.
        outputGain_ = adaptedOutputGain(outputGain_, p, subWrap(x, p));
    }
    stagePrediction_ = p;
    ownLast_ = x;
    return toInt16(subWrap(p, x));
}

template <bool kStereo, bool kAdaptiveGain, bool kOutputGain, int32_t kFactor>
template <class Sub>
[[gnu::always_inline]] inline int16_t
GainStage<kStereo, kAdaptiveGain, kOutputGain, kFactor>::originalOf(int16_t r) {
    // Must run exactly the step that residualOf ran, from the same previous original sample, so
    // that both sides hold equal state.
    int32_t p = step<Sub>(toInt16(ownLast_));
    if constexpr (kOutputGain) p = mulWrap(p, outputGain_) >> 8;
    const int16_t x = toInt16(subWrap(p, r));
    // The gain can move only now, since its rule needs the restored sample. x equals the encoder's
    // input, so the gain follows the same path on both sides.
    if constexpr (kOutputGain) outputGain_ = adaptedOutputGain(outputGain_, p, subWrap(x, p));
    stagePrediction_ = p;
    ownLast_ = x;
    return x;
}

// Skips the output gain and leaves ownLast_ and stagePrediction_ alone, but still advances the
// sub-predictors and previousOutput_, so a stream needs exactly one call per sample.
template <bool kStereo, bool kAdaptiveGain, bool kOutputGain, int32_t kFactor>
int32_t GainStage<kStereo, kAdaptiveGain, kOutputGain, kFactor>::predict(int16_t lastSample,
                                                                         int16_t /*side*/) {
    return step<Predictor>(lastSample);
}

// Goes through virtual sub-predictor calls but shares its state and rules with the block loops.
template <bool kStereo, bool kAdaptiveGain, bool kOutputGain, int32_t kFactor>
int16_t GainStage<kStereo, kAdaptiveGain, kOutputGain, kFactor>::calcResidual(int16_t x) {
    return residualOf<Predictor>(x);
}

template <bool kStereo, bool kAdaptiveGain, bool kOutputGain, int32_t kFactor>
int16_t GainStage<kStereo, kAdaptiveGain, kOutputGain, kFactor>::calcOriginal(int16_t r) {
    return originalOf<Predictor>(r);
}

// Works in place: each sample is passed by value before its slot is overwritten, and the history
// lives in the stage, so it carries across frames.
template <bool kStereo, bool kAdaptiveGain, bool kOutputGain, int32_t kFactor>
template <class Sub>
void GainStage<kStereo, kAdaptiveGain, kOutputGain, kFactor>::forwardBlock(Frame& samples) {
    for (int16_t& s : samples) s = residualOf<Sub>(s);
}

template <bool kStereo, bool kAdaptiveGain, bool kOutputGain, int32_t kFactor>
template <class Sub>
void GainStage<kStereo, kAdaptiveGain, kOutputGain, kFactor>::inverseBlock(Frame& residuals) {
    for (int16_t& r : residuals) r = originalOf<Sub>(r);
}

#ifdef VO_HAVE_X86_KERNELS
// The same body as forwardBlock; what differs is the target attribute on the declaration in the
// header. The integer rules give the same residuals whichever copy runs.
template <bool kStereo, bool kAdaptiveGain, bool kOutputGain, int32_t kFactor>
template <class Sub>
void GainStage<kStereo, kAdaptiveGain, kOutputGain, kFactor>::forwardBlockAvx2(Frame& samples) {
    for (int16_t& s : samples) s = residualOf<Sub>(s);
}

template <bool kStereo, bool kAdaptiveGain, bool kOutputGain, int32_t kFactor>
template <class Sub>
void GainStage<kStereo, kAdaptiveGain, kOutputGain, kFactor>::inverseBlockAvx2(Frame& residuals) {
    for (int16_t& r : residuals) r = originalOf<Sub>(r);
}

template <bool kStereo, bool kAdaptiveGain, bool kOutputGain, int32_t kFactor>
template <class Sub>
void GainStage<kStereo, kAdaptiveGain, kOutputGain, kFactor>::forwardBlockSse41(Frame& samples) {
    for (int16_t& s : samples) s = residualOf<Sub>(s);
}

template <bool kStereo, bool kAdaptiveGain, bool kOutputGain, int32_t kFactor>
template <class Sub>
void GainStage<kStereo, kAdaptiveGain, kOutputGain, kFactor>::inverseBlockSse41(Frame& residuals) {
    for (int16_t& r : residuals) r = originalOf<Sub>(r);
}
#endif

// Picks the loops once, from the kernel form current at this moment; a later setKernelForm does
// not reach this stage. With the scalar or SSE2 form the plain fused loops stay.
template <bool kStereo, bool kAdaptiveGain, bool kOutputGain, int32_t kFactor>
template <class Sub>
void GainStage<kStereo, kAdaptiveGain, kOutputGain, kFactor>::fuse() {
    static_assert(std::is_final_v<Sub>, "the direct calls need a final class");
    // A null or differently typed sub-predictor leaves the earlier choice in place, so trying
    // several types in turn is harmless.
    if (dynamic_cast<Sub*>(a_.get()) == nullptr || dynamic_cast<Sub*>(b_.get()) == nullptr) return;
    forward_ = &GainStage::forwardBlock<Sub>;
    inverse_ = &GainStage::inverseBlock<Sub>;
#ifdef VO_HAVE_X86_KERNELS
    if (currentKernelForm() == KernelForm::avx2) {
        forward_ = &GainStage::forwardBlockAvx2<Sub>;
        inverse_ = &GainStage::inverseBlockAvx2<Sub>;
    } else if (currentKernelForm() == KernelForm::sse41) {
        forward_ = &GainStage::forwardBlockSse41<Sub>;
        inverse_ = &GainStage::inverseBlockSse41<Sub>;
    }
#endif
}

// Until fuse succeeds, the pointers hold the Predictor loops, which work with any sub-predictor.
template <bool kStereo, bool kAdaptiveGain, bool kOutputGain, int32_t kFactor>
void GainStage<kStereo, kAdaptiveGain, kOutputGain, kFactor>::transformFast(Frame& samples) {
    (this->*forward_)(samples);
}

template <bool kStereo, bool kAdaptiveGain, bool kOutputGain, int32_t kFactor>
void GainStage<kStereo, kAdaptiveGain, kOutputGain, kFactor>::inverseTransformFast(
    Frame& residuals) {
    (this->*inverse_)(residuals);
}

template class GainStage<true, false, false, 31>;
template class GainStage<false, false, false, 31>;
template class GainStage<true, true, true, 26>;
template class GainStage<false, true, true, 26>;
template class GainStage<true, true, false, 30>;
template class GainStage<false, true, false, 30>;
// Instantiating the class does not instantiate its member templates, so each pairing of stage and
// sub-predictor needs its own line here; a caller of an unlisted one fails to link.
template void GainStage<true, false, false, 31>::fuse<SignPredictor10x10s15>();
template void GainStage<false, false, false, 31>::fuse<SignPredictor10s15>();
template void GainStage<true, true, true, 26>::fuse<BiasSignPredictor256>();
template void GainStage<false, true, true, 26>::fuse<BiasSignPredictor256>();
template void GainStage<true, true, false, 30>::fuse<LongSignPredictor64x64r7>();
template void GainStage<false, true, false, 30>::fuse<LongSignPredictor64r7>();
template void GainStage<true, false, false, 31>::fuse<LastSamplePredictor>();
template void GainStage<false, false, false, 31>::fuse<LastSamplePredictor>();

}  // namespace vo
