/*
 * Drives the channel wrappers and their gain rules with small scripted sub-predictors, so that
 * each expected value can be worked out by hand. Probe predictors record the newest sample and
 * side sample of each call, which shows how a wrapper routes interleaved channels and how a frame
 * head cuts off the side input. Other tests read the gains between calls to follow the precision
 * switch, the adaptation steps and their limits. Round trips need an encoder and a decoder built
 * alike and fed in the same order, since both adapt from the samples they have seen.
 */
#include "transforms/gain_stages.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "support/test_files.h"
#include "transforms/candidate_gain_stages.h"
#include "transforms/pair_layer_v2.h"
#include "transforms/test_predictors.h"
#include "transforms/trivial_predictors.h"

namespace vo {
namespace {

using test::ProbePredictor;

// Fits the wrappers whose constructor takes a shift; the candidate-gain stages have none and are
// built elsewhere. Each sub-predictor is an object of its own because the wrapper takes ownership
// of both.
template <typename Stage>
std::unique_ptr<Stage> withLastSample(int32_t shift) {
    return std::make_unique<Stage>(std::make_unique<LastSamplePredictor>(),
                                   std::make_unique<LastSamplePredictor>(), shift, 1.0);
}

TEST(TrivialPredictors, PredictTheNewestSampleOrItsDampedValue) {
    LastSamplePredictor plain;
    DampedLastSamplePredictor damped;
    // The damped value is (31 * last) >> 5, which rounds towards minus infinity: 3100 >> 5 gives
    // 96 but -3100 >> 5 gives -97. For the same reason 1 becomes 0 while -1 stays -1.
    const std::pair<int16_t, int32_t> cases[] = {
        {0, 0}, {100, 96}, {-100, -97}, {32767, 31743}, {-32768, -31744}, {1, 0}, {-1, -1}};
    for (const auto& [last, dampedValue] : cases) {
        // The side value 123 must have no influence on either predictor.
        EXPECT_EQ(plain.predict(last, 123), last);
        EXPECT_EQ(damped.predict(last, 123), dampedValue) << last;
    }
}

// Each prediction is 31/32 of the newest sample of the same channel.
TEST(GainStage, Stage31PredictsFromTheSameChannel) {
    auto stereo = withLastSample<StereoStage31>(0);
    Frame frame = {10, 20, 12, 22};
    std::vector<int32_t> predictions;
    for (int16_t& s : frame) {
        s = stereo->calcResidual(s);
        // Read after calcResidual, since that call computes the prediction for the sample it
        // codes.
        predictions.push_back(stereo->stagePrediction());
    }
    // Each channel starts from a history of 0. After that 10 gives 310 >> 5 = 9 and 20 gives 620
    // >> 5 = 19.
    EXPECT_EQ(predictions, (std::vector<int32_t>{0, 0, 9, 19}));
    // A residual is the prediction minus the sample, so the third is 9 - 12 = -3 and the fourth 19
    // - 22 = -3.
    EXPECT_EQ(frame, (Frame{-10, -20, -3, -3}));
    auto decoder = withLastSample<StereoStage31>(0);
    decoder->inverseTransformFast(frame);
    EXPECT_EQ(frame, (Frame{10, 20, 12, 22}));

    auto mono = withLastSample<MonoStage31>(0);
    frame = {10, 20, 12, 22};
    mono->transformFast(frame);
    // In mono the previous sample is the neighbour in the frame: 10 predicts 9 for the 20, 20
    // predicts 19 for the 12, and 12 predicts 372 >> 5 = 11 for the 22.
    EXPECT_EQ(frame, (Frame{-10, 9 - 20, 19 - 12, 11 - 22}));
}

using WrapperFactory = std::function<std::unique_ptr<Predictor>(std::unique_ptr<Predictor>,
                                                                std::unique_ptr<Predictor>)>;

// Every two-channel wrapper; PairLayerV2 last (the older format has no frame
// heads).
std::vector<std::pair<const char*, WrapperFactory>> stereoWrappers() {
    // The factories hide the differing constructor arguments, so a test can build each wrapper
    // from just its two sub-predictors. Callers drop the last entry by position, so new wrappers
    // belong before PairLayerV2.
    return {
        {"StereoStage31",
         [](auto a, auto b) {
             return std::make_unique<StereoStage31>(std::move(a), std::move(b), 0, 1.0);
         }},
        {"StereoGainStage26",
         [](auto a, auto b) {
             return std::make_unique<StereoGainStage26>(std::move(a), std::move(b), 12, 1.0);
         }},
        {"StereoGainStage30",
         [](auto a, auto b) {
             return std::make_unique<StereoGainStage30>(std::move(a), std::move(b), 11, 1.0);
         }},
        {"StereoQuarterGainStage",
         [](auto a, auto b) {
             return std::make_unique<StereoQuarterGainStage>(std::move(a), std::move(b));
         }},
        {"StereoEighthGainStage",
         [](auto a, auto b) {
             return std::make_unique<StereoEighthGainStage>(std::move(a), std::move(b));
         }},
        {"PairLayerV2",
         [](auto a, auto b) {
             return std::make_unique<PairLayerV2>(2, std::move(a), std::move(b), 12, 1.0);
         }},
    };
}

// A stereo wrapper hands each sub-predictor its own channel's newest sample and
// the other channel's newest sample; B serves the first channel, A the second.
TEST(ChannelWrappers, RouteEachChannelToItsSubPredictor) {
    const Frame input = {11, -21, 12, -22, 13, -23};  // L0 R0 L1 R1 L2 R2
    for (const auto& [name, make] : stereoWrappers()) {
        SCOPED_TRACE(name);
        // The two scripts run in opposite directions, far from the input values. A wrapper that
        // passed on predictions or residuals in place of samples would show up in the recorded
        // calls.
        auto a = std::make_unique<ProbePredictor>([](size_t i) { return 1000 * int32_t(i); });
        auto b = std::make_unique<ProbePredictor>([](size_t i) { return -1000 * int32_t(i); });
        // The raw pointers are taken before the move and stay valid while the wrapper lives, since
        // it owns the probes.
        ProbePredictor* probeA = a.get();
        ProbePredictor* probeB = b.get();
        auto wrapper = make(std::move(a), std::move(b));
        Frame frame = input;
        wrapper->transformFast(frame);
        using Calls = std::vector<std::pair<int16_t, int16_t>>;
        // B runs before the first channel's new sample is known, so it sees the previous pair: for
        // L1 that is L0 = 11 and R0 = -21.
        EXPECT_EQ(probeB->calls, (Calls{{0, 0}, {11, -21}, {12, -22}}));
        // A runs after the first channel's sample of the same pair, so its side value is one step
        // newer than B's: for R0 it already sees L0 = 11, with no own sample yet.
        EXPECT_EQ(probeA->calls, (Calls{{0, 11}, {-21, 12}, {-22, 13}}));
    }
}

// A frame head that takes a channel's side input away gives that channel's
// sub-predictor side 0 for the whole frame, and only for that frame.
TEST(ChannelWrappers, TheFrameHeadTakesAChannelsSideAway) {
    using Calls = std::vector<std::pair<int16_t, int16_t>>;
    // The difference flag and the first silence flag both act on B alone, and the second silence
    // flag on A alone. Setting both of B's flags has the same effect as setting one.
    struct Case {
        bool difference, silentFirst, silentSecond;
        Calls b, a;  // the calls of the frame with the head
    };
    const Case cases[] = {
        {false, false, false, {{12, -22}, {14, -24}}, {{-22, 14}, {-24, 15}}},
        {true, false, false, {{12, 0}, {14, 0}}, {{-22, 14}, {-24, 15}}},
        {false, true, false, {{12, 0}, {14, 0}}, {{-22, 14}, {-24, 15}}},
        {false, false, true, {{12, -22}, {14, -24}}, {{-22, 0}, {-24, 0}}},
        {true, true, true, {{12, 0}, {14, 0}}, {{-22, 0}, {-24, 0}}},
    };
    auto wrappers = stereoWrappers();
    // Removes PairLayerV2, which must therefore stay last in the list.
    wrappers.pop_back();
    for (const auto& [name, make] : wrappers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << name << " " << c.difference << c.silentFirst << c.silentSecond);
            auto a = std::make_unique<ProbePredictor>();
            auto b = std::make_unique<ProbePredictor>();
            ProbePredictor* probeA = a.get();
            ProbePredictor* probeB = b.get();
            auto wrapper = make(std::move(a), std::move(b));
            FrameHead plain;
            Frame first = {11, -21, 12, -22};
            // The first frame fills the histories with nonzero samples, so a side value of 0 in
            // the second frame can come from nothing but the head.
            wrapper->beginFrame(plain, false);
            wrapper->transformFast(first);
            FrameHead head;
            head.differenceNoSide = c.difference;
            head.silentNoSide[0] = c.silentFirst;
            head.silentNoSide[1] = c.silentSecond;
            wrapper->beginFrame(head, false);
            Frame second = {14, -24, 15, -25};
            wrapper->transformFast(second);
            // Skips the two calls each probe recorded in the first frame. Without flags B
            // continues with {12, -22}, the last pair of that frame.
            EXPECT_EQ(Calls(probeB->calls.begin() + 2, probeB->calls.end()), c.b);
            EXPECT_EQ(Calls(probeA->calls.begin() + 2, probeA->calls.end()), c.a);
            wrapper->beginFrame(plain, false);
            Frame third = {16, -26};
            wrapper->transformFast(third);
            // The side sample returns at once with its newest value. It was still tracked while
            // hidden, as -25 comes from the frame whose head may have cut it off.
            EXPECT_EQ(probeB->calls.back(), std::make_pair(int16_t{15}, int16_t{-25}));
            EXPECT_EQ(probeA->calls.back(), std::make_pair(int16_t{-25}, int16_t{16}));
        }
    }
}

