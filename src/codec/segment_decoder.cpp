// Frame decoding within one coded segment.
#include "codec/segment_decoder.h"

#include "codec/format_version.h"
#include "codec/frame_head.h"
#include "codec/vo_format.h"
#include "diagnostics/diagnostics.h"
#include "entropy/bitstream_fast.h"
#include "entropy/entropy_coder_v2.h"
#include "entropy/entropy_coder_v3.h"
#include "entropy/residual_model.h"
#include "transforms/transform_cascade.h"

namespace vo {

SegmentDecoder::SegmentDecoder(int32_t channels, const FormatVersion& format,
                               Diagnostics* diagnostics)
    : channels_(channels), format_(format), diagnostics_(diagnostics) {}

SegmentDecoder::~SegmentDecoder() = default;

void SegmentDecoder::startSegment(ByteSource& source, int64_t codedBytes, int32_t frames) {
    codedBytes_ = codedBytes;
    frames_ = frames;
    framesDone_ = 0;
    coder_.reset();
    bitstream_.reset();
    bitstream_ = std::make_unique<BitstreamFast>(source, diagnostics_);
    if (format_.coder == CoderRules::version2) {
        coder_ = std::make_unique<EntropyCoderV2>(channels_, *bitstream_, diagnostics_);
    } else {
        coder_ = std::make_unique<EntropyCoderV3>(channels_, *bitstream_, diagnostics_,
                                                  format_.rules.splitHistograms);
    }
    cascade_ = std::make_unique<TransformCascade>(
        channels_, stages_.getTransformStages(channels_, true, format_.stageRecipe(), diagnostics_),
        false, diagnostics_);
    coder_->startDecoding();
}

void SegmentDecoder::decodeResiduals(Frame& residuals, FrameHead& head, int32_t count) {
    ScopedTimer timer(diagnostics_, "Entropy Coding");
    head = hasFrameHead(format_.rules, channels_)
               ? readFrameHead(*bitstream_, format_.rules, channels_)
               : FrameHead{};
    coder_->decodeBlock(residuals, codedSampleCount(count, channels_));
    if (codedBytes_ >= 0) checkExtent();
}

void SegmentDecoder::checkExtent() {
    // The reader takes exactly as many bits as the encoder shifted out, plus
    // the 31 it reads ahead at the start. The encoder closes a segment with
    // two more bits, pads them to a byte and adds a zero byte, so a
    // segment's length follows from the bits its frames take.
    const int64_t written = bitstream_->bitsRead() - 31 + 2;
    const bool inside = written <= 8 * (codedBytes_ - 1);
    const bool last = ++framesDone_ == frames_;
    if (!inside || (last && (written + 7) / 8 + 1 != codedBytes_)) residual::corruptInput();
}

size_t SegmentDecoder::stageCount() const { return cascade_ ? cascade_->stages().size() : 0; }

void SegmentDecoder::restoreStage(size_t i, Frame& frame, FrameHead& head) {
    cascade_->inverseStage(i, frame, head);
}

void SegmentDecoder::finishFrame(Frame& frame, const FrameHead& head, int32_t count) const {
    finishFrameHead(format_.rules, channels_, frame, head);
    frame.resize(static_cast<size_t>(count));
}

void SegmentDecoder::decodeFrame(Frame& samples, int32_t count) {
    FrameHead head;
    decodeResiduals(samples, head, count);
    cascade_->inverseTransformFrame(samples, head);
    finishFrame(samples, head, count);
}

}  // namespace vo
