// Decoding a whole stream in frame order: on the calling thread, segments on
// the step pool (several at once, each spread over as many workers as its
// steps allow), or as one pipeline of the coder and the inverse stages for a
// stream of one segment.
#include "codec/decoder.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <system_error>

#include "codec/compressed_file.h"
#include "codec/segment_decoder.h"
#include "codec/vo_format.h"
#include "common/error.h"
#include "common/pipeline.h"
#include "common/step_pool.h"
#include "io/memory_stream.h"

namespace vo {

namespace {

// Rough relative costs of the pipeline's steps: the coder, the stages from
// the last to the first (the first two are light), and the final trim.
std::vector<double> pipelineWeights(size_t stages) {
    std::vector<double> weights{2.3};
    for (size_t i = stages; i-- > 0;) weights.push_back(i == 0 ? 0.05 : i == 1 ? 0.15 : 1.0);
    weights.push_back(0.0);
    return weights;
}

struct PipelineFrame {
    int32_t k = 0;
    Frame samples;
    std::exception_ptr error;
};

// One segment decoded by a pipeline: the coder decodes frame k's residuals
// while the last stage restores frame k-1, the one before it frame k-2, and
// so on. decoder must have started the segment; frame indices go in in
// order from the segment's first.
class DecodePipeline {
  public:
    DecodePipeline(SegmentDecoder& decoder, int32_t totalSamples, int32_t groups) {
        using Step = Pipeline<PipelineFrame>::Step;
        std::vector<Step> steps;
        SegmentDecoder* d = &decoder;
        // After a damaged frame the coder's state means nothing: later
        // frames are not decoded (the consumer stops at the first failure).
        steps.push_back([this, d, totalSamples](PipelineFrame& item) {
            if (coderFailed_)
                throw Error(ErrorKind::general, "Error - decoding stopped after an earlier error.");
            try {
                d->decodeResiduals(item.samples, frameSampleCount(item.k, totalSamples));
            } catch (...) {
                coderFailed_ = true;
                throw;
            }
        });
        const size_t stages = decoder.stageCount();
        for (size_t i = stages; i-- > 0;)
            steps.push_back([d, i](PipelineFrame& item) { d->restoreStage(i, item.samples); });
        steps.push_back([totalSamples](PipelineFrame& item) {
            SegmentDecoder::finishFrame(item.samples, frameSampleCount(item.k, totalSamples));
        });
        std::vector<std::vector<Step>> runs;
        size_t next = 0;
        for (size_t size : balancedGroups(pipelineWeights(stages), static_cast<size_t>(groups))) {
            runs.emplace_back(steps.begin() + static_cast<std::ptrdiff_t>(next),
                              steps.begin() + static_cast<std::ptrdiff_t>(next + size));
            next += size;
        }
        try {
            pipeline_ = std::make_unique<Pipeline<PipelineFrame>>(std::move(runs), 2);
        } catch (const std::system_error& e) {
            throw Error(ErrorKind::io,
                        std::string("Error - cannot start worker threads: ") + e.what());
        }
    }

    void push(int32_t k) {
        PipelineFrame item;
        item.k = k;
        pipeline_->push(std::move(item));
    }
    bool tryPop(PipelineFrame& item) { return pipeline_->tryPop(item); }
    void close() { pipeline_->close(); }
    bool pop(PipelineFrame& item) { return pipeline_->pop(item); }

  private:
    bool coderFailed_ = false;  // touched by the coder's thread only
    std::unique_ptr<Pipeline<PipelineFrame>> pipeline_;
};

void beforeFrame(const FrameHandlers& handlers, int32_t k) {
    if (handlers.beforeFrame) handlers.beforeFrame(k);
}

void decodeSequentially(CompressedFile& file, const FrameHandlers& handlers) {
    Frame frame;
    for (int32_t k = 0; k < file.frameCount; ++k) {
        beforeFrame(handlers, k);
        file.decodeFrame(frame, k);
        handlers.frame(k, frame);
    }
}

// A segment decoded on the step pool: its coded bytes in, its frames out.
// The coder's step of frame f goes after the one of frame f-1 and before the
// last stage's step of frame f, and so on down the stages, so frames of one
// segment can be at several stages at once on different workers.
class SegmentGrid final : public JoinedStepGrid {
  public:
    SegmentGrid(const CompressedFile& file, int32_t first, std::vector<uint8_t> bytes)
        : first_(first),
          totalSamples_(file.totalSamples),
          bytes_(std::move(bytes)),
          source_(bytes_.data(), bytes_.size()),
          decoder_(file.channels, file.version, file.diagnostics()),
          frames_(static_cast<size_t>(segmentFrameCount(first, file.frameCount, true))) {
        const size_t stages = file.version == 3 ? 9 : 8;
        std::vector<Step> steps;
        steps.push_back([this](size_t f) {
            if (f == 0) decoder_.startSegment(source_);
            decoder_.decodeResiduals(frames_[f], count(f));
        });
        for (size_t i = stages; i-- > 0;)
            steps.push_back([this, i](size_t f) { decoder_.restoreStage(i, frames_[f]); });
        steps.push_back([this](size_t f) { SegmentDecoder::finishFrame(frames_[f], count(f)); });
        setSteps(std::move(steps), pipelineWeights(stages), 0.5);
    }