// The side argument is 0 in each call and B is never asked, though the wrapper still takes it.
// PairLayerV2 does the same for six channels, treating the interleaved samples as one sequence.
TEST(ChannelWrappers, MonoWrappersUseOnlySubPredictorA) {
    using Factory = std::function<std::unique_ptr<Predictor>(std::unique_ptr<Predictor>,
                                                             std::unique_ptr<Predictor>)>;
    const std::pair<const char*, Factory> wrappers[] = {
        {"MonoStage31",
         [](auto a, auto b) {
             return std::make_unique<MonoStage31>(std::move(a), std::move(b), 0, 1.0);
         }},
        {"MonoGainStage26",
         [](auto a, auto b) {
             return std::make_unique<MonoGainStage26>(std::move(a), std::move(b), 12, 1.0);
         }},
        {"MonoGainStage30",
         [](auto a, auto b) {
             return std::make_unique<MonoGainStage30>(std::move(a), std::move(b), 11, 1.0);
         }},
        {"MonoQuarterGainStage",
         [](auto a, auto b) {
             return std::make_unique<MonoQuarterGainStage>(std::move(a), std::move(b));
         }},
        {"MonoEighthGainStage",
         [](auto a, auto b) {
             return std::make_unique<MonoEighthGainStage>(std::move(a), std::move(b));
         }},
        {"PairLayerV2 mono",
         [](auto a, auto b) {
             return std::make_unique<PairLayerV2>(1, std::move(a), std::move(b), 12, 1.0);
         }},
        {"PairLayerV2 six channels",
         [](auto a, auto b) {
             return std::make_unique<PairLayerV2>(6, std::move(a), std::move(b), 0, 1.0);
         }},
    };
    for (const auto& [name, make] : wrappers) {
        SCOPED_TRACE(name);
        auto a = std::make_unique<ProbePredictor>([](size_t i) { return 100 * int32_t(i); });
        auto b = std::make_unique<ProbePredictor>();
        ProbePredictor* probeA = a.get();
        ProbePredictor* probeB = b.get();
        auto wrapper = make(std::move(a), std::move(b));
        // An odd length is fine here because no channel pairs are formed.
        Frame frame = {5, -6, 7};
        wrapper->transformFast(frame);
        using Calls = std::vector<std::pair<int16_t, int16_t>>;
        EXPECT_EQ(probeA->calls, (Calls{{0, 0}, {5, 0}, {-6, 0}}));
        EXPECT_TRUE(probeB->calls.empty());
    }
}

