// The gain wrappers: prediction stages that own a pair of sub-predictors, route
// each sample of a stereo stream to the sub-predictor of its channel, and scale
// the sub-prediction by an adaptive fixed-point gain per channel and a fixed
// factor below one (31/32, 30/32 or 26/32). The 26/32 stages also apply an
// adaptive output gain of 1/256 .. 256/256 to the whole stage prediction.
//
// Routing: the wrapper counts its calls; an odd call predicts a sample of the
// first channel with sub-predictor B, an even call a sample of the second
// channel with sub-predictor A. Each sub-predictor sees its own channel's
// newest sample as `last` and the other channel's as `side`.
#pragma once

#include <cstdint>
#include <memory>

#include "transforms/kernels.h"
#include "transforms/transform.h"

namespace vo {

// Gains of a wrapper and their precision, shared with PairLayerV2.
struct AdaptiveGains {
    int32_t gainA;
    int32_t gainB;
    int32_t precisionShift;
    int32_t gainMaximum;

    // Gains start at 2^shift. For shifts 9 .. 12 the wrappers start at half
    // precision (shift - 1, gains halved) until switchPrecision.
    // REQUIRES: 0 <= shift <= 30.
    explicit AdaptiveGains(int32_t shift);

    // Back to full precision: shift + 1 and the gains doubled, if the shift is
    // one of the reduced ones (9 .. 12).
    void switchPrecision();
};

// Moves a gain towards the one that would have made the previous output match:
// up when the error has the sign of the output, down otherwise, by
// (|error| >> 6) + 1, kept within 1 .. maximum. No change when either is 0.
// The signs of real audio errors are unpredictable, so this is written
// without branches; reference::adaptGain is the plain form.
// REQUIRES: 1 <= gain <= maximum <= 2^30.
inline int32_t adaptedGain(int32_t gain, int32_t maximum, int32_t previousOutput, int32_t error) {
    const uint32_t sign = static_cast<uint32_t>(error >> 31);
    const uint32_t magnitude = (static_cast<uint32_t>(error) ^ sign) - sign;
    const int32_t step = static_cast<int32_t>(magnitude >> 6) + 1;  // at most 2^25 + 1
    const int32_t up = gain + step < maximum ? gain + step : maximum;
    const int32_t down = gain - step > 1 ? gain - step : 1;
    const int32_t opposite = (previousOutput ^ error) >> 31;  // all ones when the signs differ
    const int32_t moved = (up & ~opposite) | (down & opposite);
    const int32_t keep = -static_cast<int32_t>((previousOutput == 0) | (error == 0));
    return (moved & ~keep) | (gain & keep);
}

// The output gain of the 26/32 stages, in 256ths: one step towards the
// remaining difference's sign, within 1 .. 256, no change when the prediction
// or the difference is 0. Branch-free like adaptedGain.
inline int32_t adaptedOutputGain(int32_t gain, int32_t prediction, int32_t difference) {
    const int32_t direction = ((prediction ^ difference) >> 31) | 1;  // +1 or -1
    const int32_t moves = -static_cast<int32_t>((prediction != 0) & (difference != 0));
    const int32_t moved = gain + (direction & moves);
    return moved < 1 ? 1 : (moved > 256 ? 256 : moved);
}

// The routing state of a two-channel wrapper: its call count (modulo 2^32,
// which keeps the parity) and the newest sample of each channel.
struct ChannelRouting {
    uint32_t calls = 0;
    int16_t newestA = 0;
    int16_t newestB = 0;
    // Per channel (first, second): all ones, or 0 while the frame's head
    // says it gets no side input.
    int16_t sideMask[2] = {-1, -1};

