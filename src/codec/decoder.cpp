// Decoding a whole stream in frame order: on the calling thread, segment by
// segment on worker threads, or as a pipeline of the coder and the inverse
// stages for a stream of one segment.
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

void decodeJob(SegmentJob& job, int32_t channels, int32_t version, int32_t totalSamples,
               const std::atomic<bool>& cancel) {
    try {
        MemorySource source(job.bytes.data(), job.bytes.size());
        SegmentDecoder decoder(channels, version);
        decoder.startSegment(source);
        for (Frame& frame : job.frames) {
            if (cancel) return;
            const int32_t k = job.first + static_cast<int32_t>(job.decoded);
            decoder.decodeFrame(frame, frameSampleCount(k, totalSamples));
            ++job.decoded;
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

void decodeSegments(CompressedFile& file, int32_t threads, const FrameHandlers& handlers) {
    const int32_t segments = file.segmentCount();
    const int32_t workers = std::min(threads, segments);
    // At most two segments per worker are read ahead or waiting to be
    // handed over, which bounds the memory.
    const size_t maxInFlight = 2 * static_cast<size_t>(workers);
    std::atomic<bool> cancel{false};
    std::deque<std::unique_ptr<SegmentJob>> inFlight;
    WorkerPool pool(workers);  // after what its tasks use: it stops first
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
        raw->done = pool.submit([raw, &file, &cancel] {
            decodeJob(*raw, file.channels, file.version, file.totalSamples, cancel);
        });
        inFlight.push_back(std::move(job));
    }
    while (!inFlight.empty()) emitHead();
}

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

void decodePipeline(CompressedFile& file, int32_t threads, const FrameHandlers& handlers) {
    SegmentDecoder* decoder = nullptr;
    try {
        decoder = &file.startSegment(0);
    } catch (...) {
        beforeFrame(handlers, 0);
        throw;
    }
    const int32_t totalSamples = file.totalSamples;
    using Step = Pipeline<PipelineFrame>::Step;
    std::vector<Step> steps;
    // After a damaged frame the coder's state means nothing: later frames
    // are not decoded (the consumer stops at the first failure anyway).
    auto coderFailed = std::make_shared<bool>(false);
    steps.push_back([decoder, totalSamples, coderFailed](PipelineFrame& item) {
        if (*coderFailed) throw Error("Error - decoding stopped after an earlier error.");
        try {
            decoder->decodeResiduals(item.samples, frameSampleCount(item.k, totalSamples));
        } catch (...) {
            *coderFailed = true;
            throw;
        }
    });
    const size_t stages = decoder->stageCount();
    for (size_t i = stages; i-- > 0;)
        steps.push_back(
            [decoder, i](PipelineFrame& item) { decoder->restoreStage(i, item.samples); });
    steps.push_back([totalSamples](PipelineFrame& item) {
        SegmentDecoder::finishFrame(item.samples, frameSampleCount(item.k, totalSamples));
    });

    std::vector<std::vector<Step>> groups;
    size_t next = 0;
    for (size_t size : balancedGroups(pipelineWeights(stages), static_cast<size_t>(threads))) {
        groups.emplace_back(steps.begin() + static_cast<std::ptrdiff_t>(next),
                            steps.begin() + static_cast<std::ptrdiff_t>(next + size));
        next += size;
    }
    std::unique_ptr<Pipeline<PipelineFrame>> pipeline;
    try {
        pipeline = std::make_unique<Pipeline<PipelineFrame>>(std::move(groups), 2);
    } catch (const std::system_error& e) {
        throw Error(std::string("Error - cannot start worker threads: ") + e.what());
    }

    int32_t emitted = 0;
    const auto emit = [&](PipelineFrame& item) {
        beforeFrame(handlers, item.k);
        if (item.error) std::rethrow_exception(item.error);
        handlers.frame(item.k, item.samples);
        ++emitted;
    };
    PipelineFrame item;
    for (int32_t k = 0; k < file.frameCount; ++k) {
        PipelineFrame in;
        in.k = k;
        pipeline->push(std::move(in));
        while (pipeline->tryPop(item)) emit(item);
    }
    pipeline->close();
    while (pipeline->pop(item)) emit(item);
    if (emitted != file.frameCount)
        throw Error("Error - internal error decoding " + file.name + ".");
}

}  // namespace

void decodeFrames(CompressedFile& file, int32_t threads, const FrameHandlers& handlers) {
    if (threads <= 1 || file.frameCount <= 1) {
        decodeSequentially(file, handlers);
    } else if (file.segmentCount() == 1) {
        decodePipeline(file, threads, handlers);
    } else if (file.version == 3) {
        decodeSegments(file, threads, handlers);
    } else {
        // Version 2 stores no trailer offset, so where its last segment ends
        // is not known ahead.
        decodeSequentially(file, handlers);
    }
}

}  // namespace vo