// Built with shift 12, a stereo gain wrapper starts at precision 11 with gains
// 2048 and moves to 12 and doubled gains at the start of call 4097; its mono
// twin keeps precision 11 for ever. Silence keeps the gains from adapting.
TEST(GainStage, StereoWrapperSwitchesPrecisionAtCall4097) {
    auto stereo = withLastSample<StereoGainStage26>(12);
    auto mono = withLastSample<MonoGainStage26>(12);
    EXPECT_EQ(stereo->gains().precisionShift, 11);
    EXPECT_EQ(stereo->gains().gainMaximum, 2048);
    EXPECT_EQ(stereo->gains().gainA, 2048);
    EXPECT_EQ(stereo->gains().gainB, 2048);
    // Calls count samples and not pairs, so 4096 of them are 2048 per channel. This stops just
    // short of the switch.
    Frame silence(4096, 0);
    stereo->transformFast(silence);
    mono->transformFast(silence);
    EXPECT_EQ(stereo->gains().precisionShift, 11);
    EXPECT_EQ(stereo->callCount(), 4096u);
    // The switch happens inside this call, the 4097th, and doubles the gains together with their
    // maximum so that their ratio to it is kept.
    stereo->calcResidual(0);
    EXPECT_EQ(stereo->gains().precisionShift, 12);
    EXPECT_EQ(stereo->gains().gainMaximum, 4096);
    EXPECT_EQ(stereo->gains().gainA, 4096);
    EXPECT_EQ(stereo->gains().gainB, 4096);

    // With the earlier 4096 this makes 24096 calls, far beyond the point where the stereo form
    // switched.
    Frame more(20000, 0);
    mono->transformFast(more);
    EXPECT_EQ(mono->gains().precisionShift, 11);
    EXPECT_EQ(mono->gains().gainMaximum, 2048);
    EXPECT_EQ(mono->gains().gainA, 2048);

    auto stereo30 = withLastSample<StereoGainStage30>(11);
    EXPECT_EQ(stereo30->gains().precisionShift, 10);
    EXPECT_EQ(stereo30->gains().gainMaximum, 1024);
    // Real signal lets the gains adapt, so just the precision and the maximum are checked, which
    // depend on the call count alone.
    Frame music = test::tones(4097, 2, 5);
    stereo30->transformFast(music);
    EXPECT_EQ(stereo30->gains().precisionShift, 11);
    EXPECT_EQ(stereo30->gains().gainMaximum, 2048);
}

