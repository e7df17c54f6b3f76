// Decoding a whole stream in frame order: on the calling thread, or on the
// step pool, segments (several at once, each spread over as many workers as
// its steps allow) or, for a file of one segment, a stream of frames.
#include "codec/decoder.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <system_error>

#include "codec/compressed_file.h"
#include "codec/format_version.h"
#include "codec/segment_decoder.h"
#include "codec/vo_format.h"
#include "common/error.h"
#include "common/step_pool.h"
#include "io/memory_stream.h"

namespace vo {

namespace {

// Rough relative costs of the steps, for joining them into tasks: the coder,
// the stages from the last to the first (the first two are light), and the
// final trim.
std::vector<double> stepWeights(size_t stages) {
    std::vector<double> weights{2.3};
    for (size_t i = stages; i-- > 0;) weights.push_back(i == 0 ? 0.05 : i == 1 ? 0.15 : 1.0);
    weights.push_back(0.0);
    return weights;
}

void beforeFrame(const FrameHandlers& handlers, int32_t k) {
    if (handlers.beforeFrame) handlers.beforeFrame(k);
}

template <typename Sample>
using Values = std::vector<Sample>;

// A decoded frame to its handler: 16-bit samples, or samples of more bits.
void emit(const FrameHandlers& handlers, int32_t k, const Frame& samples) {
    handlers.frame(k, samples);
}
void emit(const FrameHandlers& handlers, int32_t k, const WideFrame& samples) {
    handlers.wideFrame(k, samples);
}

template <typename Sample>
void decodeSequentially(CompressedFile& file, const FrameHandlers& handlers) {
    Values<Sample> frame;
    for (int32_t k = 0; k < file.frameCount; ++k) {
        beforeFrame(handlers, k);
        file.decodeFrame(frame, k);
        emit(handlers, k, frame);
    }
}

// A segment decoded on the step pool: its coded bytes in, its frames out.
// The coder's step of frame f goes after the one of frame f-1 and before the
// last stage's step of frame f, and so on down the stages, so frames of one
// segment can be at several stages at once on different workers.
template <typename Sample>
class SegmentGrid final : public JoinedStepGrid {
  public:
    SegmentGrid(const CompressedFile& file, int32_t first, std::vector<uint8_t> bytes)
        : first_(first),
          totalSamples_(file.totalSamples),
          frameLength_(file.frameLength),
          bytes_(std::move(bytes)),
          source_(bytes_.data(), bytes_.size()),
          decoder_(file.layout, file.format(), file.diagnostics(), file.sampleBits),
          frames_(static_cast<size_t>(segmentFrameCount(first, file.frameCount, true))),
          heads_(frames_.size()) {
        const size_t stages = decoder_.stageCount();
        std::vector<Step> steps;
        steps.push_back([this](size_t f) {
            if (f == 0)
                decoder_.startSegment(source_, static_cast<int64_t>(bytes_.size()),
                                      static_cast<int32_t>(frames_.size()));
            decoder_.decodeResiduals(frames_[f], heads_[f], count(f));
        });
        for (size_t i = stages; i-- > 0;)
            steps.push_back(
                [this, i](size_t f) { decoder_.restoreStage(i, frames_[f], heads_[f]); });
        steps.push_back(
            [this](size_t f) { decoder_.finishFrame(frames_[f], heads_[f], count(f)); });
        setSteps(std::move(steps), joinLightSteps(stepWeights(stages), 0.5));
    }

    size_t frameCount() const override { return frames_.size(); }

    int32_t first() const { return first_; }
    Values<Sample>& frame(size_t f) { return frames_[f]; }

    std::future<StepGridResult> done;

  private:
    int32_t count(size_t f) const {
        return frameSampleCount(first_ + static_cast<int32_t>(f), totalSamples_, frameLength_);
    }