    void beginFrame(const FrameHead& head) {
        for (int c = 0; c < 2; ++c) sideMask[c] = head.noSide(c) ? 0 : -1;
    }
};

// One call of a two-channel wrapper, from the newest sample of the whole
// stream: counts the call, adapts the gain that produced the previous output
// (when Adapt) with that output's error, records the sample as its channel's
// newest and asks the other channel's sub-predictor, an odd call B and an even
// call A. Returns the sub-prediction, scaled by its channel's gain when Adapt.
template <bool Adapt, class Sub = Predictor>
[[gnu::always_inline]] inline int32_t routeStereo(ChannelRouting& route, Sub& a, Sub& b,
                                                  AdaptiveGains& gains, int32_t previousOutput,
                                                  int16_t lastSample) {
    [[maybe_unused]] const int32_t error = subWrap(lastSample, previousOutput);
    ++route.calls;
    if ((route.calls & 1) == 0) {
        // Second channel: the sample that just arrived is the first channel's.
        if constexpr (Adapt) {
            gains.gainB = adaptedGain(gains.gainB, gains.gainMaximum, previousOutput, error);
        }
        route.newestB = lastSample;
        const int32_t r =
            a.predict(route.newestA, static_cast<int16_t>(lastSample & route.sideMask[1]));
        return Adapt ? mulWrap(r, gains.gainA) >> gains.precisionShift : r;
    }
    if constexpr (Adapt) {
        gains.gainA = adaptedGain(gains.gainA, gains.gainMaximum, previousOutput, error);
    }
    route.newestA = lastSample;
    const int32_t r =
        b.predict(route.newestB, static_cast<int16_t>(lastSample & route.sideMask[0]));
    return Adapt ? mulWrap(r, gains.gainB) >> gains.precisionShift : r;
}

// The same for one channel: every call goes to A with gain A.
template <bool Adapt, class Sub = Predictor>
[[gnu::always_inline]] inline int32_t routeMono(Sub& a, AdaptiveGains& gains,
                                                int32_t previousOutput, int16_t lastSample) {
    if constexpr (Adapt) {
        gains.gainA = adaptedGain(gains.gainA, gains.gainMaximum, previousOutput,
                                  subWrap(lastSample, previousOutput));
    }
    const int32_t r = a.predict(lastSample, 0);
    return Adapt ? mulWrap(r, gains.gainA) >> gains.precisionShift : r;
}

// The same rules written plainly, for the tests.
namespace reference {

inline void adaptGain(int32_t& gain, int32_t maximum, int32_t previousOutput, int32_t error) {
    if (previousOutput == 0 || error == 0) return;
    const uint32_t magnitude =
        error < 0 ? 0u - static_cast<uint32_t>(error) : static_cast<uint32_t>(error);
    const int32_t step = static_cast<int32_t>(magnitude >> 6) + 1;
    if ((previousOutput ^ error) >= 0) {
        gain = gain + step < maximum ? gain + step : maximum;
    } else {
        gain = gain - step > 1 ? gain - step : 1;
    }
}

inline void adaptOutputGain(int32_t& gain, int32_t prediction, int32_t difference) {
    if (prediction == 0 || difference == 0) return;
    if ((prediction ^ difference) >= 0) {
        if (gain < 256) ++gain;
    } else {
        if (gain > 1) --gain;
    }
}

}  // namespace reference

// The six gain wrappers share one implementation, fixed at compile time by
// the channel routing, whether the per-channel gains adapt, whether the
// output gain is applied, and the fixed factor (in 32nds).
template <bool kStereo, bool kAdaptiveGain, bool kOutputGain, int32_t kFactor>
class GainStage : public Predictor {
  public:
    // Takes over both sub-predictors. The weight is accepted and not used.
    GainStage(std::unique_ptr<Predictor> a, std::unique_ptr<Predictor> b, int32_t shift,
              double weight);

    int32_t predict(int16_t lastSample, int16_t side) final;
    // Stereo: the frame's head says which channels get no side input.
    void beginFrame(FrameHead& head, bool /*encoding*/) final {
        if constexpr (kStereo) routing_.beginFrame(head);
    }
    int16_t calcResidual(int16_t x) final;
    int16_t calcOriginal(int16_t r) final;
    void transformFast(Frame& samples) final;
    void inverseTransformFast(Frame& residuals) final;

