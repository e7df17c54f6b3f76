// The stage lists of a frame's streams (see codec/channel_streams.h): one
// transform cascade per stream, each with its own adaptive state, built
// afresh at every segment start. Stage i of a frame runs stage i of every
// stream in stream order, so callers that run stages of consecutive frames
// on different threads step through a frame exactly as for a file of one
// stream. Used by one thread at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "codec/channel_streams.h"
#include "transforms/stage_factory.h"

namespace vo {

class Diagnostics;
class TransformCascade;
struct FormatVersion;

class StreamCascades {
  public:
    // format (a row of the version table) and diagnostics (null unless
    // -debug) must outlive the object.
    StreamCascades(const StreamLayout& layout, const FormatVersion& format,
                   Diagnostics* diagnostics);
    ~StreamCascades();
    StreamCascades(const StreamCascades&) = delete;
    StreamCascades& operator=(const StreamCascades&) = delete;

    // Fresh stages for every stream: a segment starts.
    void restart();
    // Stages per stream.
    size_t stageCount() const;

    // Encoding, stage i of every stream. Stage 0 first starts the frame's
    // heads (shifting out wasted bits) and, for a split layout, splits frame
    // (its samples, a one-stream frame already padded) into parts.
    void forwardStage(size_t i, Frame& frame, StreamFrames& parts);
    // Decoding, the inverse of stage i of every stream, on the residuals the
    // segment decoder left in frame (one stream) or parts.
    void inverseStage(size_t i, Frame& frame, StreamFrames& parts);
    // After stage 0's inverse: the wasted bits shifted back in and the frame
    // of count samples made whole (joined from the parts when split).
    void finishFrame(Frame& frame, StreamFrames& parts, int32_t count) const;

    const StreamLayout& layout() const { return layout_; }

  private:
    StreamLayout layout_;
    const FormatVersion& format_;
    Diagnostics* diagnostics_;
    std::vector<std::unique_ptr<TransformStages>> stages_;  // per stream
    std::vector<std::unique_ptr<TransformCascade>> cascades_;
};

}  // namespace vo
