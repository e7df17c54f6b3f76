// Decoding a whole stream in frame order: on the calling thread, segment by
// segment on worker threads (each segment alone or through a short pipeline
// of its own), or as one pipeline of the coder and the inverse stages for a
// stream of one segment.
#include "vo/decoder.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <system_error>

#include "codec/segment_decoder.h"
#include "codec/vo_format.h"
#include "common/pipeline.h"
#include "common/worker_pool.h"
#include "io/memory_stream.h"
#include "vo/compressed_file.h"
#include "vo/error.h"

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
            if (coderFailed_) throw Error("Error - decoding stopped after an earlier error.");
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
            throw Error(std::string("Error - cannot start worker threads: ") + e.what());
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

// A segment decoded by a worker: its coded bytes in, the frames out. When a
// frame fails, the frames before it are kept and the error waits its turn.
struct SegmentJob {
    int32_t first = 0;
    std::vector<uint8_t> bytes;
    std::vector<Frame> frames;
    size_t decoded = 0;
    std::exception_ptr error;
    std::future<void> done;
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

void decodeJob(SegmentJob& job, const CompressedFile& file, int32_t groups,
               const std::atomic<bool>& cancel) {
    try {
        MemorySource source(job.bytes.data(), job.bytes.size());
        SegmentDecoder decoder(file.channels, file.version);
        decoder.startSegment(source);
        if (groups > 1) {
            DecodePipeline pipeline(decoder, file.totalSamples, groups);
            PipelineFrame item;
            const auto collect = [&] {
                if (item.error) std::rethrow_exception(item.error);
                job.frames[job.decoded++] = std::move(item.samples);
            };
            for (size_t i = 0; i < job.frames.size(); ++i) {
                if (cancel) return;
                pipeline.push(job.first + static_cast<int32_t>(i));
                while (pipeline.tryPop(item)) collect();
            }
            pipeline.close();
            while (pipeline.pop(item)) collect();
        } else {
            for (Frame& frame : job.frames) {
                if (cancel) return;
                const int32_t k = job.first + static_cast<int32_t>(job.decoded);
                decoder.decodeFrame(frame, frameSampleCount(k, file.totalSamples));
                ++job.decoded;
            }
        }
    } catch (...) {
        job.error = std::current_exception();
    }
    std::vector<uint8_t>().swap(job.bytes);
}

// Hands a finished segment's frames over, then its error if it has one.
void emitJob(SegmentJob& job, const FrameHandlers& handlers) {
    job.done.get();
    for (size_t i = 0; i < job.decoded; ++i) {
        const int32_t k = job.first + static_cast<int32_t>(i);
        beforeFrame(handlers, k);
        handlers.frame(k, job.frames[i]);
        Frame().swap(job.frames[i]);
    }
    if (job.error) {
        beforeFrame(handlers, job.first + static_cast<int32_t>(job.decoded));
        std::rethrow_exception(job.error);
    }
}

void decodeSegments(CompressedFile& file, const ThreadPlan& plan, const FrameHandlers& handlers) {
    const int32_t segments = file.segmentCount();
    // At most two segments per worker are read ahead or waiting to be
    // handed over, which bounds the memory.
    const size_t maxInFlight = 2 * static_cast<size_t>(plan.workers);
    std::atomic<bool> cancel{false};
    std::deque<std::unique_ptr<SegmentJob>> inFlight;
    WorkerPool pool(plan.workers);  // after what its tasks use: it stops first
    struct CancelOnExit {
        std::atomic<bool>& flag;
        ~CancelOnExit() { flag = true; }
    } cancelOnExit{cancel};

    const auto emitHead = [&] {
        emitJob(*inFlight.front(), handlers);
        inFlight.pop_front();
    };
    for (int32_t j = 0; j < segments; ++j) {
        while (inFlight.size() >= maxInFlight) emitHead();
        auto job = std::make_unique<SegmentJob>();
        job->first = j * framesPerSegment;
        job->frames.resize(
            static_cast<size_t>(segmentFrameCount(job->first, file.frameCount, true)));
        try {
            job->bytes = file.readSegment(j);
        } catch (...) {
            // The segments before this one come first, and may fail first.
            const std::exception_ptr error = std::current_exception();
            while (!inFlight.empty()) emitHead();
            beforeFrame(handlers, job->first);
            std::rethrow_exception(error);
        }
        SegmentJob* raw = job.get();
        const int32_t groups = plan.groupsFor(j);
        raw->done =
            pool.submit([raw, &file, groups, &cancel] { decodeJob(*raw, file, groups, cancel); });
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
        throw Error("Error - internal error decoding " + file.name + ".");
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
    const size_t stages = file.version == 3 ? 9 : 8;
    const ThreadPlan plan = planThreads(threads, segments, pipelineWeights(stages), hardwareThreads());
    if (segments > 1) {
        decodeSegments(file, plan, handlers);
    } else if (plan.groups > 1) {
        decodePipeline(file, plan.groups, handlers);
    } else {
        decodeSequentially(file, handlers);
    }
}

}  // namespace vo
