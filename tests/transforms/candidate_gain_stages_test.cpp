#include "transforms/candidate_gain_stages.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "support/test_files.h"
#include "transforms/kernels.h"
#include "transforms/test_predictors.h"
#include "transforms/trivial_predictors.h"

namespace vo {
namespace {

using test::ProbePredictor;

template <typename Stage>
Stage withLastSample() {
    return Stage(std::make_unique<LastSamplePredictor>(), std::make_unique<LastSamplePredictor>());
}

// At the second sample the costs of indices 2 and 3 are equal and the lower
// index wins: 2/4 of 100 instead of 3/4.
TEST(CandidateGainStage, EqualCostsChooseTheLowestIndex) {
    auto stage = withLastSample<MonoQuarterGainStage>();
    Frame frame = {100, 200, 300, 400, 500, 600};
    stage.transformFast(frame);
    EXPECT_EQ(frame, (Frame{-100, -150, -150, -175, -200, -225}));
    auto decoder = withLastSample<MonoQuarterGainStage>();
    decoder.inverseTransformFast(frame);
    EXPECT_EQ(frame, (Frame{100, 200, 300, 400, 500, 600}));
}

// A fresh stereo stage centres its first search on the other channel's index
// 2 and, with the initial costs 4, 3, 2, 1, takes index 3.
TEST(CandidateGainStage, FirstStereoCallTakesThreeQuarters) {
    StereoQuarterGainStage stage(std::make_unique<ProbePredictor>(),
                                 std::make_unique<ProbePredictor>([](size_t) { return 400; }));
    EXPECT_EQ(stage.predict(0, 0), 300);
    EXPECT_EQ(stage.gainIndexB(), 3);
    EXPECT_EQ(stage.gainIndexA(), 2);
    EXPECT_EQ(stage.costsB(), (std::array<int64_t, 4>{4, 3, 2, 1}));
    EXPECT_EQ(stage.costsA(), (std::array<int64_t, 4>{3, 2, 1, 0}));  // decayed, distance 0
}

TEST(CandidateGainStage, CostsDecayAndAddTheDistanceOfEachCandidate) {
    std::array<int64_t, 4> costs = {3, 2, 1, 0};
    reference::updateCosts(costs, 100, 0, 4);
    EXPECT_EQ(costs, (std::array<int64_t, 4>{6402, 6401, 6400, 6400}));
    // t = (101 & ~1) << 4 = 1600: distances 12800, 11200, 9600, 8000.
    reference::updateCosts(costs, 200, 101, 4);
    EXPECT_EQ(costs,
              (std::array<int64_t, 4>{6376 + 12800, 6375 + 11200, 6375 + 9600, 6375 + 8000}));

    // The distance is formed and made positive in 32 bits, then widened:
    // 64 x - j t wraps, and |INT32_MIN| stays negative.
    std::array<int64_t, 8> wide{};
    reference::updateCosts(wide, 0, 1 << 27, 3);  // t = 2^30
    EXPECT_EQ(wide, (std::array<int64_t, 8>{0, 1 << 30, INT32_MIN, 1 << 30, 0, 1 << 30, INT32_MIN,
                                            1 << 30}));
}

TEST(CandidateGainStage, SearchesAroundTheCentreAndBreaksTiesLow) {
    struct Case {
        std::array<int64_t, 8> costs;
        int32_t centre;
        int32_t expected;
    };
    const Case cases[] = {
        {{5, 5, 5, 5, 5, 5, 5, 5}, 4, 3},
        {{0, 9, 9, 9, 9, 9, 9, 0}, 4, 3},  // only 3 .. 5 are searched
        {{9, 9, 9, 9, 9, 1, 9, 9}, 4, 5},
        {{9, 1, 9, 9, 9, 9, 9, 9}, 0, 1},  // window 0 .. 1 at the low end
        {{1, 9, 9, 9, 9, 9, 9, 9}, 0, 0},
        {{9, 9, 9, 9, 9, 9, 2, 2}, 7, 6},  // window 6 .. 7 at the high end
        {{9, 9, 9, 9, 9, 9, 3, 2}, 7, 7},
        {{9, 9, -4, -5, 9, 9, 9, 9}, 3, 3},  // negative costs compare as numbers
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reference::cheapest(c.costs, c.centre), c.expected) << c.centre;
    }
}

// Sub-predictions of every size, including the ones whose scaled distances
// wrap in 32 bits or reach INT32_MIN (2^27 scaled by 8 and doubled).
int32_t wideScript(size_t i) {
    static const int32_t extremes[] = {1 << 27, -(1 << 27), 1 << 26, INT32_MAX, INT32_MIN,
                                       0,       1,          -1,      3 << 25,   -(5 << 24)};
    const uint32_t h = static_cast<uint32_t>(i) * 2654435761u;
    if (h % 5 == 0) return extremes[(h >> 8) % 10];
    return static_cast<int32_t>(h) >> (h % 20 + 8);
}

std::vector<int64_t> randomCosts(uint32_t& x, size_t n) {
    std::vector<int64_t> costs(n);
    for (int64_t& c : costs) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // A product, not a shift: shifting a negative value is undefined.
        c = static_cast<int64_t>(static_cast<int32_t>(x)) * (int64_t{1} << (x % 12));
    }
    return costs;
}

