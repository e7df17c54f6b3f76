#include "transforms/pair_layer_v2.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/test_files.h"
#include "transforms/test_predictors.h"
#include "transforms/trivial_predictors.h"

namespace vo {
namespace {

using test::ProbePredictor;

// With the gain switch off the layer returns 121/128 of the sub-prediction,
// truncated toward zero.
TEST(PairLayerV2, WithoutGainsReturns121Of128TruncatedTowardZero) {
    const std::pair<int32_t, int32_t> cases[] = {
        {-1, 0},      {-200, -189}, {200, 189},           {1, 0}, {128, 121}, {-128, -121},
        {-129, -121}, {0, 0},       {INT32_MAX, 16777215}};  // 121 * r wraps
    for (const auto& [r, expected] : cases) {
        SCOPED_TRACE(r);
        for (int32_t channels : {1, 2}) {
            PairLayerV2 layer(
                channels, std::make_unique<ProbePredictor>([r = r](size_t) { return r; }),
                std::make_unique<ProbePredictor>([r = r](size_t) { return r; }), 0, 1.0);
            EXPECT_FALSE(layer.gainSwitch());
            EXPECT_EQ(layer.predict(0, 0), expected);
            EXPECT_EQ(layer.predict(12345, 0), expected);
        }
    }
}

// With gains, a two-channel layer built with shift 12 switches to full
// precision at the start of call 16385; a single-channel one never does.
TEST(PairLayerV2, StereoLayerSwitchesPrecisionAtCall16385) {
    auto make = [](int32_t channels) {
        return PairLayerV2(channels, std::make_unique<LastSamplePredictor>(),
                           std::make_unique<LastSamplePredictor>(), 12, 1.0);
    };
    PairLayerV2 stereo = make(2);
    PairLayerV2 mono = make(1);
    EXPECT_TRUE(stereo.gainSwitch());
    EXPECT_EQ(stereo.gains().precisionShift, 11);
    Frame silence(16384, 0);
    stereo.transformFast(silence);
    mono.transformFast(silence);
    EXPECT_EQ(stereo.gains().precisionShift, 11);
    stereo.calcResidual(0);
    mono.calcResidual(0);
    EXPECT_EQ(stereo.gains().precisionShift, 12);
    EXPECT_EQ(stereo.gains().gainA, 4096);
    EXPECT_EQ(stereo.gains().gainMaximum, 4096);
    EXPECT_EQ(mono.gains().precisionShift, 11);
    EXPECT_EQ(mono.gains().gainMaximum, 2048);
}

// Shift 13 keeps full precision from the start (gain 8192 at shift 13 is one);
// the gain then follows the errors.
TEST(PairLayerV2, GainsAdaptToTheErrorsAndTheInverseFollows) {
    auto make = [](int32_t channels) {
        return PairLayerV2(channels, std::make_unique<LastSamplePredictor>(),
                           std::make_unique<LastSamplePredictor>(), 13, 1.0);
    };
    PairLayerV2 layer = make(1);
    Frame frame = {1000, 500, 0};
    layer.transformFast(frame);
    // The second call predicts 1000 * 121 / 128 = 945. The third call's error
    // 500 - 1000 lowers the gain by (500 >> 6) + 1 = 8 to 8184:
    // (500 * 8184) >> 13 = 499, and 499 * 121 / 128 = 471.
    EXPECT_EQ(frame, (Frame{-1000, 945 - 500, 471}));
    EXPECT_EQ(layer.gains().gainA, 8184);
    for (int32_t channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const Frame input = test::tones(30000, 2, 4);
        PairLayerV2 encoder = make(channels);
        PairLayerV2 decoder = make(channels);
        Frame coded = input;
        encoder.transformFast(coded);
        decoder.inverseTransformFast(coded);
        EXPECT_EQ(coded, input);
        EXPECT_LT(encoder.gains().gainA, 8192);
    }
}

}  // namespace
}  // namespace vo
