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

class SegmentEncoder {
  public:
    // Codes the streams of layout with the coder rules of format, a row of
    // the version table; diagnostics (null unless -debug) must outlive the
    // object.
    SegmentEncoder(const StreamLayout& layout, const FormatVersion& format,
                   Diagnostics* diagnostics = nullptr);
    ~SegmentEncoder();
    SegmentEncoder(const SegmentEncoder&) = delete;
    SegmentEncoder& operator=(const SegmentEncoder&) = delete;

    // Codes one frame of residuals (in residuals for a layout of one stream,
    // else in parts), stream after stream, each after its head when the
    // version's rules give frames one, into the current segment, starting
    // one when none is open; with last set, closes the segment so that the
    // next frame starts on a byte boundary.
    void encodeFrame(const Frame& residuals, const StreamFrames& parts, ByteSink& out, bool last);

  private:
    std::unique_ptr<BitstreamFast> bitstream_;           // declared first: the coder refers to it
    std::vector<std::unique_ptr<EntropyCoder>> coders_;  // per stream
    StreamLayout layout_;
    const FormatVersion& format_;
    Diagnostics* diagnostics_;
};

}  // namespace vo