    // State, for tests.
    const AdaptiveGains& gains() const { return gains_; }
    int32_t outputGain() const { return outputGain_; }
    int32_t stagePrediction() const { return stagePrediction_; }
    uint32_t callCount() const { return routing_.calls; }
    Predictor* subPredictorA() const { return a_.get(); }
    Predictor* subPredictorB() const { return b_.get(); }

    // From now on the block loops (transformFast, inverseTransformFast) take
    // both sub-predictors as Sub, a final class, whose predict is then called
    // directly and inlined: nothing between two samples goes through a
    // virtual call. With the AVX2 or the SSE4.1 kernel form current, a copy
    // of the loops built for that instruction set runs. Changes nothing
    // unless both sub-predictors are a Sub. Instantiated for every
    // sub-predictor of the stage lists.
    template <class Sub>
    void fuse();

  private:
    using Block = void (GainStage::*)(Frame&);
    // The per-sample rules with the sub-predictors' type fixed at compile
    // time (Predictor: any sub-predictor).
    template <class Sub>
    int32_t step(int16_t lastSample);
    template <class Sub>
    int16_t residualOf(int16_t x);
    template <class Sub>
    int16_t originalOf(int16_t r);
    template <class Sub>
    [[gnu::flatten]] void forwardBlock(Frame& samples);
    template <class Sub>
    [[gnu::flatten]] void inverseBlock(Frame& residuals);
#ifdef VO_HAVE_X86_KERNELS
    template <class Sub>
    [[gnu::flatten, gnu::target("avx2")]] void forwardBlockAvx2(Frame& samples);
    template <class Sub>
    [[gnu::flatten, gnu::target("avx2")]] void inverseBlockAvx2(Frame& residuals);
    template <class Sub>
    [[gnu::flatten, gnu::target("sse4.1")]] void forwardBlockSse41(Frame& samples);
    template <class Sub>
    [[gnu::flatten, gnu::target("sse4.1")]] void inverseBlockSse41(Frame& residuals);
#endif

    std::unique_ptr<Predictor> a_;
    std::unique_ptr<Predictor> b_;
    // Calls are counted by the stereo wrappers only; modulo 2^32 the precision
    // switch test repeats after 2^32 calls.
    ChannelRouting routing_;
    int32_t previousOutput_ = 0;  // before the fixed factor
    AdaptiveGains gains_;
    int32_t ownLast_ = 0;  // low 16 bits: the stage's own newest sample
    int32_t stagePrediction_ = 0;
    int32_t outputGain_ = 256;  // in 256ths
    Block forward_ = &GainStage::forwardBlock<Predictor>;
    Block inverse_ = &GainStage::inverseBlock<Predictor>;
};

extern template class GainStage<true, false, false, 31>;
extern template class GainStage<false, false, false, 31>;
extern template class GainStage<true, true, true, 26>;
extern template class GainStage<false, true, true, 26>;
extern template class GainStage<true, true, false, 30>;
extern template class GainStage<false, true, false, 30>;

class StereoStage31 final : public GainStage<true, false, false, 31> {
  public:
    using GainStage::GainStage;
};

class MonoStage31 final : public GainStage<false, false, false, 31> {
  public:
    using GainStage::GainStage;
};

class StereoGainStage26 final : public GainStage<true, true, true, 26> {
  public:
    using GainStage::GainStage;
};

class MonoGainStage26 final : public GainStage<false, true, true, 26> {
  public:
    using GainStage::GainStage;
};

class StereoGainStage30 final : public GainStage<true, true, false, 30> {
  public:
    using GainStage::GainStage;
};

class MonoGainStage30 final : public GainStage<false, true, false, 30> {
  public:
    using GainStage::GainStage;
};

}  // namespace vo
