// The two stage lists. Every class, parameter and position here is part of the
// file format: the decoder must build exactly what the encoder built.
#include "transforms/stage_factory.h"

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

// The gain wrappers' weight argument; accepted and not used.
constexpr double weight = 1.0;

// Args are deduced by value, so each call passes its own copies of the arguments, and the result
// is returned as the base type Predictor that the wrappers' constructors are given.
template <typename Sub, typename... Args>
std::unique_ptr<Predictor> sub(Args... args) {
    return std::make_unique<Sub>(args...);
}

// A wrapper over two sub-predictors built with the same arguments.
// Their block loops are fused with the sub-predictors (Wrapper::fuse).
template <typename Wrapper, typename Sub, typename... WrapperArgs>
std::unique_ptr<Transform> gainStage(WrapperArgs... wrapperArgs) {
    auto stage = std::make_unique<Wrapper>(sub<Sub>(), sub<Sub>(), wrapperArgs...);
    stage->template fuse<Sub>();
    return stage;
}

template <typename Wrapper, typename Sub, typename... SubArgs>
std::unique_ptr<Transform> candidateStage(SubArgs... subArgs) {
    auto stage = std::make_unique<Wrapper>(sub<Sub>(subArgs...), sub<Sub>(subArgs...));
    stage->template fuse<Sub>();
    return stage;
}

// The same over two short predictors, with the block loops fused with them.
template <typename Wrapper, typename Sub>
std::unique_ptr<Transform> fusedCandidateStage(bool mirrored) {
    auto stage = std::make_unique<Wrapper>(sub<Sub>(mirrored), sub<Sub>(mirrored));
    stage->template fuse<Sub>();
    return stage;
}

template <typename Wrapper, typename Sub>
std::unique_ptr<Transform> fusedStage31(bool mirrored) {
    auto stage = std::make_unique<Wrapper>(sub<Sub>(mirrored), sub<Sub>(mirrored), 0, weight);
    stage->template fuse<Sub>();
    return stage;
}

// The first shift belongs to the PairLayerV2; whatever follows it goes to both predictors alike.
// In layer<SignPredictorV2>(channels, 12, channels, 11, 4, 5) the layer gets 12 and each predictor
// gets (channels, 11, 4, 5).
template <typename Sub, typename... SubArgs>
std::unique_ptr<Transform> layer(int32_t channels, int32_t shift, SubArgs... subArgs) {
    return std::make_unique<PairLayerV2>(channels, sub<Sub>(subArgs...), sub<Sub>(subArgs...),
                                         shift, weight);
}

// The conversion: the plain one unless a rule changes it.
std::unique_ptr<Transform> convertor(int32_t channels, const FormatRules& rules,
                                     Diagnostics* diagnostics) {
    if (rules.roundedSwitch || rules.antiPhase || rules.differenceWithoutSide ||
        rules.silentWithoutSide)
        return std::make_unique<RuleXYConvertor>(channels, rules, diagnostics);
    return std::make_unique<XYConvertor>(channels, diagnostics);
}

// The short predictors take the mirroredSignTable rule; the other stages are
// the same in every version of this list.
void buildStereo(std::vector<std::unique_ptr<Transform>>& stages, int32_t channels,
                 const FormatRules& rules, Diagnostics* diagnostics) {
    const bool mirrored = rules.mirroredSignTable;
    stages.push_back(convertor(channels, rules, diagnostics));
    stages.push_back(gainStage<StereoStage31, LastSamplePredictor>(0, weight));
    stages.push_back(fusedStage31<StereoStage31, SignPredictor10x10s15>(mirrored));
    stages.push_back(candidateStage<StereoQuarterGainStage, LongSignPredictor64x64r10>());
    stages.push_back(fusedCandidateStage<StereoQuarterGainStage, SignPredictor4x5s12>(mirrored));
    stages.push_back(candidateStage<StereoEighthGainStage, DecimatedSignPredictor320>());
    stages.push_back(gainStage<StereoGainStage26, BiasSignPredictor256>(12, weight));
    stages.push_back(gainStage<StereoGainStage30, LongSignPredictor64x64r7>(11, weight));
    stages.push_back(fusedCandidateStage<StereoEighthGainStage, SignPredictor4x4s8>(mirrored));
}

