/*
 * Checks that a transform cascade runs its stages in order and undoes them in reverse, and which
 * timers and checksums it leaves in the diagnostics. Stub stages with a shared log make the order
 * visible; a short list of real, adapting stages then codes and decodes several frames. The tests
 * often build a new cascade for each call over the same raw stage pointers, so adaptive state
 * lives in the stages, and encoder and decoder need separate sets that see the frames in the same
 * order.
 */
#include "transforms/transform_cascade.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "diagnostics/diagnostics.h"
#include "support/test_files.h"
#include "transforms/gain_stages.h"
#include "transforms/test_predictors.h"
#include "transforms/trivial_predictors.h"
#include "transforms/xy_convertor.h"

namespace vo {
namespace {

// Appends its tag to every sample on the way forward and subtracts it on the
// way back, and logs the order it runs in.
class TaggingStage final : public BlockTransform {
  public:
    // The log is shared by several stages and not owned, so it must outlive them.
    TaggingStage(int16_t tag, std::string* log) : tag_(tag), log_(log) {}
    void transformFast(Frame& samples) override {
        *log_ += "+" + std::to_string(tag_);
        // Multiplying before adding makes the order matter: tags 1 then 2 turn s into 9s + 5,
        // while 2 then 1 would give 9s + 7. An inverse run in the wrong order therefore fails to
        // restore the samples.
        for (int16_t& s : samples) s = toInt16(s * 3 + tag_);
    }
    void inverseTransformFast(Frame& residuals) override {
        *log_ += "-" + std::to_string(tag_);
        // For example, 5 with tag 1 becomes 16; back again, 15 * 43691 = 655365 = 10 * 65536 + 5,
        // which wraps to 5.
        for (int16_t& r : residuals)
            r = toInt16(mulWrap(r - tag_, 43691));  // 3 * 43691 = 1 mod 2^16
    }

  private:
    int16_t tag_;
    std::string* log_;
};

// A stage that only has the block interface.
class BlockOnlyStage final : public Transform {
  public:
    void transformBlock(SampleBlock& block) override {
        // Wrapping keeps this reversible at the limits: 32767 becomes -31769, and subtracting 1000
        // wraps back to 32767.
        for (int16_t& s : block.second) s = toInt16(s + 1000);
    }
    void inverseTransformBlock(SampleBlock& block) override {
        for (int16_t& s : block.second) s = toInt16(s - 1000);
    }
};

class TransformCascadeTest : public testing::Test {
  protected:
    // The test framework builds a new fixture for each test, so timers from one test cannot appear
    // in the next.
    Diagnostics diagnostics;
};

TEST_F(TransformCascadeTest, EmptyListChangesNothingButStillTimesTheForwardPass) {
    TransformCascade cascade(2, {}, false, &diagnostics);
    Frame frame = {1, 2, 3, 4};
    cascade.transformFast(frame);
    cascade.inverseTransformFast(frame);
    EXPECT_EQ(frame, (Frame{1, 2, 3, 4}));
    const auto timers = diagnostics.timerTotals();
    EXPECT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers.count("entiretransforms"), 1u);
}

// Forward runs the stages in list order, inverse in reverse order; the timers
// are named after the stage positions and only the forward pass is timed as a
// whole.
TEST_F(TransformCascadeTest, RunsForwardInOrderAndInverseInReverse) {
    std::string log;
    TaggingStage first(1, &log);
    TaggingStage second(2, &log);
    BlockOnlyStage third;
    const std::vector<Transform*> stages = {&first, &second, &third};
    const Frame input = test::noise(101, 5);
    Frame frame = input;
    // Starting with the inverse shows that each direction undoes the other on arbitrary input, not
    // just that decoding undoes encoding.
    TransformCascade(1, stages, false, &diagnostics).inverseTransformFast(frame);
    TransformCascade(1, stages, false, &diagnostics).transformFast(frame);
    EXPECT_EQ(frame, input);
    TransformCascade(1, stages, false, &diagnostics).transformFast(frame);
    TransformCascade(1, stages, false, &diagnostics).inverseTransformFast(frame);
    EXPECT_EQ(frame, input);
    // Four passes of two entries each; the third stage writes no log, so only its timer, stage2,
    // shows up below.
    EXPECT_EQ(log, "-2-1+1+2+1+2-2-1");

    std::vector<std::string> names;
    for (const auto& [name, total] : diagnostics.timerTotals()) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"entiretransforms", "stage0", "stage1", "stage2"}));
}

// The returned pointers are borrowed from owner, which must outlive their use. Calling this again
// with the same owner destroys the earlier stages.
std::vector<Transform*> smallList(std::vector<std::unique_ptr<Transform>>& owner) {
    owner.clear();
    owner.push_back(std::make_unique<XYConvertor>(2));
    owner.push_back(std::make_unique<StereoStage31>(
        std::make_unique<LastSamplePredictor>(), std::make_unique<LastSamplePredictor>(), 0, 1.0));
    owner.push_back(
        std::make_unique<StereoGainStage26>(std::make_unique<test::WanderingPredictor>(),
                                            std::make_unique<test::WanderingPredictor>(), 12, 1.0));
    std::vector<Transform*> stages;
    for (auto& stage : owner) stages.push_back(stage.get());
    return stages;
}

// With -debug the encoder's checksum after each forward stage equals the
// decoder's before the same stage's inverse; without it nothing is recorded.
TEST_F(TransformCascadeTest, DebugChecksumsAgreeBetweenEncoderAndDecoder) {
    const Frame input = test::tones(3000, 2, 8);
    for (bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        Diagnostics encoding;
        Diagnostics decoding;
        // Both sides start from identical, unused stages. A shared set would enter decoding with
        // the state left by encoding.
        std::vector<std::unique_ptr<Transform>> encoderStages;
        std::vector<std::unique_ptr<Transform>> decoderStages;
        const std::vector<Transform*> encoder = smallList(encoderStages);
        const std::vector<Transform*> decoder = smallList(decoderStages);

        std::vector<Frame> coded;
        for (int f = 0; f < 3; ++f) {
            Frame frame = input;
            // A null diagnostics pointer is how the run without -debug is expressed.
            TransformCascade(2, encoder, false, debug ? &encoding : nullptr).transformFast(frame);
            coded.push_back(frame);
        }
        const auto encoderStatistics = encoding.statistics();

        // Frames are decoded in the order they were coded, because the stages' state runs on from
        // frame to frame.
        for (Frame& frame : coded) {
            TransformCascade(2, decoder, false, debug ? &decoding : nullptr)
                .inverseTransformFast(frame);
            EXPECT_EQ(frame, input);
        }
        const auto decoderStatistics = decoding.statistics();

        EXPECT_EQ(encoderStatistics, decoderStatistics);
        // Three entries for three stages, although three frames were coded: entries are kept per
        // layer, not per frame. The size check also matters without debug, where two empty results
        // would compare equal anyway.
        EXPECT_EQ(encoderStatistics.size(), debug ? 3u : 0u);
        if (debug) {
            EXPECT_EQ(encoderStatistics.count("Layer 0 budget-crc"), 1u);
            EXPECT_EQ(encoderStatistics.count("Layer 2 budget-crc"), 1u);
        }
    }
}

}  // namespace
}  // namespace vo
