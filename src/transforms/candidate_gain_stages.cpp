// The candidate-gain wrappers' per-sample rules. The cost arithmetic (64-bit
// decay, 32-bit distances) and the tie rule are part of the file format.
#include "transforms/candidate_gain_stages.h"

#include <algorithm>
#include <type_traits>

#include "transforms/candidate_costs_avx2.h"
#include "transforms/kernels.h"
#include "transforms/long_sign_predictors.h"
#include "transforms/short_sign_predictors.h"

namespace vo {

namespace {

// Quarters: candidates j/4, distances scaled by 16 = 64/4; eighths: j/8, by 8.
template <int32_t K>
constexpr int32_t distanceShift = K == 4 ? 4 : 3;
// The right shift that turns index * sub into sub scaled by index / K: two bits for quarters,
// three for eighths.
template <int32_t K>
constexpr int32_t finalShift = K == 4 ? 2 : 3;

// K, K-1, ..., 1 between the two paddings.
template <size_t K>
inline std::array<int64_t, K + 2> initialCosts() {
    std::array<int64_t, K + 2> costs{};
    costs[0] = INT64_MAX;
    // Before any sample has been seen the larger gains are the cheaper ones. With K = 4 the first
    // stereo search, centred on index 2, compares 3, 2 and 1 and picks index 3.
    for (size_t j = 0; j < K; ++j) costs[j + 1] = static_cast<int64_t>(K - j);
    costs[K + 1] = INT64_MAX;
    return costs;
}

}  // namespace

// Takes ownership of both sub-predictors. Both must be non-null even for mono, because stepAs
// dereferences the two pointers on each call. The kernel table is looked up once here and kept for
// the life of the stage.
template <bool kStereo, int32_t kCandidates>
CandidateGainStage<kStereo, kCandidates>::CandidateGainStage(std::unique_ptr<Predictor> a,
                                                             std::unique_ptr<Predictor> b)
    : a_(std::move(a)),
      b_(std::move(b)),
      costA_(initialCosts<kCandidates>()),
      costB_(initialCosts<kCandidates>()),
      vectorCosts_(vectorCostKernels()) {}

template <bool kStereo, int32_t kCandidates>
typename CandidateGainStage<kStereo, kCandidates>::CostTable
CandidateGainStage<kStereo, kCandidates>::unpadded(const PaddedCosts& padded) {
    CostTable costs;
    std::copy(padded.begin() + 1, padded.end() - 1, costs.begin());
    return costs;
}

// The inline scalar form is reference::updateCosts itself, on the entries
// between the paddings.
template <bool kStereo, int32_t kCandidates>
template <class Sub, bool kAvx2>
[[gnu::always_inline]] inline void CandidateGainStage<kStereo, kCandidates>::updateCostsAs(
    PaddedCosts& costs, int16_t lastSample) const {
    // Both sides of the distance are scaled by 64 so that the fractional gains stay integers. With
    // K = 4, a sample of 10 and a previous sub-prediction of 13, big is 640 and t is 12 * 16 =
    // 192, so the distances are 640, 448, 256 and 64. Starting costs 4, 3, 2, 1 decay to 3, 2, 1,
    // 0 and become 643, 450, 257, 64, which makes gain 3/4 the cheapest.
    constexpr int32_t u = distanceShift<kCandidates>;
    const int32_t big = shlWrap(lastSample, 6);
    const int32_t t = shlWrap(previousSub_ & ~1, u);
#ifdef VO_HAVE_X86_KERNELS
    if constexpr (kAvx2) {
        // The + 1 skips the front padding. The paddings must stay at INT64_MAX and so never take
        // part in the decay.
        if constexpr (kCandidates == 4) {
            costUpdate4Avx2(costs.data() + 1, big, t);
        } else {
            costUpdate8Avx2(costs.data() + 1, big, t);
        }
        return;
    }
#endif
    if (vectorCosts_ != nullptr) {
        const CostUpdate update = kCandidates == 4 ? vectorCosts_->update4 : vectorCosts_->update8;
        update(costs.data() + 1, big, t);
        return;
    }
    // d starts at candidate 0 and drops by t per candidate, which gives 64 x - j t without a
    // multiplication.
    int32_t d = big;
    for (size_t j = 1; j <= kCandidates; ++j) {
        const int32_t magnitude = d < 0 ? negWrap(d) : d;
        costs[j] = ((costs[j] * 255) >> 8) + magnitude;
        d = subWrap(d, t);
    }
}

template <bool kStereo, int32_t kCandidates>
inline void CandidateGainStage<kStereo, kCandidates>::updateCosts(PaddedCosts& costs,
                                                                  int16_t lastSample) const {
    updateCostsAs<Predictor, false>(costs, lastSample);
}

template <bool kStereo, int32_t kCandidates>
template <class Sub, bool kAvx2>
[[gnu::always_inline]] inline int32_t CandidateGainStage<kStereo, kCandidates>::stepAs(
    int16_t lastSample) {
    // With Sub final, these calls are direct.
    Sub& a = static_cast<Sub&>(*a_);
    // The casts are unchecked. They hold because Sub is either Predictor itself or a type that
    // fuse has confirmed for both objects.
    Sub& b = static_cast<Sub&>(*b_);
    int32_t index;
    int32_t sub;
    if constexpr (kStereo) {
        // Only the parity matters, so wrapping at 2^32 is harmless. The count runs on across
        // blocks and frames, so each sample must pass through here exactly once or the two
        // channels swap roles.
        ++n_;
        if ((n_ & 1) == 0) {
            // Predicting the second channel: the first channel's sample arrived.
            updateCostsAs<Sub, kAvx2>(costB_, lastSample);
            // The B state (newestB_, costB_, b_) belongs to the first channel and the A state to
            // the second. The arriving sample therefore updates B while the prediction comes from
            // A.
            newestB_ = lastSample;
            sub = a.predict(newestA_, static_cast<int16_t>(lastSample & sideMask_[1]));
            // The window is centred on the index the other channel chose one call earlier, not on
            // this channel's own last index.
            indexA_ = cheapestPadded(costA_.data(), indexB_);
            index = indexA_;
        } else {
            updateCostsAs<Sub, kAvx2>(costA_, lastSample);
            newestA_ = lastSample;
            sub = b.predict(newestB_, static_cast<int16_t>(lastSample & sideMask_[0]));
            indexB_ = cheapestPadded(costB_.data(), indexA_);
            index = indexB_;
        }
    } else {
        updateCostsAs<Sub, kAvx2>(costA_, lastSample);
        // Mono has no side input and never calls b.
        sub = a.predict(lastSample, 0);
        indexA_ = cheapestPadded(costA_.data(), indexA_);
        index = indexA_;
    }
    // Stored only after the cost update, which needs the sub-prediction made for the sample that
    // has just arrived.
    previousSub_ = sub;
    // The shift rounds down, not toward zero: with quarters, index 3 and sub 13 give 39 >> 2 = 9,
    // while sub -13 gives -10.
    previousOutput_ = mulWrap(index, sub) >> finalShift<kCandidates>;
    return previousOutput_;
}

template <bool kStereo, int32_t kCandidates>
inline int32_t CandidateGainStage<kStereo, kCandidates>::step(int16_t lastSample) {
    return stepAs<Predictor, false>(lastSample);
}

template <bool kStereo, int32_t kCandidates>
void CandidateGainStage<kStereo, kCandidates>::beginFrame(FrameHead& head, bool /*encoding*/) {
    // Only the masks change at a frame start; costs, indices and the call count carry over. A mask
    // of 0 turns the side sample into 0 in stepAs.
    for (int c = 0; c < 2; ++c) sideMask_[c] = head.noSide(c) ? 0 : -1;
}

template <bool kStereo, int32_t kCandidates>
int32_t CandidateGainStage<kStereo, kCandidates>::predict(int16_t lastSample, int16_t /*side*/) {
    // The side argument is ignored because the stereo stage remembers the other channel's newest
    // sample itself.
    return step(lastSample);
}

template <bool kStereo, int32_t kCandidates>
int16_t CandidateGainStage<kStereo, kCandidates>::calcResidual(int16_t x) {
    // The residual is prediction minus sample, so calcOriginal undoes it with the same
    // subtraction: p = 9 and x = 10 give -1, and 9 - (-1) = 10. Both directions feed the true
    // sample to the next step, which keeps their states identical.
    const int32_t p = step(last);
    last = x;
    return toInt16(subWrap(p, x));
}

template <bool kStereo, int32_t kCandidates>
int16_t CandidateGainStage<kStereo, kCandidates>::calcOriginal(int16_t r) {
    const int32_t p = step(last);
    last = toInt16(subWrap(p, r));
    return last;
}

template <bool kStereo, int32_t kCandidates>
template <class Sub, bool kAvx2>
[[gnu::always_inline]] inline void CandidateGainStage<kStereo, kCandidates>::forwardLoop(
    Frame& samples) {
    int16_t previous = last;
    for (int16_t& s : samples) {
        // The sample is read before its slot is overwritten with the residual, since the next
        // prediction needs the sample.
        const int16_t x = s;
        s = toInt16(subWrap(stepAs<Sub, kAvx2>(previous), x));
        previous = x;
    }
    // Written back so that the next block, or a single-sample call, continues from here.
    last = previous;
}

template <bool kStereo, int32_t kCandidates>
template <class Sub, bool kAvx2>
[[gnu::always_inline]] inline void CandidateGainStage<kStereo, kCandidates>::inverseLoop(
    Frame& residuals) {
    int16_t previous = last;
    for (int16_t& r : residuals) {
        // The restored sample, not the residual, drives the next step, as in forwardLoop.
        previous = toInt16(subWrap(stepAs<Sub, kAvx2>(previous), r));
        r = previous;
    }
    last = previous;
}

template <bool kStereo, int32_t kCandidates>
template <class Sub>
void CandidateGainStage<kStereo, kCandidates>::forwardBlock(Frame& samples) {
    forwardLoop<Sub, false>(samples);
}

template <bool kStereo, int32_t kCandidates>
template <class Sub>
void CandidateGainStage<kStereo, kCandidates>::inverseBlock(Frame& residuals) {
    inverseLoop<Sub, false>(residuals);
}

#ifdef VO_HAVE_X86_KERNELS
template <bool kStereo, int32_t kCandidates>
template <class Sub>
void CandidateGainStage<kStereo, kCandidates>::forwardBlockAvx2(Frame& samples) {
    forwardLoop<Sub, true>(samples);
}

template <bool kStereo, int32_t kCandidates>
template <class Sub>
void CandidateGainStage<kStereo, kCandidates>::inverseBlockAvx2(Frame& residuals) {
    inverseLoop<Sub, true>(residuals);
}

template <bool kStereo, int32_t kCandidates>
template <class Sub>
void CandidateGainStage<kStereo, kCandidates>::forwardBlockSse41(Frame& samples) {
    // The body matches forwardBlock; the difference is the instruction set given in the
    // declaration, for which the inlined sub-predictors are built.
    forwardLoop<Sub, false>(samples);
}

template <bool kStereo, int32_t kCandidates>
template <class Sub>
void CandidateGainStage<kStereo, kCandidates>::inverseBlockSse41(Frame& residuals) {
    inverseLoop<Sub, false>(residuals);
}
#endif

template <bool kStereo, int32_t kCandidates>
template <class Sub>
void CandidateGainStage<kStereo, kCandidates>::fuse() {
    static_assert(std::is_final_v<Sub>, "the direct calls need a final class");
    // On a mismatch or a null pointer the stage keeps its current loops, initially the generic
    // ones that call predict virtually.
    if (dynamic_cast<Sub*>(a_.get()) == nullptr || dynamic_cast<Sub*>(b_.get()) == nullptr) return;
    forward_ = &CandidateGainStage::forwardBlock<Sub>;
    inverse_ = &CandidateGainStage::inverseBlock<Sub>;
#ifdef VO_HAVE_X86_KERNELS
    // The kernel form is read at this moment; a later change of form does not alter the loops
    // already chosen.
    if (currentKernelForm() == KernelForm::avx2) {
        forward_ = &CandidateGainStage::forwardBlockAvx2<Sub>;
        inverse_ = &CandidateGainStage::inverseBlockAvx2<Sub>;
    } else if (currentKernelForm() == KernelForm::sse41) {
        forward_ = &CandidateGainStage::forwardBlockSse41<Sub>;
        inverse_ = &CandidateGainStage::inverseBlockSse41<Sub>;
    }
#endif
}

template <bool kStereo, int32_t kCandidates>
void CandidateGainStage<kStereo, kCandidates>::transformFast(Frame& samples) {
    (this->*forward_)(samples);
}

template <bool kStereo, int32_t kCandidates>
void CandidateGainStage<kStereo, kCandidates>::inverseTransformFast(Frame& residuals) {
    (this->*inverse_)(residuals);
}

template class CandidateGainStage<true, 4>;
template class CandidateGainStage<false, 4>;
template class CandidateGainStage<true, 8>;
template class CandidateGainStage<false, 8>;
// Instantiating the class does not instantiate its member templates. Since fuse is defined only
// here, each pairing of stage and sub-predictor used elsewhere needs its own line, or the program
// does not link.
template void CandidateGainStage<true, 4>::fuse<SignPredictor4x5s12>();
template void CandidateGainStage<false, 4>::fuse<SignPredictor4s12>();
template void CandidateGainStage<true, 8>::fuse<SignPredictor4x4s8>();
template void CandidateGainStage<false, 8>::fuse<SignPredictor4s8>();
template void CandidateGainStage<true, 4>::fuse<LongSignPredictor64x64r10>();
template void CandidateGainStage<false, 4>::fuse<LongSignPredictor64r9>();
template void CandidateGainStage<true, 8>::fuse<DecimatedSignPredictor320>();
template void CandidateGainStage<false, 8>::fuse<DecimatedSignPredictor320>();

}  // namespace vo