// Shifts 9 .. 12 start at half precision. The switch back needs a precision
// of 9 .. 12, so shift 9 (precision 8) never switches, and a second switch
// (after 2^32 more calls) goes one step further.
TEST(AdaptiveGains, StartAtTwoToTheShiftHalvedForShifts9To12) {
    struct Case {
        int32_t shift, precision, maximum, afterOneSwitch, afterTwoSwitches;
    };
    // Shift 10, for example, starts at precision 9 with maximum 512, and two switches take it to
    // 10 and then 11. Shift 12 starts at 11 and may pass 12 to reach 13, where switching stops.
    const Case cases[] = {{0, 0, 1, 0, 0},        {8, 8, 256, 8, 8},        {9, 8, 256, 8, 8},
                          {10, 9, 512, 10, 11},   {11, 10, 1024, 11, 12},   {12, 11, 2048, 12, 13},
                          {13, 13, 8192, 13, 13}, {20, 20, 1 << 20, 20, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shift);
        AdaptiveGains gains(c.shift);
        EXPECT_EQ(gains.precisionShift, c.precision);
        EXPECT_EQ(gains.gainMaximum, c.maximum);
        EXPECT_EQ(gains.gainA, c.maximum);
        EXPECT_EQ(gains.gainB, c.maximum);
        gains.switchPrecision();
        EXPECT_EQ(gains.precisionShift, c.afterOneSwitch);
        // The maximum doubles with each step of precision and stays put when the switch is
        // refused, as the shift count is then 0.
        EXPECT_EQ(gains.gainMaximum, c.maximum << (c.afterOneSwitch - c.precision));
        EXPECT_EQ(gains.gainB, gains.gainMaximum);
        gains.switchPrecision();
        EXPECT_EQ(gains.precisionShift, c.afterTwoSwitches);
    }
}

struct GainStepCase {
    int32_t gain, previousOutput, error, expected;
};

// The step is (|error| >> 6) + 1, upwards when error and previous output share a sign and
// downwards otherwise. An error of -640 against an output of 5 gives 10 + 1 = 11, so 1000 falls to
// 989.
TEST(AdaptiveGains, StepGrowsWithTheErrorAndStaysWithinOneToMaximum) {
    const GainStepCase cases[] = {
        {1000, 5, 0, 1000},        // no error: no change
        {1000, 0, 500, 1000},      // no output: no change
        {1000, 5, 63, 1001},       // same sign: up by (63 >> 6) + 1
        {1000, -5, -64, 1002},     // both negative count as the same sign
        {1000, 5, -640, 989},      // opposite signs: down by 11
        {2040, 5, 6400, 2048},     // clamped at the maximum
        {5, -5, 100000, 1},        // clamped at 1
        {5, 1, INT32_MIN, 1},      // the largest error still moves down
        {5, -1, INT32_MIN, 2048},  // ... or up
    };
    for (const GainStepCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.gain << " " << c.previousOutput << " " << c.error);
        int32_t gain = c.gain;
        // The reference form changes the gain in place while adaptedGain returns the new one, so
        // the first works on a copy.
        reference::adaptGain(gain, 2048, c.previousOutput, c.error);
        EXPECT_EQ(gain, c.expected);
        EXPECT_EQ(adaptedGain(c.gain, 2048, c.previousOutput, c.error), c.expected);
    }
}

