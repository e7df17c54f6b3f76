/*
 * Checks that the stage lists a TransformStages factory hands out hold the right stages, in the
 * right order, with the right parameters, and that they are kept until a restart. Each expected
 * list is written as ExpectedStage records, made by convertor() and wrapper(), and expectList
 * walks them in step with the factory's list. Types are compared directly, while a sub-predictor's
 * arguments are checked by running it beside one built from the record. Since that running
 * advances the factory's own predictors, a list must be freshly built when it reaches expectList.
 * The restart test compares whole outputs from runFrames instead.
 */
#include "transforms/stage_factory.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <typeindex>

#include "support/stage_recipes.h"
#include "support/test_files.h"
#include "transforms/candidate_gain_stages.h"
#include "transforms/gain_stages.h"
#include "transforms/long_fir_predictor.h"
#include "transforms/long_sign_predictors.h"
#include "transforms/pair_layer_v2.h"
#include "transforms/short_sign_predictors.h"
#include "transforms/trivial_predictors.h"
#include "transforms/xy_convertor.h"

namespace vo {
namespace {

using SubMaker = std::function<std::unique_ptr<Predictor>()>;

// The arguments are captured by value, so a record can outlive the call that made it and build a
// new predictor, with no past input, each time it is invoked.
template <typename Sub, typename... Args>
SubMaker maker(Args... args) {
    return [=] { return std::unique_ptr<Predictor>(std::make_unique<Sub>(args...)); };
}

// What one position of a list must hold: the stage class, and for a wrapper
// its gain shift (-1: no gains) and how to build an equivalent sub-predictor.
struct ExpectedStage {
    std::type_index stage;
    int32_t shift;
    std::type_index sub;
    // Null marks a stage without sub-predictors; expectList then skips the checks on
    // sub-predictors and gains.
    SubMaker makeSub;
};

template <typename Stage>
ExpectedStage convertor() {
    // The -1 and typeid(void) only fill their fields: expectList moves on to the next stage before
    // it reads either.
    return {typeid(Stage), -1, typeid(void), nullptr};
}

// Stage and Sub are named by the caller and Args are deduced, so everything after the shift goes
// to Sub's constructor in the order written.
template <typename Stage, typename Sub, typename... Args>
ExpectedStage wrapper(int32_t shift, Args... args) {
    return {typeid(Stage), shift, typeid(Sub), maker<Sub>(args...)};
}

// On a mismatch subs stays untouched and the result is false, which lets subPredictors chain the
// candidates.
template <typename Wrapper>
bool subsOf(Transform* stage, std::pair<Predictor*, Predictor*>& subs) {
    auto* w = dynamic_cast<Wrapper*>(stage);
    if (w != nullptr) subs = {w->subPredictorA(), w->subPredictorB()};
    return w != nullptr;
}

std::pair<Predictor*, Predictor*> subPredictors(Transform* stage) {
    std::pair<Predictor*, Predictor*> subs{nullptr, nullptr};
    // The || chain is used for its short circuit: it ends at the first wrapper type that matches.
    // With no match both pointers stay null, which expectList reports as a failure. A new wrapper
    // class has to be added here.
    subsOf<StereoStage31>(stage, subs) || subsOf<MonoStage31>(stage, subs) ||
        subsOf<StereoGainStage26>(stage, subs) || subsOf<MonoGainStage26>(stage, subs) ||
        subsOf<StereoGainStage30>(stage, subs) || subsOf<MonoGainStage30>(stage, subs) ||
        subsOf<StereoQuarterGainStage>(stage, subs) || subsOf<MonoQuarterGainStage>(stage, subs) ||
        subsOf<StereoEighthGainStage>(stage, subs) || subsOf<MonoEighthGainStage>(stage, subs) ||
        subsOf<PairLayerV2>(stage, subs);
    return subs;
}

// Quarter and eighth gain stages are not looked up here and give null, so their records must carry
// shift -1. The pointer refers into the stage and is valid only as long as the stage is.
const AdaptiveGains* gainsOf(Transform* stage) {
    if (auto* s = dynamic_cast<StereoGainStage26*>(stage)) return &s->gains();
    if (auto* s = dynamic_cast<MonoGainStage26*>(stage)) return &s->gains();
    if (auto* s = dynamic_cast<StereoGainStage30*>(stage)) return &s->gains();
    if (auto* s = dynamic_cast<MonoGainStage30*>(stage)) return &s->gains();
    if (auto* s = dynamic_cast<StereoStage31*>(stage)) return &s->gains();
    if (auto* s = dynamic_cast<MonoStage31*>(stage)) return &s->gains();
    if (auto* s = dynamic_cast<PairLayerV2*>(stage)) return &s->gains();
    return nullptr;
}

// A sub-predictor built with the expected arguments predicts exactly what the
// factory's does, on material where the arguments make a difference.
void expectSameBehaviour(Predictor& actual, Predictor& expected) {
    // Both predictors get the same pairs from the same starting point, so a wrong argument shows
    // up once their outputs part. The first mismatch ends only this function; the caller goes on
    // with its remaining checks.
    const Frame input = test::tones(6000, 2, 21);
    for (size_t i = 0; i < input.size(); i += 2) {
        ASSERT_EQ(actual.predict(input[i], input[i + 1]), expected.predict(input[i], input[i + 1]))
            << "call " << i / 2;
    }
}

void expectList(const std::vector<Transform*>& stages, const std::vector<ExpectedStage>& expected,
                int32_t channels) {
    // A fatal check, because the loop below indexes both lists with the same i.
    ASSERT_EQ(stages.size(), expected.size());
    for (size_t i = 0; i < stages.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "stage " << i);
        const ExpectedStage& e = expected[i];
        ASSERT_NE(stages[i], nullptr);
        // Dereferencing inside typeid yields the class of the object itself rather than Transform,
        // so a derived or sibling class does not pass. The null check has to come first.
        EXPECT_EQ(std::type_index(typeid(*stages[i])), e.stage);
        if (!e.makeSub) {
            if (auto* xy = dynamic_cast<XYConvertor*>(stages[i])) {
                EXPECT_EQ(xy->channels(), channels);
            }
            if (auto* xy = dynamic_cast<XYConvertorV2*>(stages[i])) {
                EXPECT_EQ(xy->channels(), channels);
            }
            continue;
        }
        const auto [a, b] = subPredictors(stages[i]);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        // The two must be separate objects: if they were one, comparing a would already have
        // advanced b, and b would no longer match a new reference.
        EXPECT_NE(a, b);
        EXPECT_EQ(std::type_index(typeid(*a)), e.sub);
        EXPECT_EQ(std::type_index(typeid(*b)), e.sub);
        const std::unique_ptr<Predictor> referenceA = e.makeSub();
        const std::unique_ptr<Predictor> referenceB = e.makeSub();
        expectSameBehaviour(*a, *referenceA);
        expectSameBehaviour(*b, *referenceB);
        if (e.shift >= 0) {
            const AdaptiveGains* gains = gainsOf(stages[i]);
            ASSERT_NE(gains, nullptr);
            // The gains are compared with a new AdaptiveGains rather than with the shift itself,
            // as the two can differ: a pair layer built with shift 12 starts at precisionShift 11.
            // The runs above called the sub-predictors directly, not through the stage, so its
            // gains are still at their start.
            const AdaptiveGains fresh(e.shift);
            EXPECT_EQ(gains->precisionShift, fresh.precisionShift);
            EXPECT_EQ(gains->gainMaximum, fresh.gainMaximum);
        }
        if (auto* layer = dynamic_cast<PairLayerV2*>(stages[i])) {
            EXPECT_EQ(layer->channels(), channels);
            // For the pair layer, shift 0 means that its gains are switched off.
            EXPECT_EQ(layer->gainSwitch(), e.shift != 0);
        }
    }
}

TEST(TransformStages, StereoListOfTheCurrentFormat) {
    TransformStages factory;
    expectList(factory.getTransformStages(2, true, test::stagesOf(3)),
               {convertor<XYConvertor>(), wrapper<StereoStage31, LastSamplePredictor>(0),
                wrapper<StereoStage31, SignPredictor10x10s15>(0),
                wrapper<StereoQuarterGainStage, LongSignPredictor64x64r10>(-1),
                wrapper<StereoQuarterGainStage, SignPredictor4x5s12>(-1),
                wrapper<StereoEighthGainStage, DecimatedSignPredictor320>(-1),
                wrapper<StereoGainStage26, BiasSignPredictor256>(12),
                wrapper<StereoGainStage30, LongSignPredictor64x64r7>(11),
                wrapper<StereoEighthGainStage, SignPredictor4x4s8>(-1)},
               2);
}

// Counts such as 3 and 6 get the single-channel classes too, yet the convertor must still report
// the real count, which is why channels is passed on.
TEST(TransformStages, MonoListOfTheCurrentFormatForEveryOtherChannelCount) {
    const std::vector<ExpectedStage> mono = {
        convertor<XYConvertor>(),
        wrapper<MonoStage31, LastSamplePredictor>(0),
        wrapper<MonoStage31, SignPredictor10s15>(0),
        wrapper<MonoQuarterGainStage, LongSignPredictor64r9>(-1),
        wrapper<MonoQuarterGainStage, SignPredictor4s12>(-1),
        wrapper<MonoEighthGainStage, DecimatedSignPredictor320>(-1),
        wrapper<MonoGainStage26, BiasSignPredictor256>(12),
        wrapper<MonoGainStage30, LongSignPredictor64r7>(11),
        wrapper<MonoEighthGainStage, SignPredictor4s8>(-1)};
    for (int32_t channels : {1, 3, 6}) {
        SCOPED_TRACE(channels);
        TransformStages factory;
        expectList(factory.getTransformStages(channels, true, test::stagesOf(3)), mono, channels);
    }
}

// One channel takes 1 off the shift parameters of the last two FIR layers.
TEST(TransformStages, ListOfTheOlderFormat) {
    for (int32_t channels : {1, 2}) {
        SCOPED_TRACE(channels);
        // With one channel the last two FIR shift parameters become 12 - 1 = 11 and 10 - 1 = 9.
        const int32_t m = channels == 1 ? 1 : 0;
        TransformStages factory;
        expectList(factory.getTransformStages(channels, true, test::stagesOf(2)),
                   {convertor<XYConvertorV2>(), wrapper<PairLayerV2, DampedLastSamplePredictor>(0),
                    wrapper<PairLayerV2, SignPredictorV2>(0, channels, 14, 7, 7),
                    wrapper<PairLayerV2, LongFirPredictor>(13, 1, 128, 13, 1, 1),
                    wrapper<PairLayerV2, SignPredictorV2>(12, channels, 11, 4, 5),
                    wrapper<PairLayerV2, LongFirPredictor>(12, 1, 320, 14, 3, 1),
                    wrapper<PairLayerV2, LongFirPredictor>(11, channels, 256, 12 - m, 1, 1),
                    wrapper<PairLayerV2, LongFirPredictor>(10, channels, 64, 10 - m, 1, 0)},
                   channels);
    }
}

// The version table's stage count is what the decoder's threads split into
// steps, so it must be the length of the list its row builds.
TEST(TransformStages, EveryVersionRowCountsTheStagesOfItsList) {
    for (const FormatVersion& format : formatVersions()) {
        for (int32_t channels : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "version " << format.number << ", " << channels);
            TransformStages factory;
            EXPECT_EQ(factory.getTransformStages(channels, true, format.stageRecipe()).size(),
                      format.stageCount);
        }
    }
}

