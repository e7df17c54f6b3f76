// The candidate-gain wrappers' per-sample rules. The cost arithmetic (64-bit
// decay, 32-bit distances) and the tie rule are part of the file format.
#include "transforms/candidate_gain_stages.h"

namespace vo {

namespace {

// Quarters: candidates j/4, distances scaled by 16 = 64/4; eighths: j/8, by 8.
template <int32_t K>
constexpr int32_t distanceShift = K == 4 ? 4 : 3;
// Divides index * sub by the number of candidates: with K = 4, index 3 and sub 100 the output is
// 300 >> 2 = 75.
template <int32_t K>
constexpr int32_t finalShift = K == 4 ? 2 : 3;

template <size_t K>
inline std::array<int64_t, K> initialCosts() {
    std::array<int64_t, K> costs{};
    // Falling costs, 4, 3, 2, 1 for K = 4, favour the higher gains until real distances arrive:
    // the first search around centre 2 picks index 3.
    for (size_t j = 0; j < K; ++j) costs[j] = static_cast<int64_t>(K - j);
    return costs;
}

}  // namespace

template <bool kStereo, int32_t kCandidates>
CandidateGainStage<kStereo, kCandidates>::CandidateGainStage(std::unique_ptr<Predictor> a,
                                                             std::unique_ptr<Predictor> b)
    : a_(std::move(a)),
      b_(std::move(b)),
      costA_(initialCosts<kCandidates>()),
      costB_(initialCosts<kCandidates>()) {}

// Makes the prediction for the next sample from the true value of the one before. It advances the
// cost tables, indices and sub-predictors, so it must run exactly once per sample, in the same
// order when coding and decoding.
template <bool kStereo, int32_t kCandidates>
inline int32_t CandidateGainStage<kStereo, kCandidates>::step(int16_t lastSample) {
    constexpr int32_t u = distanceShift<kCandidates>;
    int32_t index;
    int32_t sub;
    if constexpr (kStereo) {
        // Counted before the test, so the first call sees 1 and b_ predicts the first sample, a_
        // the second, and so on in turn.
        ++n_;
        if ((n_ & 1) == 0) {
            // Predicting the second channel: the first channel's sample arrived.
            reference::updateCosts(costB_, lastSample, previousSub_, u);
            newestB_ = lastSample;
            sub = a_->predict(newestA_, lastSample);
            // The search runs over this channel's costs but is centred on the index the other
            // channel chose last.
            indexA_ = reference::cheapest(costA_, indexB_);
            index = indexA_;
        } else {
            reference::updateCosts(costA_, lastSample, previousSub_, u);
            newestA_ = lastSample;
            sub = b_->predict(newestB_, lastSample);
            indexB_ = reference::cheapest(costB_, indexA_);
            index = indexB_;
        }
    } else {
        // previousSub_ still holds the sub-prediction made for lastSample, so the scoring must
        // come before it is replaced below.
        reference::updateCosts(costA_, lastSample, previousSub_, u);
        sub = a_->predict(lastSample, 0);
        indexA_ = reference::cheapest(costA_, indexA_);
        index = indexA_;
    }
    previousSub_ = sub;
    previousOutput_ = mulWrap(index, sub) >> finalShift<kCandidates>;
    return previousOutput_;
}

template <bool kStereo, int32_t kCandidates>
int32_t CandidateGainStage<kStereo, kCandidates>::predict(int16_t lastSample, int16_t /*side*/) {
    return step(lastSample);
}

// The residual is prediction minus sample, so calcOriginal subtracts again: p = 100 and x = 97
// give 3, and 100 - 3 gives back 97.
template <bool kStereo, int32_t kCandidates>
int16_t CandidateGainStage<kStereo, kCandidates>::calcResidual(int16_t x) {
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
void CandidateGainStage<kStereo, kCandidates>::transformFast(Frame& samples) {
    int16_t previous = last;
    for (int16_t& s : samples) {
        // Kept before s is overwritten, because the next step needs the sample and not its
        // residual.
        const int16_t x = s;
        s = toInt16(subWrap(step(previous), x));
        previous = x;
    }
    last = previous;
}

template <bool kStereo, int32_t kCandidates>
void CandidateGainStage<kStereo, kCandidates>::inverseTransformFast(Frame& residuals) {
    int16_t previous = last;
    for (int16_t& r : residuals) {
        previous = toInt16(subWrap(step(previous), r));
        r = previous;
    }
    // Written back so that a following frame or single-sample call continues from here.
    last = previous;
}

// The member templates are defined in this file, so another combination needs its own line here
// and in the header.
template class CandidateGainStage<true, 4>;
template class CandidateGainStage<false, 4>;
template class CandidateGainStage<true, 8>;
template class CandidateGainStage<false, 8>;

}  // namespace vo
