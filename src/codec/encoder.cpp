// The encoder core. Frames of 73728 samples go through the transform cascade
// and the residual coder; every 16 frames (when seekable) the coder restarts
// on a byte boundary and the seek table records where. The header is written
// first with zero placeholders, which are patched once their values are known.
#include "codec/encoder.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <limits>
#include <system_error>

#include "codec/format_version.h"
#include "codec/frame_head.h"
#include "codec/segment_encoder.h"
#include "codec/stream_cascades.h"
#include "codec/vo_format.h"
#include "common/byte_order.h"
#include "common/error.h"
#include "common/step_pool.h"
#include "diagnostics/diagnostics.h"
#include "io/memory_stream.h"
#include "io/wav_file.h"
#include "io/wav_format.h"
#include "transforms/stage_factory.h"
#include "transforms/transform_cascade.h"

namespace vo {

bool needsLongHeader(const FormatVersion& format, int32_t channels, int64_t totalSamples,
                     int32_t sampleBytes) {
    const int64_t width = sampleBytes > 2 ? sampleBytes : 2;
    return format.hasLongHeader &&
           (channels > 2 || width * totalSamples > std::numeric_limits<int32_t>::max());
}

StreamLayout encodedLayout(const FormatVersion& format, const std::string& formatChunks,
                           int64_t totalSamples) {
    const int32_t channels = channelCount(formatChunks);
    // The front centre and the low-frequency channel each alone: as a pair
    // the 5.1 upmix in the class files is 2.3 % larger.
    return needsLongHeader(format, channels, totalSamples, sampleBytes(formatChunks))
               ? pairedLayout(channels, channelMask(formatChunks))
               : StreamLayout{channels, {}};
}

int32_t chosenFormatVersion(int32_t asked, const std::string& formatChunks, int64_t totalSamples) {
    if (asked != 0) return asked;
    return channelCount(formatChunks) > 2 || sampleBytes(formatChunks) != 2 ||
                   2 * totalSamples > std::numeric_limits<int32_t>::max()
               ? 4
               : defaultFormatVersion;
}

namespace {

// Offsets are stored as signed 32-bit values; a compressed file that would
// grow past them could not be read back.
int32_t storedOffset(int64_t offset, const std::string& outputName) {
    if (offset < 0 || offset > std::numeric_limits<int32_t>::max())
        throw Error(ErrorKind::unsupported,
                    "Error - file " + outputName +
                        " would exceed 2147483647 bytes, too large for a .vo file.");
    return static_cast<int32_t>(offset);
}

void writeInt32(ByteSink& sink, uint32_t value) {
    uint8_t b[4];
    storeLe32(b, value);
    sink.write(b, 4);
}

void writeInt64(ByteSink& sink, uint64_t value) {
    writeInt32(sink, static_cast<uint32_t>(value));
    writeInt32(sink, static_cast<uint32_t>(value >> 32));
}

// Rough relative costs of the steps, for joining them into tasks: the nine
// stages (the first two are light), then the coder, about twice a stage.
std::vector<double> stepWeights(size_t stages) {
    std::vector<double> weights;
    for (size_t i = 0; i < stages; ++i) weights.push_back(i == 0 ? 0.05 : i == 1 ? 0.15 : 1.0);
    weights.push_back(2.3);
    return weights;
}

// A stream of one segment coded on the step pool as its frames come (the
// whole of a -noseek file, however long): a ring of frames in flight, each
// slot the frame's samples in, then the bytes the bit writer handed over
// while coding it. Values f takes slot f % slotCount() once the caller has
// written out frame f - slotCount().
template <typename Sample>
class StreamGrid final : public JoinedStepGrid {
  public:
    using Values = std::vector<Sample>;
    using Parts = StreamFramesOf<Sample>;

    struct Slot {
        Values samples;  // padded
        Parts parts;
        std::vector<uint8_t> coded;
    };

