// Running the stage lists of a frame's streams.
#include "codec/stream_cascades.h"

#include "codec/format_version.h"
#include "codec/frame_head.h"
#include "transforms/transform_cascade.h"

namespace vo {

StreamCascades::StreamCascades(const StreamLayout& layout, const FormatVersion& format,
                               Diagnostics* diagnostics)
    : layout_(layout), format_(format), diagnostics_(diagnostics) {
    for (int32_t s = 0; s < layout_.streamCount(); ++s)
        stages_.push_back(std::make_unique<TransformStages>());
    cascades_.resize(stages_.size());
}

StreamCascades::~StreamCascades() = default;

void StreamCascades::restart() {
    for (size_t s = 0; s < stages_.size(); ++s) {
        const int32_t channels = layout_.streamChannels(static_cast<int32_t>(s));
        cascades_[s] = std::make_unique<TransformCascade>(
            channels,
            stages_[s]->getTransformStages(channels, true, format_.stageRecipe(), diagnostics_),
            false, diagnostics_);
    }
}

size_t StreamCascades::stageCount() const {
    return cascades_.empty() || !cascades_[0] ? format_.stageCount : cascades_[0]->stages().size();
}

void StreamCascades::forwardStage(size_t i, Frame& frame, StreamFrames& parts) {
    parts.heads.resize(cascades_.size());
    if (!layout_.split()) {
        if (i == 0) startFrameHead(format_.rules, layout_.channels, frame, parts.heads[0]);
        cascades_[0]->forwardStage(i, frame, parts.heads[0]);
        return;
    }
    if (i == 0) splitFrame(layout_, frame, parts);
    for (size_t s = 0; s < cascades_.size(); ++s) {
        if (i == 0)
            startFrameHead(format_.rules, layout_.streamChannels(static_cast<int32_t>(s)),
                           parts.parts[s], parts.heads[s]);
        cascades_[s]->forwardStage(i, parts.parts[s], parts.heads[s]);
    }
}

void StreamCascades::inverseStage(size_t i, Frame& frame, StreamFrames& parts) {
    if (!layout_.split()) {
        cascades_[0]->inverseStage(i, frame, parts.heads[0]);
        return;
    }
    for (size_t s = 0; s < cascades_.size(); ++s)
        cascades_[s]->inverseStage(i, parts.parts[s], parts.heads[s]);
}

void StreamCascades::finishFrame(Frame& frame, StreamFrames& parts, int32_t count) const {
    if (!layout_.split()) {
        finishFrameHead(format_.rules, layout_.channels, frame, parts.heads[0]);
        frame.resize(static_cast<size_t>(count));
        return;
    }
    for (size_t s = 0; s < parts.parts.size(); ++s)
        finishFrameHead(format_.rules, layout_.streamChannels(static_cast<int32_t>(s)),
                        parts.parts[s], parts.heads[s]);
    joinFrame(layout_, parts, count, frame);
}

}  // namespace vo