    int32_t first_;
    int64_t totalSamples_;
    int32_t frameLength_;
    std::vector<uint8_t> bytes_;
    MemorySource source_;
    SegmentDecoderOf<Sample> decoder_;
    std::vector<Values<Sample>> frames_;
    std::vector<StreamFramesOf<Sample>> heads_;  // beside the frames: their heads and streams
};

// Hands a finished segment's frames over, then its error if it has one.
template <typename Sample>
void emitJob(SegmentGrid<Sample>& job, const FrameHandlers& handlers) {
    const StepGridResult result = job.done.get();
    for (size_t i = 0; i < result.framesDone; ++i) {
        const int32_t k = job.first() + static_cast<int32_t>(i);
        beforeFrame(handlers, k);
        emit(handlers, k, job.frame(i));
        Values<Sample>().swap(job.frame(i));
    }
    if (result.error) {
        beforeFrame(handlers, job.first() + static_cast<int32_t>(result.framesDone));
        std::rethrow_exception(result.error);
    }
}

template <typename Sample>
void decodeSegments(CompressedFile& file, int32_t threads, const FrameHandlers& handlers) {
    const int32_t segments = file.segmentCount();
    // At most two segments per worker are read ahead or waiting to be
    // handed over, which bounds the memory.
    const size_t maxInFlight = 2 * static_cast<size_t>(threads);
    std::deque<std::unique_ptr<SegmentGrid<Sample>>> inFlight;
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
        auto job = std::make_unique<SegmentGrid<Sample>>(file, first, std::move(bytes));
        job->done = pool.submit(*job);
        inFlight.push_back(std::move(job));
    }
    while (!inFlight.empty()) emitHead();
}

// A stream of one segment decoded on the step pool frame by frame (the whole
// of a -noseek file, however long), reading its coded data as it goes: a
// ring of frames in flight, frame f in slot f % slotCount(). decoder must
// have started the segment.
template <typename Sample>
class StreamGrid final : public JoinedStepGrid {
  public:
    // Its steps are joined into `groups` tasks (streamGroups).
    StreamGrid(SegmentDecoderOf<Sample>& decoder, int64_t totalSamples, int32_t frameLength,
               int32_t frames, int32_t groups)
        : decoder_(decoder),
          totalSamples_(totalSamples),
          frameLength_(frameLength),
          frames_(frames) {
        const size_t stages = decoder_.stageCount();
        std::vector<Step> steps;
        steps.push_back([this](size_t f) { decoder_.decodeResiduals(slot(f), head(f), count(f)); });
        for (size_t i = stages; i-- > 0;)
            steps.push_back([this, i](size_t f) { decoder_.restoreStage(i, slot(f), head(f)); });
        steps.push_back([this](size_t f) { decoder_.finishFrame(slot(f), head(f), count(f)); });
        setSteps(std::move(steps),
                 balancedGroups(stepWeights(stages), static_cast<size_t>(groups)));
        // Room for every task to be on a frame of its own with two more
        // waiting before it (the tasks of a frame do not all take the same
        // time), and one more frame being handed over.
        slots_.resize(3 * stepCount() + 1);
        heads_.resize(slots_.size());
    }

    size_t frameCount() const override { return static_cast<size_t>(frames_); }
    size_t slotCount() const { return slots_.size(); }
    Values<Sample>& slot(size_t f) { return slots_[f % slots_.size()]; }
    StreamFramesOf<Sample>& head(size_t f) { return heads_[f % heads_.size()]; }

  private:
    int32_t count(size_t f) const {
        return frameSampleCount(static_cast<int32_t>(f), totalSamples_, frameLength_);
    }

