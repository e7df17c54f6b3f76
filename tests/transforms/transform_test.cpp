#include "transforms/transform.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/test_files.h"
#include "transforms/test_predictors.h"

namespace vo {
namespace {

using test::ProbePredictor;
using test::WanderingPredictor;

struct ResidualCase {
    int32_t prediction;
    int16_t sample;
    int16_t residual;
};

// The residual is prediction minus sample reduced modulo 65536, whatever the
// prediction's size, and the inverse gets the sample back.
TEST(Predictor, ResidualIsPredictionMinusSampleModulo65536) {
    const ResidualCase cases[] = {
        {0, 5, -5},          {7, 5, 2},          {40000, -30000, 4464},  // 70000 - 65536
        {0, -32768, -32768},                                             // 32768 wraps
        {-32768, 32767, 1},  {INT32_MAX, 0, -1}, {INT32_MIN, 1, -1},    {65536 * 3 + 10, 10, 0},
    };
    for (const ResidualCase& c : cases) {
        SCOPED_TRACE(c.prediction);
        ProbePredictor encoder([&](size_t) { return c.prediction; });
        ProbePredictor decoder([&](size_t) { return c.prediction; });
        EXPECT_EQ(encoder.calcResidual(c.sample), c.residual);
        EXPECT_EQ(decoder.calcOriginal(c.residual), c.sample);
    }
}

// Each call learns the previous sample first: predict sees the sample the
// previous call coded (0 at first) and side 0, on both sides alike.
TEST(Predictor, PredictSeesThePreviousSampleAndNoSide) {
    ProbePredictor encoder([](size_t i) { return static_cast<int32_t>(i) * 1000; });
    ProbePredictor decoder([](size_t i) { return static_cast<int32_t>(i) * 1000; });
    Frame samples = {300, -7, 32767, -32768};
    const Frame original = samples;
    encoder.transformFast(samples);
    EXPECT_EQ(samples, (Frame{-300, 1007, toInt16(2000 - 32767), toInt16(3000 + 32768)}));
    decoder.inverseTransformFast(samples);
    EXPECT_EQ(samples, original);
    const std::vector<std::pair<int16_t, int16_t>> expected = {
        {0, 0}, {300, 0}, {-7, 0}, {32767, 0}};
    EXPECT_EQ(encoder.calls, expected);
    EXPECT_EQ(decoder.calls, expected);
}

TEST(SampleTransform, EmptyArrayLeavesStateUnchanged) {
    ProbePredictor probe;
    Frame empty;
    probe.transformFast(empty);
    probe.inverseTransformFast(empty);
    EXPECT_TRUE(empty.empty());
    EXPECT_TRUE(probe.calls.empty());
}

// The per-sample state carries across calls: a frame coded or decoded in two
// pieces gives what one call over the whole frame gives.
TEST(SampleTransform, StateCarriesAcrossCalls) {
    const Frame input = test::noise(1001, 7);
    for (size_t split : {size_t{0}, size_t{1}, size_t{500}, size_t{1000}}) {
        SCOPED_TRACE(split);
        WanderingPredictor whole;
        Frame residuals = input;
        whole.transformFast(residuals);

        WanderingPredictor pieces;
        Frame first(input.begin(), input.begin() + static_cast<ptrdiff_t>(split));
        Frame second(input.begin() + static_cast<ptrdiff_t>(split), input.end());
        pieces.transformFast(first);
        pieces.transformFast(second);
        first.insert(first.end(), second.begin(), second.end());
        EXPECT_EQ(first, residuals);

        WanderingPredictor decoder;
        Frame head(residuals.begin(), residuals.begin() + static_cast<ptrdiff_t>(split));
        Frame tail(residuals.begin() + static_cast<ptrdiff_t>(split), residuals.end());
        decoder.inverseTransformFast(head);
        decoder.inverseTransformFast(tail);
        head.insert(head.end(), tail.begin(), tail.end());
        EXPECT_EQ(head, input);
    }
}

// The block operations transform copies of the second arrays in index order
// (the state runs on from one block to the next) and leave the argument and
// everything else in the blocks alone.
TEST(Transform, BlockOperationsWorkOnCopiesOfTheSecondArrays) {
    std::vector<SampleBlock> blocks(3);
    for (size_t i = 0; i < blocks.size(); ++i) {
        blocks[i].first = {1, 2, 3};
        blocks[i].second = test::noise(50 + i, static_cast<uint32_t>(i + 1));
        blocks[i].value0 = static_cast<int32_t>(i);
        blocks[i].value3 = -7;
    }
    const std::vector<SampleBlock> original = blocks;

    WanderingPredictor encoder;
    const std::vector<SampleBlock> coded = encoder.transform(blocks);
    ASSERT_EQ(coded.size(), blocks.size());

    WanderingPredictor reference;
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].second, original[i].second) << "argument changed";
        Frame expected = original[i].second;
        reference.transformFast(expected);
        EXPECT_EQ(coded[i].second, expected) << "block " << i;
        EXPECT_EQ(coded[i].first, original[i].first);
        EXPECT_EQ(coded[i].value0, original[i].value0);
        EXPECT_EQ(coded[i].value3, original[i].value3);
    }

    WanderingPredictor decoder;
    const std::vector<SampleBlock> restored = decoder.inverseTransform(coded);
    for (size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(restored[i].second, original[i].second);
}

}  // namespace
}  // namespace vo
