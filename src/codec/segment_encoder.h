// The coding state of the segment being written: the residual coder and its
// bit writer, created with the segment's first frame and closed (finished,
// flushed to a byte boundary, destroyed) with its last. One per coded
// stream; streams on different threads share nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codec/channel_streams.h"
#include "common/format_rules.h"
#include "common/frame.h"
#include "entropy/bitstream_fast.h"
#include "entropy/entropy_coder.h"
#include "io/byte_io.h"

namespace vo {

class Diagnostics;
struct FormatVersion;

// Sample is int16_t, or int32_t for residuals of `bits` (17 to 24) bits.
template <typename Sample>
class SegmentEncoderOf {
  public:
    using Values = std::vector<Sample>;
    using Parts = StreamFramesOf<Sample>;

    // Codes the streams of layout with the coder rules of format, a row of
    // the version table; diagnostics (null unless -debug) must outlive the
    // object.
    SegmentEncoderOf(const StreamLayout& layout, const FormatVersion& format,
                     Diagnostics* diagnostics = nullptr, int32_t bits = 16);
    ~SegmentEncoderOf();
    SegmentEncoderOf(const SegmentEncoderOf&) = delete;
    SegmentEncoderOf& operator=(const SegmentEncoderOf&) = delete;

    // Codes one frame of residuals (in residuals for a layout of one stream,
    // else in parts), stream after stream, each after its head when the
    // version's rules give frames one, into the current segment, starting
    // one when none is open; with last set, closes the segment so that the
    // next frame starts on a byte boundary.
    void encodeFrame(const Values& residuals, const Parts& parts, ByteSink& out, bool last);

  private:
    std::unique_ptr<BitstreamFast> bitstream_;  // declared first: the coder refers to it
    std::vector<std::unique_ptr<EntropyCoderOf<Sample>>> coders_;  // per stream
    StreamLayout layout_;
    const FormatVersion& format_;
    Diagnostics* diagnostics_;
    int32_t bits_;
};

using SegmentEncoder = SegmentEncoderOf<int16_t>;
using WideSegmentEncoder = SegmentEncoderOf<int32_t>;

}  // namespace vo
