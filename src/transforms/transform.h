// The class tree of every signal transform. A forward transform turns a
// frame's samples into residuals in place; the inverse, run on an object built
// the same way and fed the same earlier frames, gives the samples back. Both
// sides adapt identically because they see the same values in the same order.
#pragma once

#include <cstdint>
#include <vector>

#include "common/format_rules.h"
#include "common/frame.h"
#include "common/wrap.h"

namespace vo {

// Two sample arrays and four integers; the block operations act on the
// second array only. Nothing in the codec itself uses blocks.
struct SampleBlock {
    Frame first;
    Frame second;
    int32_t value0 = 0;
    int32_t value1 = 0;
    int32_t value2 = 0;
    int32_t value3 = 0;
};

// Every transform object starts a cache line of its own and fills whole
// ones: the stages of one segment run at once on different workers (stage k
// on frame f while stage k+1 is on frame f-1), and a stage that shared a line
// with its neighbour's state would bounce it between their caches on every
// sample.
class alignas(64) Transform {
  public:
    virtual ~Transform() = default;
    // Copies of the blocks with transformBlock applied to each, in index order.
    virtual std::vector<SampleBlock> transform(const std::vector<SampleBlock>& blocks);
    virtual std::vector<SampleBlock> inverseTransform(const std::vector<SampleBlock>& blocks);
    virtual int32_t query() { return 0; }
    virtual void hook() {}
    virtual void transformBlock(SampleBlock& block) = 0;
    virtual void inverseTransformBlock(SampleBlock& block) = 0;
    // Called with a frame's head before the stage's pass over that frame
    // (the cascade's frame calls). When encoding, a stage that decides a
    // field of the head sets it here, and the later stages see it; when
    // decoding the head comes from the file and is only read.
    virtual void beginFrame(FrameHead& /*head*/, bool /*encoding*/) {}
};

class BlockTransform : public Transform {
  public:
    void transformBlock(SampleBlock& block) override { transformFast(block.second); }
    void inverseTransformBlock(SampleBlock& block) override { inverseTransformFast(block.second); }
    // Forward transform of one frame in place.
    virtual void transformFast(Frame& samples) = 0;
    // Inverse transform of one frame in place.
    virtual void inverseTransformFast(Frame& residuals) = 0;
};

class SampleTransform : public BlockTransform {
  public:
    // Element i, in index order, replaced by calcResidual / calcOriginal of it.
    void transformFast(Frame& samples) override;
    void inverseTransformFast(Frame& residuals) override;
    virtual int16_t calcResidual(int16_t x) = 0;
    virtual int16_t calcOriginal(int16_t r) = 0;
};

class Predictor : public SampleTransform {
  public:
    // residual = predict(last, 0) - x, reduced modulo 65536; last = x.
    int16_t calcResidual(int16_t x) override;
    // x = predict(last, 0) - r, reduced modulo 65536; last = x.
    int16_t calcOriginal(int16_t r) override;
    // Learns from last (the true value of the previously predicted sample) and
    // side (the other channel's newest sample, or 0), then predicts the next
    // sample of the stream.
    virtual int32_t predict(int16_t last, int16_t side) = 0;

  protected:
    int16_t last = 0;
};

}  // namespace vo
