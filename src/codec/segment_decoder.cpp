// Frame decoding within one coded segment.
#include "codec/segment_decoder.h"

#include <type_traits>

#include "codec/format_version.h"
#include "codec/frame_head.h"
#include "codec/stream_cascades.h"
#include "codec/vo_format.h"
#include "diagnostics/diagnostics.h"
#include "entropy/bitstream_fast.h"
#include "entropy/entropy_coder_v2.h"
#include "entropy/entropy_coder_v3.h"
#include "entropy/residual_model.h"

namespace vo {

template <typename Sample>
SegmentDecoderOf<Sample>::SegmentDecoderOf(const StreamLayout& layout, const FormatVersion& format,
                                           Diagnostics* diagnostics, int32_t bits)
    : layout_(layout),
      format_(format),
      diagnostics_(diagnostics),
      cascades_(std::make_unique<StreamCascadesOf<Sample>>(layout, format, diagnostics, bits)),
      bits_(bits) {}

template <typename Sample>
SegmentDecoderOf<Sample>::~SegmentDecoderOf() = default;

// Resets all that one segment must not hand to the next, so segments decode independently. A
// negative codedBytes turns the extent check off.
template <typename Sample>
void SegmentDecoderOf<Sample>::startSegment(ByteSource& source, int64_t codedBytes,
                                            int32_t frames) {
    codedBytes_ = codedBytes;
    frames_ = frames;
    framesDone_ = 0;
    // The old coders go before the bit stream they were given by reference.
    coders_.clear();
    bitstream_.reset();
    bitstream_ = std::make_unique<BitstreamFast>(source, diagnostics_);
    for (int32_t s = 0; s < layout_.streamCount(); ++s) {
        const int32_t channels = layout_.streamChannels(s);
        // 32-bit samples use the wide coder whatever format_.coder says.
        if constexpr (std::is_same_v<Sample, int32_t>) {
            coders_.push_back(
                std::make_unique<WideEntropyCoderV3>(channels, *bitstream_, diagnostics_, bits_));
        } else if (format_.coder == CoderRules::version2) {
            coders_.push_back(
                std::make_unique<EntropyCoderV2>(channels, *bitstream_, diagnostics_));
        } else {
            coders_.push_back(std::make_unique<EntropyCoderV3>(channels, *bitstream_, diagnostics_,
                                                               format_.rules.splitHistograms));
        }
    }
    // The cascades are built once in the constructor and serve every segment, so they are
    // restarted rather than replaced.
    cascades_->restart();
    coders_[0]->startDecoding();  // starts the bit stream the streams share
}

template <typename Sample>
void SegmentDecoderOf<Sample>::decodeResiduals(Values& frame, Parts& parts, int32_t count) {
    ScopedTimer timer(diagnostics_, "Entropy Coding");
    const int32_t streams = layout_.streamCount();
    // One head per stream, kept in parts for the stages and finishFrame. Without a split the
    // residuals go straight into frame.
    parts.heads.resize(static_cast<size_t>(streams));
    if (layout_.split()) parts.parts.resize(static_cast<size_t>(streams));
    for (int32_t s = 0; s < streams; ++s) {
        const auto i = static_cast<size_t>(s);
        const int32_t channels = layout_.streamChannels(s);
        // A stream's head precedes its own residuals in the shared bit stream, so the reads must
        // stay in this order: head, block, then the next stream.
        parts.heads[i] = hasFrameHead(format_.rules, channels)
                             ? readFrameHead(*bitstream_, format_.rules, channels, bits_)
                             : FrameHead{};
        coders_[i]->decodeBlock(layout_.split() ? parts.parts[i] : frame,
                                codedSampleCount(streamSampleCount(layout_, s, count), channels));
    }
    if (codedBytes_ >= 0) checkExtent();
}
template <typename Sample>
void SegmentDecoderOf<Sample>::checkExtent() {
    // The reader takes exactly as many bits as the encoder shifted out, plus
    // the 31 it reads ahead at the start. The encoder closes a segment with
    // two more bits, pads them to a byte and adds a zero byte, so a
    // segment's length follows from the bits its frames take.
    const int64_t written = bitstream_->bitsRead() - 31 + 2;
    // The zero byte at the end holds no frame bits, hence codedBytes_ - 1. Testing after every
    // frame finds an overrun before the segment's last one.
    const bool inside = written <= 8 * (codedBytes_ - 1);
    const bool last = ++framesDone_ == frames_;
    // If the frames took 100 bits, bitsRead is 131 and written 102: 13 bytes and the zero byte, so
    // codedBytes_ must be 14. Only the last frame can be held to the exact length.
    if (!inside || (last && (written + 7) / 8 + 1 != codedBytes_)) residual::corruptInput();
}

template <typename Sample>
size_t SegmentDecoderOf<Sample>::stageCount() const {
    return cascades_->stageCount();
}

// Stages must be undone from the last index to the first, as decodeFrame does, after
// decodeResiduals has filled frame and parts.
template <typename Sample>
void SegmentDecoderOf<Sample>::restoreStage(size_t i, Values& frame, Parts& parts) {
    cascades_->inverseStage(i, frame, parts);
}

template <typename Sample>
void SegmentDecoderOf<Sample>::finishFrame(Values& frame, Parts& parts, int32_t count) const {
    cascades_->finishFrame(frame, parts, count);
}

// The whole path of one frame: residuals, stages, finish. A caller that runs these steps itself
// passes its own Parts; here parts_ is reused from frame to frame.
template <typename Sample>
void SegmentDecoderOf<Sample>::decodeFrame(Values& samples, int32_t count) {
    decodeResiduals(samples, parts_, count);
    {
        ScopedTimer timer(diagnostics_, "entiretransforms");
        // Counts down without an unsigned wrap: 3 stages give 2, 1, 0, and none skips the loop.
        for (size_t i = stageCount(); i-- > 0;) restoreStage(i, samples, parts_);
    }
    finishFrame(samples, parts_, count);
}

// The member definitions are in this source file, so another sample type needs its own line here
// to link.
template class SegmentDecoderOf<int16_t>;
template class SegmentDecoderOf<int32_t>;

}  // namespace vo
