// Opening, feeding and closing the coder of one segment.
#include "codec/segment_encoder.h"

namespace vo {

SegmentEncoder::SegmentEncoder(Diagnostics* diagnostics) : diagnostics_(diagnostics) {}
SegmentEncoder::~SegmentEncoder() = default;

void SegmentEncoder::encodeFrame(int32_t channels, const Frame& residuals, ByteSink& out,
                                 bool last) {
    // A null coder_ means no open segment. channels and out count only here; later frames keep the
    // first frame's sink.
    if (!coder_) {
        bitstream_ = std::make_unique<BitstreamFast>(out, diagnostics_);
        coder_ = std::make_unique<EntropyCoderV3>(channels, *bitstream_, diagnostics_);
    }
    coder_->encodeBlock(residuals);
    if (last) {
        // The coder finishes through the bit writer, so the flush follows, and the coder is
        // destroyed before the writer it refers to.
        coder_->finishEncoding();
        bitstream_->flush();
        coder_.reset();
        bitstream_.reset();
    }
}

}  // namespace vo
