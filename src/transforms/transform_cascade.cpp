// Runs the stage list over a frame with timers and debug checksums.
#include "transforms/transform_cascade.h"

#include <string>
#include <utility>

#include "diagnostics/diagnostics.h"

namespace vo {

namespace {

std::string stageTimerName(size_t i) { return "stage" + std::to_string(i); }

}  // namespace

TransformCascade::TransformCascade(int32_t channels, const std::vector<Transform*>& stages,
                                   bool flag, Diagnostics* diagnostics)
    : channels_(channels), flag_(flag), diagnostics_(diagnostics), stages_(stages) {
    blockStages_.reserve(stages_.size());
    for (Transform* stage : stages_) blockStages_.push_back(dynamic_cast<BlockTransform*>(stage));
}

// A stage that is not a block transform is run through its block operation on
// a block whose second array is the frame, which is what a block transform's
// block operation does too.
void TransformCascade::runForward(size_t i, Frame& samples) {
    if (BlockTransform* stage = blockStages_[i]) {
        stage->transformFast(samples);
    } else if (stages_[i] != nullptr) {
        SampleBlock block;
        block.second = std::move(samples);
        stages_[i]->transformBlock(block);
        samples = std::move(block.second);
    }
}

void TransformCascade::runInverse(size_t i, Frame& residuals) {
    if (BlockTransform* stage = blockStages_[i]) {
        stage->inverseTransformFast(residuals);
    } else if (stages_[i] != nullptr) {
        SampleBlock block;
        block.second = std::move(residuals);
        stages_[i]->inverseTransformBlock(block);
        residuals = std::move(block.second);
    }
}

void TransformCascade::forwardStage(size_t i, Frame& samples) {
    if (!diagnostics_) {
        runForward(i, samples);
        return;
    }
    const std::string name = stageTimerName(i);
    diagnostics_->startTimer(name);
    runForward(i, samples);
    diagnostics_->stopTimer(name);
    diagnostics_->recordLayerChecksum(static_cast<int32_t>(i), samples);
}

void TransformCascade::inverseStage(size_t i, Frame& residuals) {
    if (!diagnostics_) {
        runInverse(i, residuals);
        return;
    }
    // The checksum of the array before stage i inverts it equals the
    // encoder's checksum after stage i's forward pass.
    diagnostics_->recordLayerChecksum(static_cast<int32_t>(i), residuals);
    const std::string name = stageTimerName(i);
    diagnostics_->startTimer(name);
    runInverse(i, residuals);
    diagnostics_->stopTimer(name);
}

void TransformCascade::forwardStage(size_t i, Frame& samples, FrameHead& head) {
    if (stages_[i] != nullptr) stages_[i]->beginFrame(head, true);
    forwardStage(i, samples);
}

void TransformCascade::inverseStage(size_t i, Frame& residuals, FrameHead& head) {
    if (stages_[i] != nullptr) stages_[i]->beginFrame(head, false);
    inverseStage(i, residuals);
}

void TransformCascade::transformFrame(Frame& samples, FrameHead& head) {
    ScopedTimer timer(diagnostics_, "entiretransforms");
    for (size_t i = 0; i < stages_.size(); ++i) forwardStage(i, samples, head);
}

void TransformCascade::inverseTransformFrame(Frame& residuals, FrameHead& head) {
    ScopedTimer timer(diagnostics_, "entiretransforms");
    for (size_t i = stages_.size(); i-- > 0;) inverseStage(i, residuals, head);
}

void TransformCascade::transformFast(Frame& samples) {
    ScopedTimer timer(diagnostics_, "entiretransforms");
    for (size_t i = 0; i < stages_.size(); ++i) forwardStage(i, samples);
}

void TransformCascade::inverseTransformFast(Frame& residuals) {
    for (size_t i = stages_.size(); i-- > 0;) inverseStage(i, residuals);
}

}  // namespace vo