    // Its steps are joined into `groups` tasks (streamGroups).
    StreamGrid(const FormatVersion& format, const StreamLayout& layout, int32_t frames,
               int32_t groups, Diagnostics* diagnostics, int32_t bits)
        : frames_(frames),
          diagnostics_(diagnostics),
          segment_(layout, format, diagnostics, bits),
          cascades_(layout, format, diagnostics, bits) {
        cascades_.restart();
        const size_t stages = cascades_.stageCount();
        std::vector<Step> steps;
        for (size_t i = 0; i < stages; ++i)
            steps.push_back([this, i](size_t f) {
                Slot& s = slot(f);
                cascades_.forwardStage(i, s.samples, s.parts);
            });
        steps.push_back([this](size_t f) {
            Slot& s = slot(f);
            {
                ScopedTimer timer(diagnostics_, "Entropy Coding");
                segment_.encodeFrame(s.samples, s.parts, bytes_,
                                     static_cast<int64_t>(f) + 1 == frames_);
            }
            s.coded.swap(bytes_.bytes());
            bytes_.bytes().clear();
        });
        setSteps(std::move(steps),
                 balancedGroups(stepWeights(stages), static_cast<size_t>(groups)));
        // Room for every task to be on a frame of its own with two more
        // waiting before it (the tasks of a frame do not all take the same
        // time), and one more frame being filled.
        slots_.resize(3 * stepCount() + 1);
    }

    size_t frameCount() const override { return static_cast<size_t>(frames_); }
    size_t slotCount() const { return slots_.size(); }
    Slot& slot(size_t f) { return slots_[f % slots_.size()]; }

  private:
    int32_t frames_;
    Diagnostics* diagnostics_;
    SegmentEncoderOf<Sample> segment_;
    StreamCascadesOf<Sample> cascades_;  // each stage object is used by one thread at a time
    MemorySink bytes_;                   // the coder's output, handed on per frame
    std::vector<Slot> slots_;
};

// A segment coded on the step pool: its frames' samples in, its coded bytes
// out, with the number of bytes the bit writer had handed over before each
// frame (where the file position stood when that frame began). Stage k's
// step of frame f goes after stage k-1's of frame f and after its own of
// frame f-1, so frames of one segment can be at several stages at once.
template <typename Sample>
class SegmentGrid final : public JoinedStepGrid {
  public:
    using Values = std::vector<Sample>;
    using Parts = StreamFramesOf<Sample>;

    SegmentGrid(const FormatVersion& format, const StreamLayout& layout, int32_t first,
                std::vector<Values> frames, Diagnostics* diagnostics, int32_t bits)
        : first_(first),
          frames_(std::move(frames)),
          parts_(frames_.size()),
          diagnostics_(diagnostics),
          segment_(layout, format, diagnostics, bits),
          cascades_(layout, format, diagnostics, bits) {
        cascades_.restart();
        const size_t stages = cascades_.stageCount();
        std::vector<Step> steps;
        for (size_t i = 0; i < stages; ++i)
            steps.push_back(
                [this, i](size_t f) { cascades_.forwardStage(i, frames_[f], parts_[f]); });
        steps.push_back([this](size_t f) {
            offsets_.push_back(coded_.size());
            ScopedTimer timer(diagnostics_, "Entropy Coding");
            segment_.encodeFrame(frames_[f], parts_[f], coded_, f + 1 == frames_.size());
            Values().swap(frames_[f]);
            parts_[f] = Parts();
        });
        setSteps(std::move(steps), joinLightSteps(stepWeights(stages), 0.5));
    }

    size_t frameCount() const override { return frames_.size(); }

    int32_t first() const { return first_; }
    const std::vector<uint8_t>& coded() const { return coded_.bytes(); }
    const std::vector<size_t>& offsets() const { return offsets_; }

    std::future<StepGridResult> done;

