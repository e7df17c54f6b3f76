#include "transforms/candidate_gain_stages.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "support/test_files.h"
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
