// Opening, feeding and closing the coder of one segment.
#include "codec/segment_encoder.h"

#include <type_traits>

#include "codec/format_version.h"
#include "codec/frame_head.h"
#include "entropy/entropy_coder_v2.h"
#include "entropy/entropy_coder_v3.h"

namespace vo {

// Residuals of one segment go through one bit writer shared by the streams, with one coder per
// stream. The two are built when a frame arrives while no coder exists, so an empty coder list is
// what marks a closed segment. Later frames reuse them, which carries the coder state forward
// until the frame flagged last ends the bit stream and destroys both.
template <typename Sample>
SegmentEncoderOf<Sample>::SegmentEncoderOf(const StreamLayout& layout, const FormatVersion& format,
                                           Diagnostics* diagnostics, int32_t bits)
    : layout_(layout), format_(format), diagnostics_(diagnostics), bits_(bits) {}
template <typename Sample>
SegmentEncoderOf<Sample>::~SegmentEncoderOf() = default;

template <typename Sample>
void SegmentEncoderOf<Sample>::encodeFrame(const Values& residuals, const Parts& parts,
                                           ByteSink& out, bool last) {
    // The sink is used only when a segment opens; later frames of that segment are written through
    // the same bit writer, whatever sink they pass.
    const int32_t streams = layout_.streamCount();
    if (coders_.empty()) {
        bitstream_ = std::make_unique<BitstreamFast>(out, diagnostics_);
        for (int32_t s = 0; s < streams; ++s) {
            const int32_t channels = layout_.streamChannels(s);
            // Wide samples have a single coder, so the version's coder rule is consulted for
            // 16-bit samples only.
            if constexpr (std::is_same_v<Sample, int32_t>) {
                coders_.push_back(std::make_unique<WideEntropyCoderV3>(channels, *bitstream_,
                                                                       diagnostics_, bits_));
            } else if (format_.coder == CoderRules::version2) {
                coders_.push_back(
                    std::make_unique<EntropyCoderV2>(channels, *bitstream_, diagnostics_));
            } else {
                coders_.push_back(std::make_unique<EntropyCoderV3>(
                    channels, *bitstream_, diagnostics_, format_.rules.splitHistograms));
            }
        }
    }
    // Streams share one bit sequence, so this order is part of the format: two streams give head
    // 0, block 0, head 1, block 1. Heads come from parts even when the residuals do not.
    for (int32_t s = 0; s < streams; ++s) {
        const int32_t channels = layout_.streamChannels(s);
        const auto i = static_cast<size_t>(s);
        if (hasFrameHead(format_.rules, channels))
            writeFrameHead(*bitstream_, format_.rules, channels, parts.heads[i], bits_);
        coders_[i]->encodeBlock(layout_.split() ? parts.parts[i] : residuals);
    }
    if (last) {
        coders_[0]->finishEncoding();  // ends the bit stream the streams share
        bitstream_->flush();
        // Coders go before the bit writer they refer to.
        coders_.clear();
        bitstream_.reset();
    }
}

template class SegmentEncoderOf<int16_t>;
template class SegmentEncoderOf<int32_t>;

}  // namespace vo
