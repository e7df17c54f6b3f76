// Opening, feeding and closing the coder of one segment.
#include "codec/segment_encoder.h"

#include "codec/format_version.h"
#include "codec/frame_head.h"
#include "entropy/entropy_coder_v2.h"
#include "entropy/entropy_coder_v3.h"

namespace vo {

SegmentEncoder::SegmentEncoder(const FormatVersion& format, Diagnostics* diagnostics)
    : format_(format), diagnostics_(diagnostics) {}
SegmentEncoder::~SegmentEncoder() = default;

void SegmentEncoder::encodeFrame(int32_t channels, const Frame& residuals, const FrameHead& head,
                                 ByteSink& out, bool last) {
    if (!coder_) {
        bitstream_ = std::make_unique<BitstreamFast>(out, diagnostics_);
        if (format_.coder == CoderRules::version2) {
            coder_ = std::make_unique<EntropyCoderV2>(channels, *bitstream_, diagnostics_);
        } else {
            coder_ = std::make_unique<EntropyCoderV3>(channels, *bitstream_, diagnostics_,
                                                      format_.rules.splitHistograms);
        }
    }
    if (hasFrameHead(format_.rules, channels))
        writeFrameHead(*bitstream_, format_.rules, channels, head);
    coder_->encodeBlock(residuals);
    if (last) {
        coder_->finishEncoding();
        bitstream_->flush();
        coder_.reset();
        bitstream_.reset();
    }
}

}  // namespace vo
