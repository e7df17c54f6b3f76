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
class WideCascade;
struct FormatVersion;

// Sample is int16_t for the stage lists of 16-bit samples, int32_t for the
// wide list (transforms/wide_cascade.h) of samples of `bits` bits, which
// runs as one stage.
template <typename Sample>
class StreamCascadesOf {
  public:
    using Values = std::vector<Sample>;
    using Parts = StreamFramesOf<Sample>;

    // format (a row of the version table) and diagnostics (null unless
    // -debug) must outlive the object.
    StreamCascadesOf(const StreamLayout& layout, const FormatVersion& format,
                     Diagnostics* diagnostics, int32_t bits = 16);
    ~StreamCascadesOf();
    StreamCascadesOf(const StreamCascadesOf&) = delete;
    StreamCascadesOf& operator=(const StreamCascadesOf&) = delete;

    // Fresh stages for every stream: a segment starts.
    void restart();
    // Stages per stream.
    size_t stageCount() const;

    // Encoding, stage i of every stream. Stage 0 first starts the frame's
    // heads (shifting out wasted bits) and, for a split layout, splits frame
    // (its samples, a one-stream frame already padded) into parts.
    void forwardStage(size_t i, Values& frame, Parts& parts);
    // Decoding, the inverse of stage i of every stream, on the residuals the
    // segment decoder left in frame (one stream) or parts.
    void inverseStage(size_t i, Values& frame, Parts& parts);
    // After stage 0's inverse: the wasted bits shifted back in and the frame
    // of count samples made whole (joined from the parts when split).
    void finishFrame(Values& frame, Parts& parts, int32_t count) const;

    const StreamLayout& layout() const { return layout_; }

  private:
    StreamLayout layout_;
    const FormatVersion& format_;
    Diagnostics* diagnostics_;
    std::vector<std::unique_ptr<TransformStages>> stages_;  // per stream
    std::vector<std::unique_ptr<TransformCascade>> cascades_;
    int32_t bits_;
    std::vector<std::unique_ptr<WideCascade>> wide_;  // per stream, wide samples
};

using StreamCascades = StreamCascadesOf<int16_t>;
using WideStreamCascades = StreamCascadesOf<int32_t>;

}  // namespace vo