// Output of a list over a few frames, starting from its current state.
Frame runFrames(const std::vector<Transform*>& stages, int frames) {
    Frame all;
    for (int f = 0; f < frames; ++f) {
        // The seed depends only on the frame's index, so separate runs get identical input and any
        // difference in output comes from the stages' state.
        Frame frame = test::tones(4000, 2, static_cast<uint32_t>(f + 1));
        // Each stage rewrites the frame in place and the next one works on the result, so list
        // order matters. The reference cast throws if a stage is not a BlockTransform.
        for (Transform* stage : stages) dynamic_cast<BlockTransform&>(*stage).transformFast(frame);
        all.insert(all.end(), frame.begin(), frame.end());
    }
    return all;
}

TEST(TransformStages, KeepsItsStagesUntilARestart) {
    TransformStages factory;
    const std::vector<Transform*> first =
        factory.getTransformStages(2, false, test::stagesOf(3));  // builds
    ASSERT_EQ(first.size(), 9u);
    // This compares the pointers, so equality means the very same stage objects came back.
    EXPECT_EQ(factory.getTransformStages(2, false, test::stagesOf(3)), first);
    // Without restart, another channel count or version changes nothing.
    EXPECT_EQ(factory.getTransformStages(1, false, test::stagesOf(2)), first);

    // The cached stages carry their state on; a restart replaces them with
    // fresh ones, which behave like a new factory's.
    TransformStages freshFactory;
    const Frame freshOutput =
        runFrames(freshFactory.getTransformStages(2, true, test::stagesOf(3)), 2);
    // The order of these three runs matters. The first finds the cached stages unused and matches
    // the new factory; the second starts from the state that run left behind, so it must differ;
    // the third restarts and matches again.
    EXPECT_EQ(runFrames(first, 2), freshOutput);
    EXPECT_NE(runFrames(factory.getTransformStages(2, false, test::stagesOf(3)), 2), freshOutput);
    EXPECT_EQ(runFrames(factory.getTransformStages(2, true, test::stagesOf(3)), 2), freshOutput);

    const std::vector<Transform*> mono = factory.getTransformStages(1, true, test::stagesOf(3));
    // Index 1 is the first wrapper, after the convertor, and its class shows that the restart took
    // up the new channel count.
    EXPECT_NE(dynamic_cast<MonoStage31*>(mono[1]), nullptr);
}

}  // namespace
}  // namespace vo