    size_t frameCount() const override { return frames_.size(); }

    int32_t first() const { return first_; }
    Frame& frame(size_t f) { return frames_[f]; }

    std::future<StepGridResult> done;

  private:
    int32_t count(size_t f) const {
        return frameSampleCount(first_ + static_cast<int32_t>(f), totalSamples_);
    }

    int32_t first_;
    int32_t totalSamples_;
    std::vector<uint8_t> bytes_;
    MemorySource source_;
    SegmentDecoder decoder_;
    std::vector<Frame> frames_;
};

// Hands a finished segment's frames over, then its error if it has one.
void emitJob(SegmentGrid& job, const FrameHandlers& handlers) {
    const StepGridResult result = job.done.get();
    for (size_t i = 0; i < result.framesDone; ++i) {
        const int32_t k = job.first() + static_cast<int32_t>(i);
        beforeFrame(handlers, k);
        handlers.frame(k, job.frame(i));
        Frame().swap(job.frame(i));
    }
    if (result.error) {
        beforeFrame(handlers, job.first() + static_cast<int32_t>(result.framesDone));
        std::rethrow_exception(result.error);
    }
}

void decodeSegments(CompressedFile& file, int32_t threads, const FrameHandlers& handlers) {
    const int32_t segments = file.segmentCount();
    // At most two segments per worker are read ahead or waiting to be
    // handed over, which bounds the memory.
    const size_t maxInFlight = 2 * static_cast<size_t>(threads);
    std::deque<std::unique_ptr<SegmentGrid>> inFlight;
    StepPool pool(threads);  // after what its tasks use: it stops first

    const auto emitHead = [&] {
        emitJob(*inFlight.front(), handlers);
        inFlight.pop_front();
    };
    for (int32_t j = 0; j < segments; ++j) {
        while (inFlight.size() >= maxInFlight) emitHead();
        const int32_t first = j * framesPerSegment;
        std::vector<uint8_t> bytes;
        try {
            bytes = file.readSegment(j);
        } catch (...) {
            // The segments before this one come first, and may fail first.
            const std::exception_ptr error = std::current_exception();
            while (!inFlight.empty()) emitHead();
            beforeFrame(handlers, first);
            std::rethrow_exception(error);
        }
        auto job = std::make_unique<SegmentGrid>(file, first, std::move(bytes));
        job->done = pool.submit(*job);
        inFlight.push_back(std::move(job));
    }
    while (!inFlight.empty()) emitHead();
}

void decodePipeline(CompressedFile& file, int32_t groups, const FrameHandlers& handlers) {
    SegmentDecoder* decoder = nullptr;
    try {
        decoder = &file.startSegment(0);
    } catch (...) {
        beforeFrame(handlers, 0);
        throw;
    }
    DecodePipeline pipeline(*decoder, file.totalSamples, groups);
    int32_t emitted = 0;
    PipelineFrame item;
    const auto emit = [&] {
        beforeFrame(handlers, item.k);
        if (item.error) std::rethrow_exception(item.error);
        handlers.frame(item.k, item.samples);
        ++emitted;
    };
    for (int32_t k = 0; k < file.frameCount; ++k) {
        pipeline.push(k);
        while (pipeline.tryPop(item)) emit();
    }
    pipeline.close();
    while (pipeline.pop(item)) emit();
    if (emitted != file.frameCount)
        throw Error(ErrorKind::internal, "Error - internal error decoding " + file.name + ".");
}

}  // namespace

void decodeFrames(CompressedFile& file, int32_t threads, const FrameHandlers& handlers) {
    // Version 2 stores no trailer offset, so where the last of several
    // segments ends is not known ahead: such files decode on one thread.
    const int32_t segments = file.segmentCount();
    if (threads <= 1 || file.frameCount <= 1 || (segments > 1 && file.version != 3)) {
        decodeSequentially(file, handlers);
        return;
    }
    if (segments > 1) {
        decodeSegments(file, threads, handlers);
        return;
    }
    const size_t stages = file.version == 3 ? 9 : 8;
    const int32_t groups = pipelineGroups(threads, pipelineWeights(stages));
    if (groups > 1) {
        decodePipeline(file, groups, handlers);
    } else {
        decodeSequentially(file, handlers);
    }
}

}  // namespace vo
