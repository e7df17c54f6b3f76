// Running the stage lists of a frame's streams.
#include "codec/stream_cascades.h"

#include "codec/format_version.h"
#include "codec/frame_head.h"
#include "codec/pair_kinds.h"
#include "entropy/residual_model.h"
#include "transforms/transform_cascade.h"
#include "transforms/wide_cascade.h"

namespace vo {

namespace {

constexpr bool isWide(const Frame*) { return false; }
constexpr bool isWide(const WideFrame*) { return true; }

}  // namespace

template <typename Sample>
StreamCascadesOf<Sample>::StreamCascadesOf(const StreamLayout& layout, const FormatVersion& format,
                                           Diagnostics* diagnostics, int32_t bits)
    : layout_(layout), format_(format), diagnostics_(diagnostics), bits_(bits) {
    for (int32_t s = 0; s < layout_.streamCount(); ++s)
        stages_.push_back(std::make_unique<TransformStages>());
    cascades_.resize(stages_.size());
    wide_.resize(stages_.size());
    single_.resize(stages_.size());
    oneChannelPhase_.resize(stages_.size());
}

template <typename Sample>
StreamCascadesOf<Sample>::~StreamCascadesOf() = default;

template <typename Sample>
void StreamCascadesOf<Sample>::restart() {
    for (size_t s = 0; s < stages_.size(); ++s) {
        const int32_t channels = layout_.streamChannels(static_cast<int32_t>(s));
        if constexpr (isWide(static_cast<const Values*>(nullptr))) {
            oneChannelPhase_[s] = hasPairKinds(format_.rules, channels, bits_);
            single_[s].reset();
            wide_[s].reset();
            if (!oneChannelPhase_[s]) wide_[s] = std::make_unique<WideCascade>(channels, bits_);
        } else {
            cascades_[s] = std::make_unique<TransformCascade>(
                channels,
                stages_[s]->getTransformStages(channels, true, format_.stageRecipe(), diagnostics_),
                false, diagnostics_);
        }
    }
}

template <typename Sample>
size_t StreamCascadesOf<Sample>::stageCount() const {
    if constexpr (isWide(static_cast<const Values*>(nullptr))) return 1;
    return cascades_.empty() || !cascades_[0] ? format_.stageCount : cascades_[0]->stages().size();
}

template <typename Sample>
void StreamCascadesOf<Sample>::forwardStage(size_t i, Values& frame, Parts& parts) {
    parts.heads.resize(cascades_.size());
    const auto run = [&](size_t s, Values& samples) {
        const int32_t channels = layout_.streamChannels(static_cast<int32_t>(s));
        if constexpr (isWide(static_cast<const Values*>(nullptr))) {
            forwardWide(s, channels, samples, parts.heads[s]);
        } else {
            if (i == 0) startFrameHead(format_.rules, channels, samples, parts.heads[s]);
            cascades_[s]->forwardStage(i, samples, parts.heads[s]);
        }
    };
    if (!layout_.split()) {
        run(0, frame);
        return;
    }
    if (i == 0) splitFrame(layout_, frame, parts);
    for (size_t s = 0; s < cascades_.size(); ++s) run(s, parts.parts[s]);
}

template <typename Sample>
void StreamCascadesOf<Sample>::inverseStage(size_t i, Values& frame, Parts& parts) {
    const auto run = [&](size_t s, Values& residuals) {
        if constexpr (isWide(static_cast<const Values*>(nullptr))) {
            inverseWide(s, residuals, parts.heads[s]);
        } else {
            cascades_[s]->inverseStage(i, residuals, parts.heads[s]);
        }
    };
    if (!layout_.split()) {
        run(0, frame);
        return;
    }
    for (size_t s = 0; s < cascades_.size(); ++s) run(s, parts.parts[s]);
}

template <typename Sample>
void StreamCascadesOf<Sample>::finishFrame(Values& frame, Parts& parts, int32_t count) const {
    const auto finish = [&](size_t s, Values& samples) {
        const int32_t channels = layout_.streamChannels(static_cast<int32_t>(s));
        if constexpr (isWide(static_cast<const Values*>(nullptr))) {
            finishFrameHead(format_.rules, channels, samples, parts.heads[s], bits_);
            if (hasPairKinds(format_.rules, channels, bits_))
                pair_kinds::restorePair(parts.heads[s], samples, bits_);
        } else {
            finishFrameHead(format_.rules, channels, samples, parts.heads[s]);
        }
    };
    if (!layout_.split()) {
        finish(0, frame);
        frame.resize(static_cast<size_t>(count));
        return;
    }
    for (size_t s = 0; s < parts.parts.size(); ++s) finish(s, parts.parts[s]);
    joinFrame(layout_, parts, count, frame);
}

template <typename Sample>
void StreamCascadesOf<Sample>::forwardWide(size_t s, int32_t channels, Values& samples,
                                           FrameHead& head) {
    if constexpr (isWide(static_cast<const Values*>(nullptr))) {
        const bool pairKinds = hasPairKinds(format_.rules, channels, bits_);
        if (oneChannelPhase_[s]) {
            const int32_t j = pair_kinds::oneChannelKind(samples, bits_);
            if (j >= 0) {
                // The coded channel through the one-channel list; its
                // residuals go to the coder as pairs whose second value is 0.
                WideFrame coded = pair_kinds::codedChannel(samples, j);
                FrameHead one;
                startFrameHead(format_.rules, 1, coded, one);
                if (!single_[s]) single_[s] = std::make_unique<WideCascade>(1, bits_);
                single_[s]->forward(coded, one);
                head = FrameHead{};
                head.wasted[0] = one.wasted[0];
                head.oneChannel = static_cast<int8_t>(j);
                for (size_t i = 0; i < coded.size(); ++i) {
                    samples[2 * i] = coded[i];
                    samples[2 * i + 1] = 0;
                }
                return;
            }
            oneChannelPhase_[s] = false;
            wide_[s] = std::make_unique<WideCascade>(channels, bits_);
        }
        const bool difference = pairKinds && pair_kinds::takeDifference(samples, bits_);
        startFrameHead(format_.rules, channels, samples, head);
        head.pairDifference = difference;
        wide_[s]->forward(samples, head);
    }
}

template <typename Sample>
void StreamCascadesOf<Sample>::inverseWide(size_t s, Values& residuals, const FrameHead& head) {
    if constexpr (isWide(static_cast<const Values*>(nullptr))) {
        const int32_t channels = layout_.streamChannels(static_cast<int32_t>(s));
        if (head.oneChannel >= 0) {
            // Only at the start of a segment, and with the second channel
            // silent.
            if (!oneChannelPhase_[s]) residual::corruptInput();
            WideFrame coded = pair_kinds::codedChannel(residuals, 0);
            for (size_t i = 0; i < coded.size(); ++i) {
                if (residuals[2 * i + 1] != 0) residual::corruptInput();
            }
            if (!single_[s]) single_[s] = std::make_unique<WideCascade>(1, bits_);
            single_[s]->inverse(coded, FrameHead{});
            for (size_t i = 0; i < coded.size(); ++i) residuals[2 * i] = coded[i];
            return;
        }
        if (oneChannelPhase_[s]) {
            oneChannelPhase_[s] = false;
            wide_[s] = std::make_unique<WideCascade>(channels, bits_);
        }
        wide_[s]->inverse(residuals, head);
    }
}

template class StreamCascadesOf<int16_t>;
template class StreamCascadesOf<int32_t>;

}  // namespace vo
