// Running the stage lists of a frame's streams.
#include "codec/stream_cascades.h"

#include "codec/format_version.h"
#include "codec/frame_head.h"
#include "transforms/transform_cascade.h"
#include "transforms/wide_cascade.h"

namespace vo {

namespace {

// Each stream's samples pass through its own cascade, forwards when encoding and backwards when
// decoding, with its frame head carrying per-frame side data between the steps. The restart call
// must come before any stage runs, since construction leaves the cascades null. One-stream layouts
// work directly on the frame; split layouts work on the parts, which are filled before the first
// forward stage and joined after the last inverse. These overloads select the 16-bit or wide path
// at compile time from the pointer's type alone.
constexpr bool isWide(const Frame*) { return false; }
constexpr bool isWide(const WideFrame*) { return true; }

}  // namespace

template <typename Sample>
StreamCascadesOf<Sample>::StreamCascadesOf(const StreamLayout& layout, const FormatVersion& format,
                                           Diagnostics* diagnostics, int32_t bits)
    : layout_(layout), format_(format), diagnostics_(diagnostics), bits_(bits) {
    for (int32_t s = 0; s < layout_.streamCount(); ++s)
        stages_.push_back(std::make_unique<TransformStages>());
    // Both lists get one slot per stream whatever the sample type, so the size of cascades_ serves
    // as the stream count even for wide samples, where its entries stay null.
    cascades_.resize(stages_.size());
    wide_.resize(stages_.size());
}

template <typename Sample>
StreamCascadesOf<Sample>::~StreamCascadesOf() = default;

template <typename Sample>
void StreamCascadesOf<Sample>::restart() {
    // Replacing the cascade drops what the previous segment adapted, so encoder and decoder begin
    // each segment from the same state.
    for (size_t s = 0; s < stages_.size(); ++s) {
        const int32_t channels = layout_.streamChannels(static_cast<int32_t>(s));
        if constexpr (isWide(static_cast<const Values*>(nullptr))) {
            wide_[s] = std::make_unique<WideCascade>(channels, bits_);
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
    // Before the first restart there is no cascade to ask, so the count comes from the version's
    // row.
    return cascades_.empty() || !cascades_[0] ? format_.stageCount : cascades_[0]->stages().size();
}

template <typename Sample>
void StreamCascadesOf<Sample>::forwardStage(size_t i, Values& frame, Parts& parts) {
    parts.heads.resize(cascades_.size());
    const auto run = [&](size_t s, Values& samples) {
        const int32_t channels = layout_.streamChannels(static_cast<int32_t>(s));
        if constexpr (isWide(static_cast<const Values*>(nullptr))) {
            startFrameHead(format_.rules, channels, samples, parts.heads[s]);
            wide_[s]->forward(samples, parts.heads[s]);
        } else {
            // Only stage 0 may start the head: it shifts the samples, and a later stage would
            // shift values that are already residuals.
            if (i == 0) startFrameHead(format_.rules, channels, samples, parts.heads[s]);
            cascades_[s]->forwardStage(i, samples, parts.heads[s]);
        }
    };
    if (!layout_.split()) {
        run(0, frame);
        return;
    }
    // Splitting must precede the loop, which reads only the parts; later stages find them already
    // filled.
    if (i == 0) splitFrame(layout_, frame, parts);
    for (size_t s = 0; s < cascades_.size(); ++s) run(s, parts.parts[s]);
}

template <typename Sample>
void StreamCascadesOf<Sample>::inverseStage(size_t i, Values& frame, Parts& parts) {
    // The heads must already hold this frame's decoded values, as nothing here creates them.
    const auto run = [&](size_t s, Values& residuals) {
        if constexpr (isWide(static_cast<const Values*>(nullptr))) {
            wide_[s]->inverse(residuals, parts.heads[s]);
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
        } else {
            finishFrameHead(format_.rules, channels, samples, parts.heads[s]);
        }
    };
    if (!layout_.split()) {
        finish(0, frame);
        // Drops the pad sample: a stereo frame of 5 samples is coded as 6 values and cut back to 5
        // here.
        frame.resize(static_cast<size_t>(count));
        return;
    }
    // Wasted bits are restored per stream before joining, because each stream has its own head and
    // the joined frame no longer keeps them apart.
    for (size_t s = 0; s < parts.parts.size(); ++s) finish(s, parts.parts[s]);
    joinFrame(layout_, parts, count, frame);
}

template class StreamCascadesOf<int16_t>;
template class StreamCascadesOf<int32_t>;

}  // namespace vo
