// The candidate-gain wrappers: prediction stages that own a pair of
// sub-predictors and scale each sub-prediction by one of K candidate gains
// (j/4 for the quarter stages, j/8 for the eighth stages, j = 0 .. K-1). Per
// channel a table of decaying costs records how far each candidate would have
// been from the true samples; each prediction takes the cheapest candidate in
// a window of three or four around a centre index. Stereo routing is that of
// the gain wrappers (gain_stages.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "transforms/candidate_costs.h"
#include "transforms/transform.h"

namespace vo {

template <bool kStereo, int32_t kCandidates>
class CandidateGainStage : public Predictor {
  public:
    static_assert(kCandidates == 4 || kCandidates == 8, "quarters or eighths");
    using CostTable = std::array<int64_t, kCandidates>;

    // Takes over both sub-predictors.
    CandidateGainStage(std::unique_ptr<Predictor> a, std::unique_ptr<Predictor> b);

    int32_t predict(int16_t lastSample, int16_t side) final;
    // Stereo: the frame's head says which channels get no side input.
    void beginFrame(FrameHead& head, bool encoding) final;
    int16_t calcResidual(int16_t x) final;
    int16_t calcOriginal(int16_t r) final;
    void transformFast(Frame& samples) final;
    void inverseTransformFast(Frame& residuals) final;

    // State, for tests.
    int32_t gainIndexA() const { return indexA_; }
    int32_t gainIndexB() const { return indexB_; }
    CostTable costsA() const { return unpadded(costA_); }
    CostTable costsB() const { return unpadded(costB_); }
    Predictor* subPredictorA() const { return a_.get(); }
    Predictor* subPredictorB() const { return b_.get(); }

    // From now on the block loops (transformFast, inverseTransformFast) take
    // both sub-predictors as Sub, a final class, whose predict is then called
    // directly and inlined: nothing between two samples goes through a
    // virtual call or a kernel pointer. With the AVX2 or the SSE4.1 kernel
    // form current, a copy of the loops built for that instruction set runs.
    // Changes nothing unless both sub-predictors are a Sub. Instantiated for
    // every sub-predictor of the stage lists.
    template <class Sub>
    void fuse();

  private:
    using Block = void (CandidateGainStage::*)(Frame&);
    // A cost table with one entry of INT64_MAX on either side, so that the
    // search window never needs clipping: the padding never wins.
    using PaddedCosts = std::array<int64_t, kCandidates + 2>;

    static CostTable unpadded(const PaddedCosts& padded);
    int32_t step(int16_t lastSample);
    void updateCosts(PaddedCosts& costs, int16_t lastSample) const;
    // step and the block loops with the sub-predictors' type and the form of
    // the cost update fixed at compile time (Predictor: any sub-predictor).
    template <class Sub, bool kAvx2>
    int32_t stepAs(int16_t lastSample);
    template <class Sub, bool kAvx2>
    void updateCostsAs(PaddedCosts& costs, int16_t lastSample) const;
    template <class Sub, bool kAvx2>
    void forwardLoop(Frame& samples);
    template <class Sub, bool kAvx2>
    void inverseLoop(Frame& residuals);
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
    uint32_t n_ = 0;  // calls so far (stereo only), modulo 2^32
    int32_t previousOutput_ = 0;
    int32_t previousSub_ = 0;  // what the sub-predictor returned last time
    int32_t indexA_ = kCandidates / 2;
    int32_t indexB_ = kCandidates / 2;
    int16_t newestA_ = 0;
    int16_t newestB_ = 0;
    // Per channel (first, second): all ones, or 0 while it gets no side.
    int16_t sideMask_[2] = {-1, -1};
    PaddedCosts costA_;
    PaddedCosts costB_;
    // The vector form of the cost update, or null for the inline scalar form.
    const CostKernels* vectorCosts_;
    Block forward_ = &CandidateGainStage::forwardBlock<Predictor>;
    Block inverse_ = &CandidateGainStage::inverseBlock<Predictor>;
};

// Reference forms of the cost bookkeeping, written straight from the rules;
// the stages use equivalent faster forms and the tests compare the two.
namespace reference {

// Decays every cost by 255/256 and adds |64 x - j t| with t the previous
// sub-prediction (lowest bit cleared) shifted left by shift.
template <size_t K>
void updateCosts(std::array<int64_t, K>& costs, int16_t x, int32_t previousSub, int32_t shift) {
    const int32_t big = shlWrap(x, 6);
    const int32_t t = shlWrap(previousSub & ~1, shift);
    int32_t d = big;
    for (size_t j = 0; j < K; ++j) {
        const int32_t magnitude = d < 0 ? negWrap(d) : d;  // taken in 32 bits, then widened
        costs[j] = ((costs[j] * 255) >> 8) + magnitude;
        d = subWrap(d, t);
    }
}

// The cheapest index from max(centre - 1, 0) to min(centre + 2, K) - 1; ties
// go to the lowest index.
template <size_t K>
int32_t cheapest(const std::array<int64_t, K>& costs, int32_t centre) {
    const int32_t first = centre - 1 > 0 ? centre - 1 : 0;
    const int32_t end = centre + 2 < static_cast<int32_t>(K) ? centre + 2 : static_cast<int32_t>(K);
    int32_t best = first;
    for (int32_t i = first + 1; i < end; ++i) {
        if (costs[static_cast<size_t>(i)] < costs[static_cast<size_t>(best)]) best = i;
    }
    return best;
}

}  // namespace reference

// The search of reference::cheapest over a padded table (cost of index i at
// padded[i + 1], INT64_MAX at both ends), without branches.
inline int32_t cheapestPadded(const int64_t* padded, int32_t centre) {
    const int64_t* window = padded + centre;  // the costs of centre - 1 .. centre + 1
    int32_t best = centre - 1;
    int64_t bestCost = window[0];
    const bool second = window[1] < bestCost;
    best = second ? centre : best;
    bestCost = second ? window[1] : bestCost;
    return window[2] < bestCost ? centre + 1 : best;
}

extern template class CandidateGainStage<true, 4>;
extern template class CandidateGainStage<false, 4>;
extern template class CandidateGainStage<true, 8>;
extern template class CandidateGainStage<false, 8>;

class StereoQuarterGainStage final : public CandidateGainStage<true, 4> {
  public:
    using CandidateGainStage::CandidateGainStage;
};

class MonoQuarterGainStage final : public CandidateGainStage<false, 4> {
  public:
    using CandidateGainStage::CandidateGainStage;
};

class StereoEighthGainStage final : public CandidateGainStage<true, 8> {
  public:
    using CandidateGainStage::CandidateGainStage;
};

class MonoEighthGainStage final : public CandidateGainStage<false, 8> {
  public:
    using CandidateGainStage::CandidateGainStage;
};

}  // namespace vo
