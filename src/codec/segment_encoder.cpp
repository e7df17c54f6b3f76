// Opening, feeding and closing the coder of one segment.
#include "codec/segment_encoder.h"

#include "codec/format_version.h"
#include "codec/frame_head.h"
#include "entropy/entropy_coder_v2.h"
#include "entropy/entropy_coder_v3.h"

namespace vo {

SegmentEncoder::SegmentEncoder(const StreamLayout& layout, const FormatVersion& format,
                               Diagnostics* diagnostics)
    : layout_(layout), format_(format), diagnostics_(diagnostics) {}
SegmentEncoder::~SegmentEncoder() = default;

void SegmentEncoder::encodeFrame(const Frame& residuals, const StreamFrames& parts, ByteSink& out,
                                 bool last) {
    const int32_t streams = layout_.streamCount();
    if (coders_.empty()) {
        bitstream_ = std::make_unique<BitstreamFast>(out, diagnostics_);
        for (int32_t s = 0; s < streams; ++s) {
            const int32_t channels = layout_.streamChannels(s);
            if (format_.coder == CoderRules::version2) {
                coders_.push_back(
                    std::make_unique<EntropyCoderV2>(channels, *bitstream_, diagnostics_));
            } else {
                coders_.push_back(std::make_unique<EntropyCoderV3>(
                    channels, *bitstream_, diagnostics_, format_.rules.splitHistograms));
            }
        }
    }
    for (int32_t s = 0; s < streams; ++s) {
        const int32_t channels = layout_.streamChannels(s);
        const auto i = static_cast<size_t>(s);
        if (hasFrameHead(format_.rules, channels))
            writeFrameHead(*bitstream_, format_.rules, channels, parts.heads[i]);
        coders_[i]->encodeBlock(layout_.split() ? parts.parts[i] : residuals);
    }
    if (last) {
        coders_[0]->finishEncoding();  // ends the bit stream the streams share
        bitstream_->flush();
        coders_.clear();
        bitstream_.reset();
    }
}

}  // namespace vo