    SegmentDecoderOf<Sample>& decoder_;
    int64_t totalSamples_;
    int32_t frameLength_;
    int32_t frames_;
    std::vector<Values<Sample>> slots_;
    std::vector<StreamFramesOf<Sample>> heads_;  // beside the slots: their heads and streams
};

template <typename Sample>
void decodeStream(CompressedFile& file, int32_t groups, const FrameHandlers& handlers) {
    SegmentDecoderOf<Sample>* decoder = nullptr;
    try {
        decoder = &file.startSegmentOf<Sample>(0);
    } catch (...) {
        beforeFrame(handlers, 0);
        throw;
    }
    StreamGrid<Sample> grid(*decoder, file.totalSamples, file.frameLength, file.frameCount, groups);
    StepPool pool(groups);          // one worker per task: a single grid keeps no more busy
    StepStream stream(pool, grid);  // ends before the grid and the pool
    const auto frames = static_cast<size_t>(file.frameCount);
    size_t added = 0;
    for (size_t f = 0; f < frames; ++f) {
        // Every frame whose slot is free may start.
        for (; added < frames && added < f + grid.slotCount(); ++added) stream.add();
        const auto k = static_cast<int32_t>(f);
        beforeFrame(handlers, k);
        if (!stream.wait(f)) {
            // After a damaged frame the coder's state means nothing: later
            // frames are not decoded.
            const StepGridResult result = stream.finish();
            if (result.error) std::rethrow_exception(result.error);
            throw Error(ErrorKind::internal, "Error - internal error decoding " + file.name + ".");
        }
        emit(handlers, k, grid.slot(f));
    }
    const StepGridResult result = stream.finish();
    if (result.error) std::rethrow_exception(result.error);
}

// Frames first ... end - 1 handed over as silence.
template <typename Sample>
void emitSilence(const CompressedFile& file, int32_t first, int32_t end,
                 const FrameHandlers& handlers) {
    Values<Sample> silence;
    for (int32_t k = first; k < end; ++k) {
        beforeFrame(handlers, k);
        silence.assign(
            static_cast<size_t>(frameSampleCount(k, file.totalSamples, file.frameLength)), 0);
        emit(handlers, k, silence);
    }
}

template <typename Sample>
void reportSegment(const CompressedFile& file, int32_t segment, const FrameHandlers& handlers) {
    Damage damage;
    damage.segment = segment;
    damage.cause = file.damageCause(segment);
    damage.firstFrame = segment * framesPerSegment;
    damage.endFrame =
        damage.firstFrame + segmentFrameCount(damage.firstFrame, file.frameCount, true);
    handlers.damaged(damage);
    emitSilence<Sample>(file, damage.firstFrame, damage.endFrame, handlers);
}

// A file with no later segment to resume at: the frames up to the damaged
// one as they decode (on any number of threads), the rest as silence.
template <typename Sample>
void salvageUntilDamage(CompressedFile& file, int32_t threads, const FrameHandlers& handlers) {
    int32_t next = 0;
    bool handlerFailed = false;
    FrameHandlers counting;
    counting.beforeFrame = handlers.beforeFrame;
    const auto pass = [&](int32_t k, const auto& samples) {
        try {
            emit(handlers, k, samples);
        } catch (...) {
            handlerFailed = true;
            throw;
        }
        next = k + 1;
    };
    counting.frame = [&](int32_t k, const Frame& samples) { pass(k, samples); };
    counting.wideFrame = [&](int32_t k, const WideFrame& samples) { pass(k, samples); };
    try {
        decodeFrames(file, threads, counting);
        return;
    } catch (const Error&) {
        if (handlerFailed) throw;
    }
    Damage damage;
    damage.segment = file.seekable ? next / framesPerSegment : 0;
    damage.firstFrame = next;
    damage.endFrame = file.frameCount;
    damage.restLost = true;
    damage.cause = file.damageCause(damage.segment);
    handlers.damaged(damage);
    emitSilence<Sample>(file, next, file.frameCount, handlers);
}

// The segments of a seekable file with a trailer offset, each read and decoded on its
// own (on the calling thread, or on the pool), so that a damaged one is
// replaced by silence and the next starts at its recorded offset. The
// segment's bytes and its checks are the same on every thread count.
template <typename Sample>
void salvageSegments(CompressedFile& file, int32_t threads, const FrameHandlers& handlers) {
    const int32_t segments = file.segmentCount();
    const auto read = [&](int32_t j, std::vector<uint8_t>& bytes) {
        try {
            bytes = file.readSegment(j);
            return true;
        } catch (const Error&) {
            return false;
        }
    };
    const auto emitFrames = [&](int32_t first, std::vector<Values<Sample>>& frames) {
        for (size_t i = 0; i < frames.size(); ++i) {
            const int32_t k = first + static_cast<int32_t>(i);
            beforeFrame(handlers, k);
            emit(handlers, k, frames[i]);
            Values<Sample>().swap(frames[i]);
        }
    };
    if (threads <= 1) {
        std::vector<Values<Sample>> frames;
        for (int32_t j = 0; j < segments; ++j) {
            const int32_t first = j * framesPerSegment;
            frames.resize(static_cast<size_t>(segmentFrameCount(first, file.frameCount, true)));
            std::vector<uint8_t> bytes;
            bool decoded = read(j, bytes);
            if (decoded) {
                try {
                    MemorySource source(bytes.data(), bytes.size());
                    SegmentDecoderOf<Sample> decoder(file.layout, file.format(), file.diagnostics(),
                                                     file.sampleBits);
                    decoder.startSegment(source, static_cast<int64_t>(bytes.size()),
                                         static_cast<int32_t>(frames.size()));
                    for (size_t i = 0; i < frames.size(); ++i) {
                        const int32_t k = first + static_cast<int32_t>(i);
                        decoder.decodeFrame(
                            frames[i], frameSampleCount(k, file.totalSamples, file.frameLength));
                    }
                } catch (const Error&) {
                    decoded = false;
                }
            }
            if (decoded) {
                emitFrames(first, frames);
            } else {
                reportSegment<Sample>(file, j, handlers);
            }
        }
        return;
    }
    struct Job {
        int32_t segment = 0;
        std::unique_ptr<SegmentGrid<Sample>> grid;  // null: the bytes could not be read
    };
    const size_t maxInFlight = 2 * static_cast<size_t>(threads);
    std::deque<Job> inFlight;
    StepPool pool(threads);  // after what its tasks use: it stops first
    const auto emitHead = [&] {
        Job& job = inFlight.front();
        bool decoded = job.grid != nullptr;
        if (decoded) {
            const StepGridResult result = job.grid->done.get();
            if (result.error) {
                try {
                    std::rethrow_exception(result.error);
                } catch (const Error&) {
                    decoded = false;
                }
            }
        }
        if (decoded) {
            std::vector<Values<Sample>> frames(job.grid->frameCount());
            for (size_t i = 0; i < frames.size(); ++i) frames[i].swap(job.grid->frame(i));
            emitFrames(job.grid->first(), frames);
        } else {
            reportSegment<Sample>(file, job.segment, handlers);
        }
        inFlight.pop_front();
    };
    for (int32_t j = 0; j < segments; ++j) {
        while (inFlight.size() >= maxInFlight) emitHead();
        Job job;
        job.segment = j;
        std::vector<uint8_t> bytes;
        if (read(j, bytes)) {
            job.grid =
                std::make_unique<SegmentGrid<Sample>>(file, j * framesPerSegment, std::move(bytes));
            job.grid->done = pool.submit(*job.grid);
        }
        inFlight.push_back(std::move(job));
    }
    while (!inFlight.empty()) emitHead();
}

}  // namespace

