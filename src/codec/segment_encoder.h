// The coding state of the segment being written: the residual coder and its
// bit writer, created with the segment's first frame and closed (finished,
// flushed to a byte boundary, destroyed) with its last. One per coded
// stream; streams on different threads share nothing.
#pragma once

#include <cstdint>
#include <memory>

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
    // Codes with the coder rules of format, a row of the version table;
    // diagnostics (null unless -debug) must outlive the object.
    explicit SegmentEncoder(const FormatVersion& format, Diagnostics* diagnostics = nullptr);
    ~SegmentEncoder();
    SegmentEncoder(const SegmentEncoder&) = delete;
    SegmentEncoder& operator=(const SegmentEncoder&) = delete;

    // Codes one frame of residuals, after its head when the version's rules
    // give frames one, into the current segment, starting one when none is
    // open; with last set, closes the segment so that the next frame starts
    // on a byte boundary.
    void encodeFrame(int32_t channels, const Frame& residuals, const FrameHead& head, ByteSink& out,
                     bool last);

  private:
    std::unique_ptr<BitstreamFast> bitstream_;  // declared first: the coder refers to it
    std::unique_ptr<EntropyCoder> coder_;
    const FormatVersion& format_;
    Diagnostics* diagnostics_;
};

}  // namespace vo