// Any channel count but 2. The conversion gets the real count: it does
// nothing only for one channel.
void buildMono(std::vector<std::unique_ptr<Transform>>& stages, int32_t channels,
               const FormatRules& rules, Diagnostics* diagnostics) {
    const bool mirrored = rules.mirroredSignTable;
    stages.push_back(convertor(channels, rules, diagnostics));
    stages.push_back(gainStage<MonoStage31, LastSamplePredictor>(0, weight));
    stages.push_back(fusedStage31<MonoStage31, SignPredictor10s15>(mirrored));
    stages.push_back(candidateStage<MonoQuarterGainStage, LongSignPredictor64r9>());
    stages.push_back(fusedCandidateStage<MonoQuarterGainStage, SignPredictor4s12>(mirrored));
    stages.push_back(candidateStage<MonoEighthGainStage, DecimatedSignPredictor320>());
    stages.push_back(gainStage<MonoGainStage26, BiasSignPredictor256>(12, weight));
    stages.push_back(gainStage<MonoGainStage30, LongSignPredictor64r7>(11, weight));
    stages.push_back(fusedCandidateStage<MonoEighthGainStage, SignPredictor4s8>(mirrored));
}

// Appends eight stages and, unlike the version 3 builders, serves every channel count, so the
// differences between mono and the rest are made through arguments.
void buildVersion2(std::vector<std::unique_ptr<Transform>>& stages, int32_t channels,
                   Diagnostics* diagnostics) {
    // Lowers one argument of the last two layers for mono: 12 - m gives 11 and 10 - m gives 9. Any
    // other channel count keeps 12 and 10.
    const int32_t m = channels == 1 ? 1 : 0;
    stages.push_back(std::make_unique<XYConvertorV2>(channels, diagnostics));
    stages.push_back(layer<DampedLastSamplePredictor>(channels, 0));
    // SignPredictorV2 adds one to its shift, so 14 means an output shift of 15. Its seven cross
    // taps count only with two channels.
    stages.push_back(layer<SignPredictorV2>(channels, 0, channels, 14, 7, 7));
    stages.push_back(layer<LongFirPredictor>(channels, 13, 1, 128, 13, 1, 1));
    stages.push_back(layer<SignPredictorV2>(channels, 12, channels, 11, 4, 5));
    stages.push_back(layer<LongFirPredictor>(channels, 12, 1, 320, 14, 3, 1));
    stages.push_back(layer<LongFirPredictor>(channels, 11, channels, 256, 12 - m, 1, 1));
    stages.push_back(layer<LongFirPredictor>(channels, 10, channels, 64, 10 - m, 1, 0));
}

}  // namespace

TransformStages::~TransformStages() { clear(); }

// Resetting one by one deletes the stages from first to last. The vector must then be emptied too,
// since getTransformStages tests empty() and would otherwise hand out null pointers.
void TransformStages::clear() {
    for (std::unique_ptr<Transform>& stage : stageCache_) stage.reset();
    stageCache_.clear();
}

std::vector<Transform*> TransformStages::getTransformStages(int32_t channels, bool restart,
                                                            const StageRecipe& recipe,
                                                            Diagnostics* diagnostics) {
    if (stageCache_.empty() || restart) {
        clear();
        // Built aside so that a failure leaves an empty cache (the next call
        // builds again) rather than a partial list.
        std::vector<std::unique_ptr<Transform>> fresh;
        if (recipe.list == StageList::version2) {
            buildVersion2(fresh, channels, diagnostics);
        } else if (channels == 2) {
            buildStereo(fresh, channels, recipe.rules, diagnostics);
        } else {
            buildMono(fresh, channels, recipe.rules, diagnostics);
        }
        stageCache_ = std::move(fresh);
    }
    std::vector<Transform*> stages;
    stages.reserve(stageCache_.size());
    for (const std::unique_ptr<Transform>& stage : stageCache_) stages.push_back(stage.get());
    return stages;
}

}  // namespace vo