namespace {

template <typename Sample>
void decodeFramesOf(CompressedFile& file, int32_t threads, const FrameHandlers& handlers) {
    if (handlers.damaged) {
        if (file.format().hasTrailerOffset && file.seekable && file.frameCount > 0) {
            salvageSegments<Sample>(file, threads, handlers);
        } else {
            salvageUntilDamage<Sample>(file, threads, handlers);
        }
        return;
    }
    // Without a trailer offset (version 2) where the last of several
    // segments ends is not known ahead: such files decode on one thread.
    const int32_t segments = file.segmentCount();
    if (threads <= 1 || file.frameCount <= 1 || (segments > 1 && !file.format().hasTrailerOffset)) {
        decodeSequentially<Sample>(file, handlers);
        return;
    }
    if (segments > 1) {
        decodeSegments<Sample>(file, threads, handlers);
        return;
    }
    const size_t stages = file.sampleBits > 16 ? 1 : file.format().stageCount;
    const int32_t groups = streamGroups(threads, stepWeights(stages));
    if (groups > 1) {
        decodeStream<Sample>(file, groups, handlers);
    } else {
        decodeSequentially<Sample>(file, handlers);
    }
}

}  // namespace

void decodeFrames(CompressedFile& file, int32_t threads, const FrameHandlers& handlers) {
    if (file.sampleBits > 16 && !handlers.wideFrame)
        throw Error(ErrorKind::unsupported, "Error - file " + file.name + " has " +
                                                std::to_string(file.sampleBits) +
                                                "-bit samples, which this operation does not "
                                                "take.");
    if (file.sampleBits > 16) {
        decodeFramesOf<int32_t>(file, threads, handlers);
    } else {
        decodeFramesOf<int16_t>(file, threads, handlers);
    }
}

}  // namespace vo
