// Decoding one coded segment: its bit reader, its residual decoder (chosen by
// the format version) and its stage list, all started afresh at the
// segment's first frame and carried from frame to frame within it. The bytes
// come from any ByteSource: the compressed file itself, standard input, or a
// segment read ahead into memory by the parallel decoder. Each object is used
// by one thread at a time; objects on different threads share nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codec/channel_streams.h"
#include "common/format_rules.h"
#include "common/frame.h"
#include "io/byte_io.h"

namespace vo {

class BitstreamFast;
class Diagnostics;
template <typename Sample>
class EntropyCoderOf;
template <typename Sample>
class StreamCascadesOf;
struct FormatVersion;

// Sample is int16_t, or int32_t for samples of `bits` (17 to 24) bits.
template <typename Sample>
class SegmentDecoderOf {
  public:
    using Values = std::vector<Sample>;
    using Parts = StreamFramesOf<Sample>;

    // layout and format as in the file's header; format (a row of the
    // version table) and diagnostics (null unless -debug) must outlive the
    // object.
    SegmentDecoderOf(const StreamLayout& layout, const FormatVersion& format,
                     Diagnostics* diagnostics = nullptr, int32_t bits = 16);
    ~SegmentDecoderOf();
    SegmentDecoderOf(const SegmentDecoderOf&) = delete;
    SegmentDecoderOf& operator=(const SegmentDecoderOf&) = delete;

    // Starts a segment whose first coded byte is the next byte of source:
    // fresh reader, decoder and stages. source is not owned and must outlive
    // the segment's frames. codedBytes is the segment's length when the file
    // records it (a version with a trailer offset), else -1; frames is its frame count. With a
    // length, every frame must stay inside the segment and its last frame
    // must end exactly where the encoder closed it, or the frame fails as
    // damaged: a segment's bytes then mean the same on every decoding path.
    void startSegment(ByteSource& source, int64_t codedBytes = -1, int32_t frames = 0);

    // The next frame of the segment, count samples (count > 0). Throws Error
    // on damaged coded data. REQUIRES: startSegment was called.
    void decodeFrame(Values& samples, int32_t count);

    // The two halves of decodeFrame, for running them on different threads
    // (frame f's residuals may be decoded while frame f-1 is restored):
    // decodeResiduals leaves the frame's heads and its coded values (in
    // frame for a layout of one stream: count, plus the pad sample of an
    // odd multi-channel frame; else each stream's in parts); restoreStage i
    // inverts stage i of every stream (stages are inverted from the last to
    // the first); finishFrame shifts back wasted bits and leaves the count
    // samples in frame.
    void decodeResiduals(Values& frame, Parts& parts, int32_t count);
    void restoreStage(size_t i, Values& frame, Parts& parts);
    size_t stageCount() const;
    void finishFrame(Values& frame, Parts& parts, int32_t count) const;

    int32_t channels() const { return layout_.channels; }

  private:
    void checkExtent();

    StreamLayout layout_;
    const FormatVersion& format_;
    Diagnostics* diagnostics_;
    int64_t codedBytes_ = -1;
    int32_t frames_ = 0;
    int32_t framesDone_ = 0;
    std::unique_ptr<BitstreamFast> bitstream_;  // declared first: the coder refers to it
    std::vector<std::unique_ptr<EntropyCoderOf<Sample>>> coders_;  // per stream
    std::unique_ptr<StreamCascadesOf<Sample>> cascades_;
    Parts parts_;  // decodeFrame's
    int32_t bits_;
};

using SegmentDecoder = SegmentDecoderOf<int16_t>;
using WideSegmentDecoder = SegmentDecoderOf<int32_t>;

}  // namespace vo