// The branch-free forms of the gain rules agree with the plain ones, for
// values of every size and both signs, zero and the extremes included.
TEST(AdaptiveGains, FastFormsMatchThePlainRules) {
    // The state must not start at 0, since shifts and exclusive-ors would keep it there. The fixed
    // seed makes a failure repeatable.
    uint32_t x = 12345;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    auto anyValue = [&] {
        // Half of the draws are special: zero, the two extremes, or a value from -2 to 2. Plain
        // random words would hardly ever hit these.
        const uint32_t r = next();
        switch (r % 8) {
            case 0:
                return 0;
            case 1:
                return INT32_MIN;
            case 2:
                return INT32_MAX;
            case 3:
                return static_cast<int32_t>(r % 5) - 2;
            default:
                // The signed shift by 0 to 30 bits spreads the values over all magnitudes and
                // keeps the sign.
                return static_cast<int32_t>(next()) >> (r % 31);
        }
    };
    for (int i = 0; i < 200000; ++i) {
        // Maximums are powers of two from 1 to 8192, and the gain is drawn from 1 to that maximum,
        // the range the rules themselves maintain.
        const int32_t maximum = int32_t{1} << (next() % 14);
        const int32_t gain = 1 + static_cast<int32_t>(next() % static_cast<uint32_t>(maximum));
        const int32_t previousOutput = anyValue();
        const int32_t error = anyValue();
        int32_t expected = gain;
        reference::adaptGain(expected, maximum, previousOutput, error);
        ASSERT_EQ(adaptedGain(gain, maximum, previousOutput, error), expected)
            << gain << " " << maximum << " " << previousOutput << " " << error;

        const int32_t outputGain = 1 + static_cast<int32_t>(next() % 256);
        int32_t expectedOutput = outputGain;
        reference::adaptOutputGain(expectedOutput, previousOutput, error);
        ASSERT_EQ(adaptedOutputGain(outputGain, previousOutput, error), expectedOutput)
            << outputGain << " " << previousOutput << " " << error;
    }
}

// Whatever the sub-predictors return, the gains stay within 1 .. maximum and
// the output gain within 1 .. 256, and the inverse restores the input.
TEST(GainStage, GainsStayInRangeForAnyErrors) {
    // The value depends on the index alone, so the probes in encoder and decoder give equal
    // predictions and the round trip can work. The unsigned product wraps, and the shift by 0 to
    // 23 bits varies the size.
    auto script = [](size_t i) {
        const uint32_t h = static_cast<uint32_t>(i) * 2654435761u;
        return static_cast<int32_t>(h) >> (h % 24);
    };
    Frame input = test::noise(30000, 11);
    for (size_t i = 10000; i < 20000; ++i) input[i] = (i / 7) % 2 ? 32767 : -32768;
    auto encoder =
        std::make_unique<StereoGainStage26>(std::make_unique<ProbePredictor>(script),
                                            std::make_unique<ProbePredictor>(script), 12, 1.0);
    auto decoder =
        std::make_unique<StereoGainStage26>(std::make_unique<ProbePredictor>(script),
                                            std::make_unique<ProbePredictor>(script), 12, 1.0);
    auto mono =
        std::make_unique<MonoGainStage30>(std::make_unique<ProbePredictor>(script),
                                          std::make_unique<ProbePredictor>(script), 11, 1.0);
    // These show that gain A really touched both limits; without them the range checks could pass
    // on gains that hardly moved.
    bool reachedOne = false;
    bool reachedMaximum = false;
    Frame coded = input;
    for (size_t i = 0; i < input.size(); ++i) {
        coded[i] = encoder->calcResidual(input[i]);
        // The mono stage runs just for its gains, so its residual is dropped.
        mono->calcResidual(input[i]);
        for (const AdaptiveGains* g : {&encoder->gains(), &mono->gains()}) {
            ASSERT_GE(g->gainA, 1);
            ASSERT_LE(g->gainA, g->gainMaximum);
            ASSERT_GE(g->gainB, 1);
            ASSERT_LE(g->gainB, g->gainMaximum);
            reachedOne |= g->gainA == 1;
            reachedMaximum |= g->gainA == g->gainMaximum;
        }
        ASSERT_GE(encoder->outputGain(), 1);
        ASSERT_LE(encoder->outputGain(), 256);
    }
    EXPECT_TRUE(reachedOne);
    EXPECT_TRUE(reachedMaximum);
    // Decodes as one block what was coded sample by sample, so the two ways of running the stage
    // must agree too.
    decoder->inverseTransformFast(coded);
    EXPECT_EQ(coded, input);
}

