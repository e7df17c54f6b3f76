/*
 * Pins single rules of the long-window predictors with short hand-worked runs, then compares whole
 * runs of 30000 stereo pairs with the plain models, prediction by prediction and finally weight by
 * weight. A call adapts to the sample just revealed and then predicts the next one. State
 * therefore carries from call to call, and the order of the samples matters. The very first call
 * has no earlier prediction to learn from, so several tests spend one call before they check
 * anything.
 */
#include "transforms/long_sign_predictors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "transforms/reference_sign_predictors.h"
#include "transforms/sign_test_signals.h"

namespace vo {
namespace {

TEST(LongSignPredictor64r9, HandWorkedRun) {
    LongSignPredictor64r9 p;
    const int16_t samples[] = {0, 1000, 2000, 3000, 4000, 5000};
    const int32_t predictions[] = {0, 0, 9, 40, 104, 234};
    // The third call shows the path: the error 2000 over divisor 64 gives 31, so the step is 6.
    // The sign -12 left by the sample 1000 raises weight 63 by 72, and 2000 * 72 >> 5 is 4500.
    // Rounding with 256 and shifting by 9 gives 9.
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(p.predict(samples[i], 0), predictions[i]) << i;
    EXPECT_EQ(p.ownWeight(63), 392);
    EXPECT_EQ(p.ownWeight(62), 296);
    const int16_t signs[] = {-20, -16, -16, -8};
    for (int32_t age = 0; age < 4; ++age) EXPECT_EQ(p.ownSign(age), signs[age]) << age;
}

TEST(LongSignPredictor64r9, FirstCallOnlyPredicts) {
    LongSignPredictor64r9 p;
    EXPECT_EQ(p.predict(5000, 0), 0);
    // The sample 5000 is dropped: without a prediction to compare it with, neither the history nor
    // the ring takes it.
    EXPECT_EQ(p.ownSample(0), 0);
    EXPECT_EQ(p.ringSum(), 65536);
    EXPECT_EQ(p.predict(1000, 0), 0);
    EXPECT_EQ(p.ringSum(), 65536 + 1000);  // the second call's error is last - 0
    EXPECT_EQ(p.ownSample(0), 1000);
}

// The divisor follows the ring only on calls whose count is a multiple of 8.
TEST(LongSignPredictor64r9, DivisorIsRecomputedEveryEighthCall) {
    LongSignPredictor64r9 p;
    std::vector<int32_t> divisors;
    for (int32_t call = 0; call < 17; ++call) {
        // The divisor is (ring sum >> 11) + 32, which starts at 32 + 32 = 64. It moves by one per
        // 2048 in the sum, so large alternating samples change it visibly.
        p.predict(static_cast<int16_t>(call % 2 ? 30000 : -30000), 0);
        divisors.push_back(p.divisor());
    }
    for (int32_t call = 0; call < 8; ++call) EXPECT_EQ(divisors[call], 64) << call;
    // The call with index 8 is the first with a nonzero count divisible by 8. Its own error is
    // already in the ring when the divisor is taken.
    EXPECT_NE(divisors[8], 64);
    for (int32_t call = 9; call < 16; ++call) EXPECT_EQ(divisors[call], divisors[8]) << call;
    EXPECT_NE(divisors[16], divisors[8]);
}

// A stored sign keeps its size for three samples, halves at ages 3 and 8, and
// at age 24 only when it is still larger than 1 in size.
TEST(LongSignPredictors, SignsFadeWithAge) {
    struct Case {
        int16_t sample;
        int16_t atAge[5];  // ages 0, 3, 8, 24, 63
    };
    // The halving is an arithmetic shift, which rounds down: the sample 1000 stores -12, then -6
    // and -3, and -3 >> 1 is -2 at age 24. A stored -1 or 1 is left alone there, so it does not
    // fade to zero.
    const Case cases[] = {
        {20000, {-24, -12, -6, -3, -3}}, {-20000, {24, 12, 6, 3, 3}},   {100, {-4, -2, -1, -1, -1}},
        {-100, {4, 2, 1, 1, 1}},         {1000, {-12, -6, -3, -2, -2}},
    };
    const int32_t ages[] = {0, 3, 8, 24, 63};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        LongSignPredictor64x64r7 p;
        // Uses up the call that only predicts; otherwise the sample under test would not be
        // stored.
        p.predict(0, 0);
        p.predict(c.sample, c.sample);
        for (int32_t i = 1, age = 0; age < 5; ++age) {
            // The counter i runs on across the checked ages, so each zero sample ages the stored
            // sign by exactly one.
            for (; i <= ages[age]; ++i) p.predict(0, 0);
            EXPECT_EQ(p.ownSign(ages[age]), c.atAge[age]) << "age " << ages[age];
            EXPECT_EQ(p.crossSign(ages[age]), c.atAge[age]) << "age " << ages[age];
        }
    }
}

TEST(BiasSignPredictor256, OldestTapCarriesTheMeanError) {
    BiasSignPredictor256 p;
    p.predict(0, 0);
    p.predict(100, 0);
    // The second call's error of 100 brings the ring sum to 65636, and a shift by 8 gives a mean
    // of 256. It replaces the sample at the oldest age, and its sign is -1 because the mean is not
    // zero.
    EXPECT_EQ(p.ownSample(255), (65536 + 100) >> 8);
    EXPECT_EQ(p.ownSign(255), -1);
    EXPECT_EQ(p.ownSample(0), 100);
}

TEST(DecimatedSignPredictor320, PhaseAdvancesOncePerAdaptingCall) {
    DecimatedSignPredictor320 p;
    p.predict(7, 0);  // only predicts
    EXPECT_EQ(p.samples().phase(), 0);
    for (int32_t call = 1; call <= 4; ++call) {
        p.predict(static_cast<int16_t>(call * 10), 0);
        EXPECT_EQ(p.samples().phase(), call % 4);
        EXPECT_EQ(p.signs().phase(), call % 4);
    }
    // Every history has advanced once; the current one holds the whole block.
    EXPECT_EQ(p.samples().at(0), 10 + 20 + 30 + 40);
    // History 1 opened its block one call later than history 0, so it lacks the 10.
    EXPECT_EQ(p.samples().at(1, 0), 20 + 30 + 40);
    // Four samples between 1 and 400 contribute -4 each.
    EXPECT_EQ(p.signs().at(0), -16);
}

// Every member against the plain model (literal order of the steps, unbounded
// histories, dividing steps) over a long run with full-scale material.
template <typename P>
void expectMatchesModel(reference::LongModel model) {
    P predictor;
    const Frame input =
        test::mixedStereo(30000, static_cast<uint32_t>(model.taps + model.outShift));
    for (size_t i = 0; i + 1 < input.size(); i += 2) {
        const int16_t side = model.stereo ? input[i + 1] : 0;
        // Stops at the first mismatch, because a wrong prediction becomes a wrong error in the
        // next call and spoils everything after it.
        ASSERT_EQ(predictor.predict(input[i], side), model.predict(input[i], side))
            << "call " << i / 2;
    }
    // weightAt numbers the own weights first and the cross weights after them, so the expected
    // list is joined in that order.
    std::vector<int16_t> weights = model.wx;
    if (model.stereo) weights.insert(weights.end(), model.wy.begin(), model.wy.end());
    // Must hold before the loop, which indexes the expected list by the predictor's own count.
    ASSERT_EQ(predictor.weightCount(), static_cast<int32_t>(weights.size()));
    for (int32_t i = 0; i < predictor.weightCount(); ++i) {
        EXPECT_EQ(predictor.weightAt(i), weights[static_cast<size_t>(i)]) << i;
    }
}

TEST(LongSignPredictors, MatchThePlainModelOverLongRuns) {
    // The fields are taps, stereo, cross shift, output shift and bias. This is the one set that
    // halves the cross sum before adding it.
    expectMatchesModel<LongSignPredictor64x64r10>({64, true, 1, 10, false});
    expectMatchesModel<LongSignPredictor64x64r7>({64, true, 0, 7, false});
    expectMatchesModel<LongSignPredictor64r9>({64, false, 0, 9, false});
    expectMatchesModel<LongSignPredictor64r7>({64, false, 0, 7, false});
    expectMatchesModel<BiasSignPredictor256>({256, false, 0, 8, true});
}

TEST(DecimatedSignPredictor320, MatchesThePlainModelOverALongRun) {
    DecimatedSignPredictor320 predictor;
    reference::DecimatedModel model;
    const Frame input = test::mixedStereo(30000, 320);
    for (size_t i = 0; i < input.size(); i += 2) {
        ASSERT_EQ(predictor.predict(input[i], 0), model.predict(input[i])) << "call " << i / 2;
    }
    for (int32_t i = 0; i < DecimatedSignPredictor320::taps; ++i) {
        ASSERT_EQ(predictor.weight(i), model.w[static_cast<size_t>(i)]) << i;
    }
}

}  // namespace
}  // namespace vo