  private:
    int32_t first_;
    std::vector<Values> frames_;  // padded
    std::vector<Parts> parts_;
    Diagnostics* diagnostics_;
    SegmentEncoderOf<Sample> segment_;
    StreamCascadesOf<Sample> cascades_;  // each stage object is used by one thread at a time
    MemorySink coded_;
    std::vector<size_t> offsets_;
};

// Which form the coding takes: on the calling thread; or on the step pool,
// segments (several at once, each spread over as many workers as its steps
// allow) or, for a file of one segment, a stream of frames.
enum class EncoderMode { sequential, segments, stream };

// The coding of a file's samples: 16-bit values (Sample int16_t) or values
// of `bits` (17 to 24) bits in int32_t.
template <typename Sample>
class EncoderCore {
  public:
    using Values = std::vector<Sample>;
    using Parts = StreamFramesOf<Sample>;

    EncoderCore(OutputSink& sink, const std::string& riffHeader, const std::string& formatChunks,
                int64_t totalSamples, const FormatVersion& format, int32_t bits,
                EncoderOptions options);
    ~EncoderCore();

    // The next count samples (their CRC is the caller's).
    void write(const Sample* samples, size_t count);
    // Writes the trailer and patches the header, with crc the register
    // over every sample's bytes.
    int64_t finish(const std::function<void(ByteSink&)>& writeTrailer, uint32_t crc);

  private:
    // Values f is about to be written at the sink's position: fills its seek
    // entry when it starts a segment and tells the caller.
    void beginFrame(int32_t f);
    void padFrame(Values& frame) const {
        // The residual coder takes whole sample pairs when there is more
        // than one channel; the decoder drops this sample again.
        // (A split frame's pairs are padded as it is split.)
        if (channels_ != 1 && !layout_.split() && frame.size() % 2 != 0) frame.push_back(0);
    }
    // Pads frame f, turns it into residuals and codes them into out.
    void codeFrame(int32_t f, Values& frame, ByteSink& out);
    void frameComplete();
    // An offset field at the sink's position: 32 bits (up to 2^31 - 1) or,
    // in the long header, 64.
    void writeOffset(int64_t offset);

    // Writes the finished segments at the head of the queue; with wait set,
    // every segment; otherwise also the oldest ones while too many are out.
    void writeSegments(bool wait);
    void writeSegment(SegmentGrid<Sample>& job);
    // Writes the stream's next frame: with wait set, once it is coded;
    // otherwise only if it is. False when it was not written.
    bool writeStreamFrame(bool wait);

    OutputSink& sink_;
    EncoderOptions options_;
    const FormatVersion& format_;
    int32_t channels_;
    int32_t bits_;  // of the values the cascade takes
    int64_t totalSamples_;
    bool longHeader_;
    StreamLayout layout_;
    int32_t frameLength_;
    int32_t frames_;
    int64_t crcPos_ = 0;
    int64_t trailerPos_ = 0;
    int64_t nextEntryPos_ = 0;
    int64_t received_ = 0;   // samples handed to write so far
    int32_t nextFrame_ = 0;  // index of the frame being collected
    int32_t framesWritten_ = 0;
    Values frame_;
    EncoderMode mode_ = EncoderMode::sequential;

    // Sequential: the stream's stages and coder.
    StreamCascadesOf<Sample> cascades_;
    Parts parts_;
    SegmentEncoderOf<Sample> segment_;

    // Segments: the frames of the one being collected, and those handed to
    // the pool, oldest first.
    int32_t collectingFirst_ = 0;
    std::vector<Values> collecting_;
    std::deque<std::unique_ptr<SegmentGrid<Sample>>> inFlight_;
    size_t maxInFlight_ = 0;

