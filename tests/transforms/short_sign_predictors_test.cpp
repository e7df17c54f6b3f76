#include "transforms/short_sign_predictors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "common/error.h"
#include "transforms/reference_sign_predictors.h"
#include "transforms/sign_test_signals.h"

namespace vo {
namespace {

TEST(SignPredictor10s15, FirstCallPredictsFromTheNewSampleOnly) {
    SignPredictor10s15 p;
    // The sample 1000 appears twice in the history, raw at age 0 and as the difference from zero
    // at age 3. Only weights 0 and 3 contribute, giving 412000 >> 15 = 12.
    EXPECT_EQ(p.predict(1000, 0), (343 * 1000 + 69 * 1000) >> 15);
    // The sign history was still zero, so no weight moved.
    const int32_t initial[10] = {343, 129, -47, 69, 0, 0, 0, 0, 0, 0};
    for (int32_t k = 0; k < 10; ++k) EXPECT_EQ(p.ownWeight(k), initial[k]) << k;
    const int32_t history[4] = {1000, 0, 0, 1000};
    for (int32_t age = 0; age < 4; ++age) EXPECT_EQ(p.ownHistory(age), history[age]) << age;
    EXPECT_EQ(p.ringSum(), 66536);
    // The newest sample's sample sign and the newest difference's sign.
    EXPECT_EQ(p.ownSigns(0), -1);
    EXPECT_EQ(p.ownSigns(3), -1);
}

// Hand-worked runs of fresh predictors: (own sample, other channel's sample)
// in, prediction out.
struct Step {
    // last is the sample that the previous prediction was aimed at, while prediction is aimed at
    // the one after it.
    int16_t last, side;
    int32_t prediction;
};

template <typename P>
void expectRun(P& predictor, const std::vector<Step>& steps) {
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(predictor.predict(steps[i].last, steps[i].side), steps[i].prediction)
            << "call " << i;
    }
}

TEST(ShortSignPredictors, HandWorkedRuns) {
    {
        SCOPED_TRACE("SignPredictor10s15");
        SignPredictor10s15 p;
        // In the second call the error 1988 over divisor 40 gives 49, so the step is -10, and the
        // signs of -1 lift weights 0 and 3 to 353 and 79. The sum 2000 * 353 + 1000 * 129 + 1000 *
        // 79 = 914000 shifts down to 27.
        expectRun(p, {{1000, 0, 12}, {2000, 0, 27}, {3000, 0, 44}, {4000, 0, 64}, {5000, 0, 90}});
    }
    {
        SCOPED_TRACE("SignPredictor4x5s12");
        SignPredictor4x5s12 p;
        // The error 1100 - 115 = 985 gives the step -10 in both filters. The own sum is 355200 and
        // the cross sum 600 * 10 + 100 * 10 = 7000, so the result is 362200 >> 12 = 88.
        expectRun(p, {{1000, 500, 115}, {1100, 600, 88}});
        EXPECT_EQ(p.crossWeight(0), 10);
        EXPECT_EQ(p.crossWeight(1), 10);
        // The sign at age 2 was still zero when the weights moved.
        EXPECT_EQ(p.crossWeight(2), 0);
    }
    {
        SCOPED_TRACE("SignPredictorV2 mono");
        // The real shift is one more than the argument: 472000 >> 15 = 14.
        SignPredictorV2 p(1, 14, 7, 7);
        expectRun(p, {{1000, 0, 14}, {2000, 0, 24}});
    }
    {
        SCOPED_TRACE("SignPredictorV2 stereo");
        SignPredictorV2 p(2, 11, 4, 5);
        // Here the error 985 gives the step -4 straight from its size, without a ring. The total
        // is 348000 + 2800 = 350800, and a shift by 12 gives 85.
        expectRun(p, {{1000, 500, 115}, {1100, 600, 85}});
        EXPECT_EQ(p.crossWeight(0), 4);
    }
}

// An exact prediction still moves the weights, by +1 times each sign.
TEST(SignPredictor10s15, ZeroErrorStepsByPlusOne) {
    SignPredictor10s15 p;
    const int32_t first = p.predict(1000, 0);
    // Feeding the prediction back as the next sample makes the error exactly zero.
    p.predict(static_cast<int16_t>(first), 0);
    EXPECT_EQ(p.ownWeight(0), 343 - 1);  // sign of the sample 1000 is -1
    // Stays put because the sign at age 1 is zero; the first call set signs only at ages 0 and 3.
    EXPECT_EQ(p.ownWeight(1), 129);
    EXPECT_EQ(p.ownWeight(3), 69 - 1);  // sign of the difference 1000 is -1
}

TEST(SignPredictorV2, MonoIgnoresTheOtherChannel) {
    SignPredictorV2 withSide(1, 11, 4, 5);
    SignPredictorV2 without(1, 11, 4, 5);
    const Frame input = test::mixedStereo(4000, 11);
    for (size_t i = 0; i + 1 < input.size(); i += 2) {
        ASSERT_EQ(withSide.predict(input[i], input[i + 1]), without.predict(input[i], 0));
    }
    for (int32_t k = 0; k < 5; ++k) EXPECT_EQ(withSide.crossWeight(k), 0);
    EXPECT_EQ(withSide.crossHistory(0), 0);
}

TEST(SignPredictorV2, RejectsTapCountsBeyondItsWeights) {
    // There are 16 weight slots per filter, so 17 taps would run past them.
    EXPECT_THROW(SignPredictorV2(2, 14, 17, 7), Error);
    EXPECT_THROW(SignPredictorV2(2, 14, 7, -1), Error);
    // The shift used is one larger than the argument, so 31 would mean shifting a 32-bit value by
    // 32, which C++ leaves undefined.
    EXPECT_THROW(SignPredictorV2(2, 31, 7, 7), Error);
    EXPECT_NO_THROW(SignPredictorV2(2, 14, 16, 16));
}

// Every member against the plain model over a long run that crosses many
// history copies, the clamp of the error and full-scale differences.
template <typename P>
void expectMatchesModel(int32_t own, int32_t cross, int32_t raw, int32_t shift) {
    P predictor;
    reference::ShortModel model(own, cross, raw, shift);
    const Frame input = test::mixedStereo(40000, static_cast<uint32_t>(own * 100 + cross));
    for (size_t i = 0; i + 1 < input.size(); i += 2) {
        const int16_t side = cross > 0 ? input[i + 1] : 0;
        ASSERT_EQ(predictor.predict(input[i], side), model.predict(input[i], side))
            << "call " << i / 2;
    }
    // Compares all 16 slots, not just the active taps, so a write beyond the tap count shows up as
    // a changed starting weight.
    for (int32_t k = 0; k < 16; ++k) {
        EXPECT_EQ(predictor.ownWeight(k), model.w1[k]) << k;
        EXPECT_EQ(predictor.crossWeight(k), model.w2[k]) << k;
    }
    // In stereo the error enters the ring twice per call, and the sum confirms that both sides
    // count it alike.
    EXPECT_EQ(predictor.ringSum(), model.ring.sum());
}

TEST(ShortSignPredictors, MatchThePlainModelOverLongRuns) {
    // The arguments are own taps, cross taps, number of raw samples in front of the differences,
    // and output shift.
    expectMatchesModel<SignPredictor10x10s15>(10, 10, 3, 15);
    expectMatchesModel<SignPredictor4x5s12>(4, 5, 1, 12);
    expectMatchesModel<SignPredictor4x4s8>(4, 4, 1, 8);
    expectMatchesModel<SignPredictor10s15>(10, 0, 3, 15);
    expectMatchesModel<SignPredictor4s12>(4, 0, 1, 12);
    expectMatchesModel<SignPredictor4s8>(4, 0, 1, 8);
}

// The older member against its plain model, for the factory's parameter sets
// and the extremes of the tap counts, mono and stereo.
TEST(SignPredictorV2, MatchesThePlainModelOverLongRuns) {
    // The set with six channels must behave like mono, because the cross filter runs for exactly
    // two. Other sets leave one filter without taps.
    const struct {
        int32_t channels, shift, own, cross;
    } sets[] = {{2, 14, 7, 7},  {1, 14, 7, 7}, {2, 11, 4, 5}, {1, 11, 4, 5},
                {2, 3, 16, 16}, {2, 12, 0, 1}, {2, 20, 1, 0}, {6, 11, 4, 5}};
    for (const auto& set : sets) {
        SCOPED_TRACE(testing::Message() << set.channels << " channels, shift " << set.shift
                                        << ", taps " << set.own << "/" << set.cross);
        SignPredictorV2 predictor(set.channels, set.shift, set.own, set.cross);
        reference::ShortModelV2 model(set.channels, set.shift, set.own, set.cross);
        const Frame input =
            test::mixedStereo(40000, static_cast<uint32_t>(set.own * 17 + set.cross));
        for (size_t i = 0; i + 1 < input.size(); i += 2) {
            // The side sample is passed even when it should be ignored, so a predictor that used
            // it outside stereo would differ here.
            ASSERT_EQ(predictor.predict(input[i], input[i + 1]),
                      model.predict(input[i], input[i + 1]))
                << "call " << i / 2;
        }
        for (int32_t k = 0; k < set.own; ++k) EXPECT_EQ(predictor.ownWeight(k), model.w1[k]) << k;
        for (int32_t k = 0; k < set.cross; ++k) {
            EXPECT_EQ(predictor.crossWeight(k), set.channels == 2 ? model.w2[k] : 0) << k;
        }
    }
}

// The four-lane sign computation gives the tables' entries for every sample
// value and every difference of two samples, with either sample table.
TEST(ShortSignPredictors, LaneSignsMatchTheSignTables) {
    for (bool mirrored : {false, true}) {
        for (int32_t d = -65535; d <= 65535; ++d) {
            const int32_t v = d / 2;  // every 16-bit sample value, twice
            const ShortLanes signs = short_sign::newEntrySigns(ShortLanes{v, d, -v, -d}, mirrored);
            const int32_t sampleEntry = mirrored ? mirroredSampleSign(v) : sampleSign(v);
            const int32_t negatedEntry = mirrored ? mirroredSampleSign(-v) : sampleSign(-v);
            ASSERT_EQ(signs[0], sampleEntry) << v << " mirrored " << mirrored;
            ASSERT_EQ(signs[1], differenceSign(d)) << d;
            ASSERT_EQ(signs[2], negatedEntry) << -v << " mirrored " << mirrored;
            ASSERT_EQ(signs[3], differenceSign(-d)) << -d;
        }
    }
}

}  // namespace
}  // namespace vo