// The output gain moves by one per sample: up while the stage prediction and
// the remaining difference share a sign, down otherwise, never when either is
// 0.
TEST(GainStage, OutputGainFollowsTheSignOfTheRemainder) {
    // The stages below use shift 0, which makes the gain maximum 1. The sub-predictor gains are
    // thus pinned at 1 and the stage prediction stays constant, leaving the output gain as the one
    // thing that moves.
    auto constant = [](int32_t v) {
        return std::make_unique<ProbePredictor>([v](size_t) { return v; });
    };
    // Predictions (1000 * 26) >> 5 = 812 against samples of 2000: same sign,
    // but the gain is at 256 already.
    MonoGainStage26 under(constant(1000), constant(0), 0, 1.0);
    for (int i = 0; i < 10; ++i) under.calcResidual(2000);
    EXPECT_EQ(under.outputGain(), 256);
    // Against samples of -2000 the gain falls by one per sample down to 1.
    MonoGainStage26 over(constant(1000), constant(0), 0, 1.0);
    for (int i = 0; i < 10; ++i) over.calcResidual(-2000);
    // Ten calls with a positive prediction and a negative difference take it from 256 to 246.
    EXPECT_EQ(over.outputGain(), 246);
    // The first 245 calls reach 1 and the other 755 must hold it there.
    for (int i = 0; i < 1000; ++i) over.calcResidual(-2000);
    EXPECT_EQ(over.outputGain(), 1);
    for (int i = 0; i < 3; ++i) over.calcResidual(2000);
    EXPECT_EQ(over.outputGain(), 4);
    // A zero prediction leaves it alone.
    MonoGainStage26 silent(constant(0), constant(0), 0, 1.0);
    for (int i = 0; i < 10; ++i) silent.calcResidual(-2000);
    EXPECT_EQ(silent.outputGain(), 256);
    // A zero difference too: residuals of 0 restore the prediction itself.
    MonoGainStage26 exact(constant(1000), constant(0), 0, 1.0);
    Frame zeros(10, 0);
    exact.inverseTransformFast(zeros);
    // With the output gain still at its full 256, a residual of 0 restores the stage prediction of
    // 812 unscaled.
    EXPECT_EQ(zeros, Frame(10, 812));
    EXPECT_EQ(exact.outputGain(), 256);
}

// Wrappers own their sub-predictors and delete them with themselves.
TEST(ChannelWrappers, DeleteTheirSubPredictors) {
    // Counts live objects through a shared counter, up in the constructor and down in the
    // destructor.
    struct Counted final : Predictor {
        explicit Counted(int* alive) : alive_(alive) { ++*alive_; }
        ~Counted() override { --*alive_; }
        int32_t predict(int16_t, int16_t) override { return 0; }
        int* alive_;
    };
    // Declared outside the block because the destructors write to it when the wrappers go.
    int alive = 0;
    {
        StereoGainStage26 gain(std::make_unique<Counted>(&alive), std::make_unique<Counted>(&alive),
                               12, 1.0);
        MonoEighthGainStage candidates(std::make_unique<Counted>(&alive),
                                       std::make_unique<Counted>(&alive));
        PairLayerV2 layer(2, std::make_unique<Counted>(&alive), std::make_unique<Counted>(&alive),
                          0, 1.0);
        // Three wrappers with two sub-predictors each. The mono one holds its B as well, although
        // it does not call it.
        EXPECT_EQ(alive, 6);
    }
    // A value above 0 would mean a leaked sub-predictor, and one below 0 a double deletion.
    EXPECT_EQ(alive, 0);
}

}  // namespace
}  // namespace vo
