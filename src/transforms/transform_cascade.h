// The one transform the drivers apply to a frame: the stage list run forward
// in list order when encoding and inverted in reverse order when decoding, so
// every stage's inverse sees exactly the array its forward pass produced.
// Under -debug it feeds the "entiretransforms" and "stage<i>" timers and the
// per-stage checksums that show where a decoder first departs from its
// encoder; otherwise it only runs the stages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "transforms/transform.h"

namespace vo {

class Diagnostics;

class TransformCascade final : public BlockTransform {
  public:
    // The stages are not owned (they belong to the stream's TransformStages);
    // they must outlive the cascade. The flag is kept and not consulted.
    // diagnostics (null unless -debug) must outlive the cascade too.
    TransformCascade(int32_t channels, const std::vector<Transform*>& stages, bool flag,
                     Diagnostics* diagnostics = nullptr);

    void transformFast(Frame& samples) override;
    void inverseTransformFast(Frame& residuals) override;

    // One stage of the above, with its timer and checksum, for callers that
    // run the stages of consecutive frames on different threads (stage i on
    // frame f while stage i+1 works on frame f-1). transformFast is
    // forwardStage 0, 1, ... in turn; inverseTransformFast is inverseStage
    // from the last down to 0.
    void forwardStage(size_t i, Frame& samples);
    void inverseStage(size_t i, Frame& residuals);
    // The same with the frame's head handed to the stage first (formats
    // whose frames carry one): forward, the stage may fill in its fields.
    void forwardStage(size_t i, Frame& samples, FrameHead& head);
    void inverseStage(size_t i, Frame& residuals, FrameHead& head);
    // Every stage of a frame with its head, in the order of transformFast or
    // inverseTransformFast.
    void transformFrame(Frame& samples, FrameHead& head);
    void inverseTransformFrame(Frame& residuals, FrameHead& head);

    int32_t channels() const { return channels_; }
    bool flag() const { return flag_; }
    const std::vector<Transform*>& stages() const { return stages_; }

  private:
    void runForward(size_t i, Frame& samples);
    void runInverse(size_t i, Frame& residuals);

    int32_t channels_;
    bool flag_;
    Diagnostics* diagnostics_;
    std::vector<Transform*> stages_;
    // The same stages as block transforms (the form every stage of the codec
    // has); null for a stage that only offers the block interface.
    std::vector<BlockTransform*> blockStages_;
};

}  // namespace vo
