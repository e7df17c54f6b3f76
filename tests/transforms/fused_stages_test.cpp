// The wrapper stages the factory builds run their frames through block loops
// fused with their sub-predictors (and built for AVX2 when that form is
// current). They must give exactly what the same stage gives sample by sample
// through its sub-predictors' virtual calls.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <type_traits>

#include "support/test_files.h"
#include "transforms/candidate_gain_stages.h"
#include "transforms/gain_stages.h"
#include "transforms/kernel_forms.h"
#include "transforms/long_sign_predictors.h"
#include "transforms/short_sign_predictors.h"
#include "transforms/stage_factory.h"
#include "transforms/trivial_predictors.h"

namespace vo {
namespace {

// The choice between the constructors is made at compile time. The condition asks whether the type
// can be built from a bool, so a predictor with an int constructor would also pass it and receive
// the flag as 0 or 1.
template <typename Sub>
std::unique_ptr<Sub> sub(bool mirrored) {
    if constexpr (std::is_constructible_v<Sub, bool>) {
        return std::make_unique<Sub>(mirrored);
    } else {
        return std::make_unique<Sub>();
    }
}

// A gain wrapper with the factory's shift, or a candidate-gain wrapper.
template <typename Stage, typename Sub, int32_t Shift>
std::unique_ptr<SampleTransform> gainStage(bool mirrored) {
    // The stage takes both predictors by unique_ptr, so one object cannot serve in both places;
    // hence two calls of sub.
    return std::make_unique<Stage>(sub<Sub>(mirrored), sub<Sub>(mirrored), Shift, 1.0);
}

template <typename Stage, typename Sub>
std::unique_ptr<SampleTransform> candidateStage(bool mirrored) {
    return std::make_unique<Stage>(sub<Sub>(mirrored), sub<Sub>(mirrored));
}

struct FusedCase {
    int32_t channels;
    // Used directly as an index into the list from getTransformStages, so a new order in the
    // factory has to be repeated here. Entry 0 is not compared.
    size_t position;  // in the factory's list
    std::function<std::unique_ptr<SampleTransform>(bool mirrored)> plain;
};

TEST(FusedStages, BlockLoopsMatchThePlainStageOnEveryForm) {
    const FusedCase cases[] = {
        {2, 1, gainStage<StereoStage31, LastSamplePredictor, 0>},
        {2, 2, gainStage<StereoStage31, SignPredictor10x10s15, 0>},
        {2, 3, candidateStage<StereoQuarterGainStage, LongSignPredictor64x64r10>},
        {2, 4, candidateStage<StereoQuarterGainStage, SignPredictor4x5s12>},
        {2, 5, candidateStage<StereoEighthGainStage, DecimatedSignPredictor320>},
        {2, 6, gainStage<StereoGainStage26, BiasSignPredictor256, 12>},
        {2, 7, gainStage<StereoGainStage30, LongSignPredictor64x64r7, 11>},
        {2, 8, candidateStage<StereoEighthGainStage, SignPredictor4x4s8>},
        {1, 1, gainStage<MonoStage31, LastSamplePredictor, 0>},
        {1, 2, gainStage<MonoStage31, SignPredictor10s15, 0>},
        {1, 3, candidateStage<MonoQuarterGainStage, LongSignPredictor64r9>},
        {1, 4, candidateStage<MonoQuarterGainStage, SignPredictor4s12>},
        {1, 5, candidateStage<MonoEighthGainStage, DecimatedSignPredictor320>},
        {1, 6, gainStage<MonoGainStage26, BiasSignPredictor256, 12>},
        {1, 7, gainStage<MonoGainStage30, LongSignPredictor64r7, 11>},
        {1, 8, candidateStage<MonoEighthGainStage, SignPredictor4s8>},
    };
    // Frames with and without side input, over loud tones, noise and a
    // full-scale square wave (which clamps the error).
    Frame input = test::tones(24000, 2, 5);
    const Frame noise = test::noise(6000, 3);
    // The noise fills samples 8000 to 13999 and the square wave 16000 to 19999, so the six frames
    // of 4000 meet different material while the stages carry their state from one frame into the
    // next.
    std::copy(noise.begin(), noise.end(), input.begin() + 8000);
    for (size_t i = 16000; i < 20000; ++i) input[i] = (i / 40) % 2 ? 32767 : -32768;
    const size_t frameLength = 4000;

    test::KernelFormGuard guard;
    for (KernelForm form : test::supportedKernelForms()) {
        // This has to come before the factory builds the stages, since the current form decides
        // which block loops they get.
        setKernelForm(form);
        for (bool mirrored : {false, true}) {
            StageRecipe recipe;
            // The factory and the plain stage must get the same flag, or they would not be built
            // alike and their residuals could not be compared.
            recipe.rules.mirroredSignTable = mirrored;
            for (const FusedCase& c : cases) {
                SCOPED_TRACE(testing::Message()
                             << kernelFormName(form) << " mirrored " << mirrored << " channels "
                             << c.channels << " stage " << c.position);
                // Encoder and decoder need separate sets of stages because each adapts its own
                // state as samples pass. Building them anew for each case keeps one case's history
                // out of the next.
                TransformStages encoderStages;
                TransformStages decoderStages;
                auto* fused = dynamic_cast<BlockTransform*>(
                    encoderStages.getTransformStages(c.channels, true, recipe)[c.position]);
                auto* decoder = dynamic_cast<BlockTransform*>(
                    decoderStages.getTransformStages(c.channels, true, recipe)[c.position]);
                ASSERT_NE(fused, nullptr);
                ASSERT_NE(decoder, nullptr);
                auto plain = c.plain(mirrored);
                for (size_t start = 0; start < input.size(); start += frameLength) {
                    // Frames 0 and 1 keep the default head. Frame 2 sets the first channel's
                    // silence flag, frame 3 the difference flag, and frames 4 and 5 the second
                    // channel's silence flag. With start = 12000, for example, just
                    // differenceNoSide is set.
                    FrameHead head;
                    head.silentNoSide[0] = start == 2 * frameLength;
                    head.differenceNoSide = start == 3 * frameLength;
                    head.silentNoSide[1] = start >= 4 * frameLength;
                    const Frame frame(input.begin() + static_cast<std::ptrdiff_t>(start),
                                      input.begin() + static_cast<std::ptrdiff_t>(start) +
                                          static_cast<std::ptrdiff_t>(frameLength));
                    Frame expected = frame;
                    plain->beginFrame(head, true);
                    // The calls must follow sample order, as each one updates the state that the
                    // next prediction uses.
                    for (int16_t& s : expected) s = plain->calcResidual(s);
                    Frame coded = frame;
                    fused->beginFrame(head, true);
                    fused->transformFast(coded);
                    // A fatal check, because after one wrong residual the adapted states may drift
                    // apart and later frames would report nothing useful.
                    ASSERT_EQ(coded, expected) << "frame at " << start;
                    decoder->beginFrame(head, false);
                    // The residuals equal the plain stage's by now, so the decoder is in effect
                    // restoring from those as well.
                    decoder->inverseTransformFast(coded);
                    ASSERT_EQ(coded, frame) << "frame at " << start;
                }
            }
        }
    }
}

}  // namespace
}  // namespace vo