    // Declared last, so that their threads stop before anything they use
    // goes: the stream ends before its grid, and both before the pool.
    std::unique_ptr<StepPool> pool_;
    std::unique_ptr<StreamGrid<Sample>> streamGrid_;
    std::unique_ptr<StepStream> stream_;
};

template <typename Sample>
EncoderCore<Sample>::EncoderCore(OutputSink& sink, const std::string& riffHeader,
                                 const std::string& formatChunks, int64_t totalSamples,
                                 const FormatVersion& format, int32_t bits, EncoderOptions options)
    : sink_(sink),
      options_(std::move(options)),
      format_(format),
      channels_(channelCount(formatChunks)),
      bits_(bits),
      totalSamples_(totalSamples),
      longHeader_(needsLongHeader(format_, channels_, totalSamples, sampleBytes(formatChunks))),
      layout_(encodedLayout(format_, formatChunks, totalSamples)),
      frameLength_(layout_.frameLength()),
      frames_(frameCountFor(totalSamples, frameLength_)),
      cascades_(layout_, format_, options_.diagnostics, bits),
      segment_(layout_, format_, options_.diagnostics, bits) {
    if (totalSamples < 0 || (!longHeader_ && totalSamples > std::numeric_limits<int32_t>::max()))
        throw Error(ErrorKind::unsupported, "Error - " + options_.outputName + ": format version " +
                                                std::to_string(format_.number) + " cannot hold " +
                                                std::to_string(totalSamples) + " samples.");
    std::string magic = riffHeader;
    magic.resize(12, ' ');
    magic.replace(0, 4, format_.magic);
    sink_.write(magic.data(), magic.size());
    writeInt32(sink_, static_cast<uint32_t>(formatChunks.size()));
    sink_.write(formatChunks.data(), formatChunks.size());
    if (longHeader_) {
        writeInt32(sink_, longHeaderEscape);
        writeInt64(sink_, static_cast<uint64_t>(totalSamples));
        std::vector<uint8_t> table{static_cast<uint8_t>(layout_.streams.size())};
        for (const ChannelStream& stream : layout_.streams) {
            table.push_back(static_cast<uint8_t>(stream.size()));
            for (const int32_t c : stream) table.push_back(static_cast<uint8_t>(c));
        }
        sink_.write(table.data(), table.size());
    } else {
        writeInt32(sink_, static_cast<uint32_t>(totalSamples));
    }
    const uint8_t flag = options_.seekable ? 1 : 0;
    sink_.write(&flag, 1);
    crcPos_ = sink_.tell();
    writeInt32(sink_, 0);
    const int32_t offsetBytes = longHeader_ ? 8 : 4;
    const std::vector<uint8_t> zeros(offsetBytes, 0);
    for (int32_t i = 0; i < seekEntryCount(frames_, options_.seekable); ++i)
        sink_.write(zeros.data(), zeros.size());
    trailerPos_ = sink_.tell();
    sink_.write(zeros.data(), zeros.size());
    nextEntryPos_ = crcPos_ + 4;
    frame_.reserve(static_cast<size_t>(std::min<int64_t>(totalSamples, frameLength_)) + 1);

    if (options_.threads <= 1 || frames_ <= 1) return;
    const int32_t segments = seekEntryCount(frames_, options_.seekable) + 1;
    if (segments > 1) {
        pool_ = std::make_unique<StepPool>(options_.threads);
        maxInFlight_ = 2 * static_cast<size_t>(options_.threads);
        mode_ = EncoderMode::segments;
        return;
    }
    const int32_t groups = streamGroups(options_.threads, stepWeights(format_.stageCount));
    if (groups <= 1) return;
    streamGrid_ = std::make_unique<StreamGrid<Sample>>(format_, layout_, frames_, groups,
                                                       options_.diagnostics, bits_);
    // One worker per task: a single grid keeps no more busy.
    pool_ = std::make_unique<StepPool>(groups);
    stream_ = std::make_unique<StepStream>(*pool_, *streamGrid_);
    mode_ = EncoderMode::stream;
}

template <typename Sample>
EncoderCore<Sample>::~EncoderCore() {
    stream_.reset();
    streamGrid_.reset();
    pool_.reset();
}

template <typename Sample>
void EncoderCore<Sample>::writeOffset(int64_t offset) {
    if (longHeader_) {
        writeInt64(sink_, static_cast<uint64_t>(offset));
    } else {
        writeInt32(sink_, static_cast<uint32_t>(storedOffset(offset, options_.outputName)));
    }
}

template <typename Sample>
void EncoderCore<Sample>::beginFrame(int32_t f) {
    const int64_t pos = sink_.tell();
    if (options_.seekable && f > 0 && f % framesPerSegment == 0) {
        sink_.seek(nextEntryPos_);
        writeOffset(pos);
        sink_.seek(pos);
        nextEntryPos_ += longHeader_ ? 8 : 4;
    }
    if (options_.onFrame) options_.onFrame(f, pos);
    ++framesWritten_;
}

template <typename Sample>
void EncoderCore<Sample>::codeFrame(int32_t f, Values& frame, ByteSink& out) {
    padFrame(frame);
    if (isSegmentStart(f, options_.seekable)) cascades_.restart();
    Diagnostics* diagnostics = options_.diagnostics;
    {
        ScopedTimer timer(diagnostics, "entiretransforms");
        for (size_t i = 0; i < cascades_.stageCount(); ++i)
            cascades_.forwardStage(i, frame, parts_);
    }
    const bool last = f + 1 == frames_ || (options_.seekable && (f + 1) % framesPerSegment == 0);
    ScopedTimer timer(diagnostics, "Entropy Coding");
    segment_.encodeFrame(frame, parts_, out, last);
}

template <typename Sample>
void EncoderCore<Sample>::frameComplete() {
    const int32_t f = nextFrame_++;
    switch (mode_) {
        case EncoderMode::sequential:
            beginFrame(f);
            codeFrame(f, frame_, sink_);
            frame_.clear();
            return;
        case EncoderMode::segments: {
            if (collecting_.empty()) collectingFirst_ = f;
            padFrame(frame_);
            collecting_.push_back(std::move(frame_));
            frame_ = Values();
            if (static_cast<int32_t>(collecting_.size()) ==
                segmentFrameCount(collectingFirst_, frames_, options_.seekable)) {
                auto job = std::make_unique<SegmentGrid<Sample>>(format_, layout_, collectingFirst_,
                                                                 std::move(collecting_),
                                                                 options_.diagnostics, bits_);
                collecting_.clear();
                job->done = pool_->submit(*job);
                inFlight_.push_back(std::move(job));
            }
            writeSegments(false);
            return;
        }
        case EncoderMode::stream: {
            // Values f takes the slot of the frame slotCount() before it.
            while (framesWritten_ + static_cast<int32_t>(streamGrid_->slotCount()) <= f)
                writeStreamFrame(true);
            padFrame(frame_);
            typename StreamGrid<Sample>::Slot& slot = streamGrid_->slot(static_cast<size_t>(f));
            slot.samples.swap(frame_);  // frame_ keeps the old slot's room
            frame_.clear();
            stream_->add();
            while (writeStreamFrame(false)) {
            }
            return;
        }
    }
}

template <typename Sample>
void EncoderCore<Sample>::writeSegments(bool wait) {
    while (!inFlight_.empty()) {
        SegmentGrid<Sample>& head = *inFlight_.front();
        const bool ready = head.done.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        if (!ready && !wait && inFlight_.size() < maxInFlight_) return;
        writeSegment(head);
        inFlight_.pop_front();
    }
}

template <typename Sample>
void EncoderCore<Sample>::writeSegment(SegmentGrid<Sample>& job) {
    // A worker's exception surfaces here, in segment order.
    const StepGridResult result = job.done.get();
    if (result.error) std::rethrow_exception(result.error);
    const std::vector<uint8_t>& bytes = job.coded();
    const std::vector<size_t>& offsets = job.offsets();
    size_t written = 0;
    for (size_t i = 0; i < offsets.size(); ++i) {
        sink_.write(bytes.data() + written, offsets[i] - written);
        written = offsets[i];
        beginFrame(job.first() + static_cast<int32_t>(i));
    }
    sink_.write(bytes.data() + written, bytes.size() - written);
}

template <typename Sample>
bool EncoderCore<Sample>::writeStreamFrame(bool wait) {
    const auto f = static_cast<size_t>(framesWritten_);
    if (framesWritten_ >= nextFrame_) return false;  // not added yet
    // A stream an earlier failure ended has nothing more to give.
    if (!stream_)
        throw Error(ErrorKind::internal,
                    "Error - internal error coding " + options_.outputName + ".");
    if (!wait && stream_->finished() <= f) return false;
    if (!stream_->wait(f)) {
        // A worker's exception surfaces here, in frame order.
        const StepGridResult result = stream_->finish();
        stream_.reset();
        if (result.error) std::rethrow_exception(result.error);
        throw Error(ErrorKind::internal,
                    "Error - internal error coding " + options_.outputName + ".");
    }
    const std::vector<uint8_t>& coded = streamGrid_->slot(f).coded;
    beginFrame(framesWritten_);
    sink_.write(coded.data(), coded.size());
    return true;
}

template <typename Sample>
void EncoderCore<Sample>::write(const Sample* samples, size_t count) {
    while (count > 0) {
        const size_t want =
            static_cast<size_t>(frameSampleCount(nextFrame_, totalSamples_, frameLength_)) -
            frame_.size();
        const size_t take = std::min(want, count);
        frame_.insert(frame_.end(), samples, samples + take);
        samples += take;
        count -= take;
        received_ += static_cast<int64_t>(take);
        if (take == want) frameComplete();
    }
}

template <typename Sample>
int64_t EncoderCore<Sample>::finish(const std::function<void(ByteSink&)>& writeTrailer,
                                    uint32_t crc) {
    if (mode_ == EncoderMode::segments) {
        writeSegments(true);
    } else if (mode_ == EncoderMode::stream) {
        while (writeStreamFrame(true)) {
        }
        const StepGridResult result = stream_->finish();
        stream_.reset();
        if (result.error) std::rethrow_exception(result.error);
    }
    // Every frame must have come out (a stopped stream would end early).
    if (framesWritten_ != frames_)
        throw Error(ErrorKind::internal,
                    "Error - internal error coding " + options_.outputName + ".");
    const int64_t end = sink_.tell();
    sink_.seek(trailerPos_);
    writeOffset(end);
    sink_.seek(end);
    writeTrailer(sink_);
    const int64_t size = sink_.tell();
    sink_.seek(crcPos_);
    writeInt32(sink_, crc);
    return size;
}

}  // namespace

// The file's samples: the width checks, the count and the CRC over their
// bytes as the WAV file holds them, and the core that codes them.
class Encoder::Impl {
  public:
    Impl(OutputSink& sink, const std::string& riffHeader, const std::string& formatChunks,
         int64_t totalSamples, EncoderOptions options)
        : format_(writableFormatVersion(
              chosenFormatVersion(options.version, formatChunks, totalSamples))),
          width_(sampleBytes(formatChunks)),
          totalSamples_(totalSamples),
          outputName_(options.outputName) {
        if (width_ == 1 && !format_.eightBitSamples)
            throw Error(ErrorKind::usage, "Error - format version " +
                                              std::to_string(format_.number) +
                                              " cannot hold 8-bit samples.");
        if (width_ > 2) {
            const std::string problem = pcmLayoutProblem(formatChunks, pcm_);
            if (!problem.empty() || !format_.wideSamples)
                throw Error(ErrorKind::unsupported,
                            "Error - format version " + std::to_string(format_.number) +
                                " cannot hold samples of " + std::to_string(8 * width_) +
                                "-bit containers.");
            bits_ = codedSampleBits(pcm_);
        }
        if (bits_ > 16) {
            wide_ = std::make_unique<EncoderCore<int32_t>>(
                sink, riffHeader, formatChunks, totalSamples, format_, bits_, std::move(options));
        } else {
            narrow_ = std::make_unique<EncoderCore<int16_t>>(
                sink, riffHeader, formatChunks, totalSamples, format_, 16, std::move(options));
        }
    }

