// Frame decoding within one coded segment.
#include "codec/segment_decoder.h"

#include "codec/vo_format.h"
#include "diagnostics/diagnostics.h"
#include "entropy/bitstream_fast.h"
#include "entropy/entropy_coder_v2.h"
#include "entropy/entropy_coder_v3.h"
#include "transforms/transform_cascade.h"

namespace vo {

SegmentDecoder::SegmentDecoder(int32_t channels, int32_t version, Diagnostics* diagnostics)
    : channels_(channels), version_(version), diagnostics_(diagnostics) {}

SegmentDecoder::~SegmentDecoder() = default;

void SegmentDecoder::startSegment(ByteSource& source) {
    // The coder holds a reference to the bit reader, so it is destroyed first; replacing the
    // reader while the old coder lived would leave that reference dangling.
    coder_.reset();
    bitstream_.reset();
    bitstream_ = std::make_unique<BitstreamFast>(source, diagnostics_);
    // Version 2 gets its own coder; every other value takes the version 3 coder.
    if (version_ == 2) {
        coder_ = std::make_unique<EntropyCoderV2>(channels_, *bitstream_, diagnostics_);
    } else {
        coder_ = std::make_unique<EntropyCoderV3>(channels_, *bitstream_, diagnostics_);
    }
    cascade_ = std::make_unique<TransformCascade>(
        channels_, stages_.getTransformStages(channels_, true, version_, diagnostics_), false,
        diagnostics_);
    coder_->startDecoding();
}

void SegmentDecoder::decodeResiduals(Frame& residuals, int32_t count) {
    ScopedTimer timer(diagnostics_, "Entropy Coding");
    // The count is rounded up to whole pairs: 5 samples in 2 channels are decoded as 6 values, in
    // mono as 5.
    coder_->decodeBlock(residuals, codedSampleCount(count, channels_));
}

// Gives 0 until the first startSegment has built a cascade.
size_t SegmentDecoder::stageCount() const { return cascade_ ? cascade_->stages().size() : 0; }

void SegmentDecoder::restoreStage(size_t i, Frame& frame) { cascade_->inverseStage(i, frame); }

void SegmentDecoder::finishFrame(Frame& frame, int32_t count) {
    frame.resize(static_cast<size_t>(count));
}

// Works in place: samples first holds the residuals, then the stages turn them into samples. The
// pad sample is dropped last, so the stages still see whole pairs.
void SegmentDecoder::decodeFrame(Frame& samples, int32_t count) {
    decodeResiduals(samples, count);
    cascade_->inverseTransformFast(samples);
    finishFrame(samples, count);
}

}  // namespace vo