// The padded search finds what the plain search finds.
TEST(CandidateGainStage, PaddedSearchMatchesThePlainSearch) {
    uint32_t x = 99;
    for (int round = 0; round < 20000; ++round) {
        std::array<int64_t, 8> costs;
        const std::vector<int64_t> values = randomCosts(x, 8);
        for (size_t j = 0; j < 8; ++j) costs[j] = values[j] % 3 == 0 ? 0 : values[j];
        std::array<int64_t, 10> padded;
        padded[0] = INT64_MAX;
        std::copy(costs.begin(), costs.end(), padded.begin() + 1);
        padded[9] = INT64_MAX;
        std::array<int64_t, 4> quarter;
        std::copy(costs.begin(), costs.begin() + 4, quarter.begin());
        std::array<int64_t, 6> paddedQuarter = {INT64_MAX, costs[0], costs[1],
                                                costs[2],  costs[3], INT64_MAX};
        for (int32_t centre = 0; centre < 8; ++centre) {
            ASSERT_EQ(cheapestPadded(padded.data(), centre), reference::cheapest(costs, centre));
            if (centre < 4) {
                ASSERT_EQ(cheapestPadded(paddedQuarter.data(), centre),
                          reference::cheapest(quarter, centre));
            }
        }
    }
}

#ifdef VO_HAVE_X86_KERNELS
// The AVX2 cost update computes what the plain update computes, wrapped
// distances, |INT32_MIN| and negative costs included.
TEST(CandidateGainStage, VectorCostUpdateMatchesThePlainUpdate) {
    if (!kernelFormSupported(KernelForm::avx2)) GTEST_SKIP() << "no AVX2 here";
    uint32_t x = 5;
    for (int round = 0; round < 20000; ++round) {
        const std::vector<int64_t> values = randomCosts(x, 8);
        std::array<int64_t, 8> expected8;
        std::copy(values.begin(), values.end(), expected8.begin());
        std::array<int64_t, 4> expected4;
        std::copy(values.begin(), values.begin() + 4, expected4.begin());
        std::array<int64_t, 8> actual8 = expected8;
        std::array<int64_t, 4> actual4 = expected4;
        const int16_t sample = static_cast<int16_t>(x >> 7);
        const int32_t sub = wideScript(static_cast<size_t>(round));
        reference::updateCosts(expected8, sample, sub, 3);
        reference::updateCosts(expected4, sample, sub, 4);
        avx2CostKernels.update8(actual8.data(), shlWrap(sample, 6), shlWrap(sub & ~1, 3));
        avx2CostKernels.update4(actual4.data(), shlWrap(sample, 6), shlWrap(sub & ~1, 4));
        ASSERT_EQ(actual8, expected8) << sample << " " << sub;
        ASSERT_EQ(actual4, expected4) << sample << " " << sub;
    }
}
#endif

// Residuals, chosen indices and final costs of a stage whose cost update
// was picked under the given kernel form.
template <typename Stage>
std::vector<int64_t> traceUnder(KernelForm form, const Frame& input) {
    const KernelForm original = currentKernelForm();
    EXPECT_TRUE(setKernelForm(form));
    Stage stage(std::make_unique<ProbePredictor>(wideScript),
                std::make_unique<ProbePredictor>(wideScript));
    setKernelForm(original);
    std::vector<int64_t> trace;
    for (int16_t s : input) {
        trace.push_back(stage.calcResidual(s));
        trace.push_back(stage.gainIndexA());
        trace.push_back(stage.gainIndexB());
    }
    for (int64_t c : stage.costsA()) trace.push_back(c);
    for (int64_t c : stage.costsB()) trace.push_back(c);
    return trace;
}

// A stage picks its cost update with the filter kernels; every form gives
// the same predictions and costs, however wide the sub-predictions.
TEST(CandidateGainStage, EveryKernelFormGivesTheSameResults) {
    Frame input = test::noise(20000, 17);
    for (size_t i = 0; i < input.size(); i += 3) input[i] = 0;
    for (KernelForm form : {KernelForm::sse2, KernelForm::sse41, KernelForm::avx2}) {
        if (!kernelFormSupported(form)) continue;
        SCOPED_TRACE(kernelFormName(form));
        EXPECT_EQ(traceUnder<StereoEighthGainStage>(form, input),
                  traceUnder<StereoEighthGainStage>(KernelForm::scalar, input));
        EXPECT_EQ(traceUnder<MonoQuarterGainStage>(form, input),
                  traceUnder<MonoQuarterGainStage>(KernelForm::scalar, input));
    }
}

// Every stage's inverse follows its forward pass on material that moves the
// candidates around, including full-scale steps.
TEST(CandidateGainStage, RoundTripsAndMovesBetweenCandidates) {
    Frame input = test::tones(40000, 2, 9);
    for (size_t i = 20000; i < 24000; ++i) input[i] = (i / 50) % 2 ? 32767 : -32768;
    auto check = [&](auto encoder, auto decoder) {
        Frame coded = input;
        std::set<int32_t> used;
        for (int16_t& s : coded) {
            s = encoder.calcResidual(s);
            used.insert(encoder.gainIndexA());
        }
        decoder.inverseTransformFast(coded);
        EXPECT_EQ(coded, input);
        EXPECT_GE(used.size(), 2u);
    };
    check(withLastSample<MonoQuarterGainStage>(), withLastSample<MonoQuarterGainStage>());
    check(withLastSample<StereoQuarterGainStage>(), withLastSample<StereoQuarterGainStage>());
    check(withLastSample<MonoEighthGainStage>(), withLastSample<MonoEighthGainStage>());
    check(withLastSample<StereoEighthGainStage>(), withLastSample<StereoEighthGainStage>());
}

}  // namespace
}  // namespace vo