    void write(const int16_t* samples, size_t count) {
        checkCount(count);
        if (!narrow_ || width_ > 2)
            throw Error(ErrorKind::internal,
                        "Error - internal error: 16-bit samples for " + outputName_ + ".");
        if (width_ == 2) {
            updateSampleCrc(crc_, samples, count);
        } else {
            std::vector<uint8_t> bytes(count);
            storeSampleBytes(bytes.data(), samples, count, width_);
            updateCrc(crc_, bytes.data(), count);
        }
        narrow_->write(samples, count);
    }

    void write(const int32_t* samples, size_t count) {
        checkCount(count);
        if (width_ <= 2) {
            // As 16-bit values (the reader's values of 1- and 2-byte samples).
            std::vector<int16_t> narrow(samples, samples + count);
            for (size_t i = 0; i < count; ++i)
                narrow[i] = static_cast<int16_t>(width_ == 1 ? samples[i] * 256 : samples[i]);
            write(narrow.data(), count);
            return;
        }
        std::vector<uint8_t> bytes(count * static_cast<size_t>(width_));
        storeLayoutSamples(bytes.data(), samples, count, pcm_);
        updateCrc(crc_, bytes.data(), bytes.size());
        if (wide_) {
            wide_->write(samples, count);
            return;
        }
        // Valid bits of 16 or fewer in a wider container: the 16-bit list.
        std::vector<int16_t> narrow(samples, samples + count);
        narrow_->write(narrow.data(), count);
    }

    int64_t finish(const std::function<void(ByteSink&)>& writeTrailer) {
        if (received_ != totalSamples_)
            throw Error(ErrorKind::usage,
                        "Error - fewer samples than the header of " + outputName_ + " announces.");
        return wide_ ? wide_->finish(writeTrailer, crc_) : narrow_->finish(writeTrailer, crc_);
    }
    uint32_t crc() const { return crc_; }

  private:
    void checkCount(size_t count) {
        if (static_cast<int64_t>(count) > totalSamples_ - received_)
            throw Error(ErrorKind::usage,
                        "Error - more samples than the header of " + outputName_ + " announces.");
        received_ += static_cast<int64_t>(count);
    }

    const FormatVersion& format_;
    int32_t width_;
    int64_t totalSamples_;
    std::string outputName_;
    PcmLayout pcm_;
    int32_t bits_ = 16;
    int64_t received_ = 0;
    uint32_t crc_ = 0xFFFFFFFF;
    // Declared last: their threads stop before the rest goes.
    std::unique_ptr<EncoderCore<int16_t>> narrow_;
    std::unique_ptr<EncoderCore<int32_t>> wide_;
};

Encoder::Encoder(OutputSink& sink, const std::string& riffHeader, const std::string& formatChunks,
                 int64_t totalSamples, EncoderOptions options)
    : impl_(std::make_unique<Impl>(sink, riffHeader, formatChunks, totalSamples,
                                   std::move(options))) {}

Encoder::~Encoder() = default;

void Encoder::write(const int16_t* samples, size_t count) { impl_->write(samples, count); }

void Encoder::write(const int32_t* samples, size_t count) { impl_->write(samples, count); }

int64_t Encoder::finish(const std::string& trailer) {
    return impl_->finish([&](ByteSink& sink) { sink.write(trailer.data(), trailer.size()); });
}

int64_t Encoder::finish(const std::function<void(ByteSink&)>& writeTrailer) {
    return impl_->finish(writeTrailer);
}

uint32_t Encoder::crc() const { return impl_->crc(); }

}  // namespace vo
