// The encoder core. Frames of 73728 samples go through the transform cascade
// and the residual coder; every 16 frames (when seekable) the coder restarts
// on a byte boundary and the seek table records where. The header is written
// first with zero placeholders, which are patched once their values are known.
#include "vo/encoder.h"

#include <algorithm>
#include <limits>

#include "codec/segment_encoder.h"
#include "codec/vo_format.h"
#include "diagnostics/diagnostics.h"
#include "io/wav_file.h"
#include "transforms/stage_factory.h"
#include "transforms/transform_cascade.h"
#include "vo/error.h"

namespace vo {

SegmentEncoder::SegmentEncoder() = default;
SegmentEncoder::~SegmentEncoder() = default;

void SegmentEncoder::encodeFrame(int32_t channels, const Frame& residuals, ByteSink& out,
                                 bool last) {
    if (!coder_) {
        bitstream_ = std::make_unique<BitstreamFast>(out);
        coder_ = std::make_unique<EntropyCoderV3>(channels, *bitstream_);
    }
    coder_->encodeBlock(residuals);
    if (last) {
        coder_->finishEncoding();
        bitstream_->flush();
        coder_.reset();
        bitstream_.reset();
    }
}

namespace {

// Offsets are stored as signed 32-bit values; a compressed file that would
// grow past them could not be read back.
int32_t storedOffset(int64_t offset, const std::string& outputName) {
    if (offset < 0 || offset > std::numeric_limits<int32_t>::max())
        throw Error("Error - file " + outputName +
                    " would exceed 2147483647 bytes, too large for a .vo file.");
    return static_cast<int32_t>(offset);
}

void writeInt32(ByteSink& sink, uint32_t value) {
    const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    sink.write(b, 4);
}

}  // namespace

class Encoder::Impl {
  public:
    Impl(OutputSink& sink, const std::string& riffHeader, const std::string& formatChunks,
         int32_t totalSamples, EncoderOptions options);

    void write(const int16_t* samples, size_t count);
    int64_t finish(const std::string& trailer);
    uint32_t crc() const { return crc_; }

  private:
    // Frame f is about to be written at the sink's position: fills its seek
    // entry when it starts a segment and tells the caller.
    void beginFrame(int32_t f);
    // Turns frame f's samples into residuals and codes them into out.
    void codeFrame(int32_t f, Frame& frame, ByteSink& out);
    void frameComplete();

    OutputSink& sink_;
    EncoderOptions options_;
    int32_t channels_;
    int32_t totalSamples_;
    int32_t frames_;
    int64_t crcPos_ = 0;
    int64_t trailerPos_ = 0;
    int64_t nextEntryPos_ = 0;
    uint32_t crc_ = 0xFFFFFFFF;
    int64_t received_ = 0;   // samples handed to write so far
    int32_t nextFrame_ = 0;  // index of the frame being collected
    Frame frame_;

    TransformStages stages_;
    SegmentEncoder segment_;
};

Encoder::Impl::Impl(OutputSink& sink, const std::string& riffHeader,
                    const std::string& formatChunks, int32_t totalSamples, EncoderOptions options)
    : sink_(sink),
      options_(std::move(options)),
      channels_(channelCount(formatChunks)),
      totalSamples_(totalSamples),
      frames_(frameCountFor(totalSamples)) {
    std::string magic = riffHeader;
    magic.resize(12, ' ');
    magic.replace(0, 4, "VO03");
    sink_.write(magic.data(), magic.size());
    writeInt32(sink_, static_cast<uint32_t>(formatChunks.size()));
    sink_.write(formatChunks.data(), formatChunks.size());
    writeInt32(sink_, static_cast<uint32_t>(totalSamples));
    const uint8_t flag = options_.seekable ? 1 : 0;
    sink_.write(&flag, 1);
    crcPos_ = sink_.tell();
    writeInt32(sink_, 0);
    for (int32_t i = 0; i < seekEntryCount(frames_, options_.seekable); ++i) writeInt32(sink_, 0);
    trailerPos_ = sink_.tell();
    writeInt32(sink_, 0);
    nextEntryPos_ = crcPos_ + 4;
    frame_.reserve(static_cast<size_t>(std::min(totalSamples, samplesPerFrame)) + 1);
}

void Encoder::Impl::beginFrame(int32_t f) {
    const int64_t pos = sink_.tell();
    if (options_.seekable && f > 0 && f % framesPerSegment == 0) {
        const int32_t entry = storedOffset(pos, options_.outputName);
        sink_.seek(nextEntryPos_);
        writeInt32(sink_, static_cast<uint32_t>(entry));
        sink_.seek(pos);
        nextEntryPos_ += 4;
    }
    if (options_.onFrame) options_.onFrame(f, pos);
}

void Encoder::Impl::codeFrame(int32_t f, Frame& frame, ByteSink& out) {
    // The residual coder takes whole sample pairs when there is more than
    // one channel; the decoder drops this sample again.
    if (channels_ != 1 && frame.size() % 2 != 0) frame.push_back(0);
    const bool restart = isSegmentStart(f, options_.seekable);
    TransformCascade cascade(channels_, stages_.getTransformStages(channels_, restart, 3), false);
    cascade.transformFast(frame);
    const bool last = f + 1 == frames_ || (options_.seekable && (f + 1) % framesPerSegment == 0);
    ScopedTimer timer("Entropy Coding");
    segment_.encodeFrame(channels_, frame, out, last);
}

void Encoder::Impl::frameComplete() {
    const int32_t f = nextFrame_++;
    beginFrame(f);
    codeFrame(f, frame_, sink_);
    frame_.clear();
}

void Encoder::Impl::write(const int16_t* samples, size_t count) {
    if (static_cast<int64_t>(count) > totalSamples_ - received_)
        throw Error("Error - more samples than the header of " + options_.outputName +
                    " announces.");
    updateSampleCrc(crc_, samples, count);
    while (count > 0) {
        const size_t want =
            static_cast<size_t>(frameSampleCount(nextFrame_, totalSamples_)) - frame_.size();
        const size_t take = std::min(want, count);
        frame_.insert(frame_.end(), samples, samples + take);
        samples += take;
        count -= take;
        received_ += static_cast<int64_t>(take);
        if (take == want) frameComplete();
    }
}

int64_t Encoder::Impl::finish(const std::string& trailer) {
    if (received_ != totalSamples_)
        throw Error("Error - fewer samples than the header of " + options_.outputName +
                    " announces.");
    const int64_t end = sink_.tell();
    const int32_t endField = storedOffset(end, options_.outputName);
    sink_.seek(trailerPos_);
    writeInt32(sink_, static_cast<uint32_t>(endField));
    sink_.seek(end);
    sink_.write(trailer.data(), trailer.size());
    const int64_t size = sink_.tell();
    sink_.seek(crcPos_);
    writeInt32(sink_, crc_);
    return size;
}

Encoder::Encoder(OutputSink& sink, const std::string& riffHeader, const std::string& formatChunks,
                 int32_t totalSamples, EncoderOptions options)
    : impl_(std::make_unique<Impl>(sink, riffHeader, formatChunks, totalSamples,
                                   std::move(options))) {}

Encoder::~Encoder() = default;

void Encoder::write(const int16_t* samples, size_t count) { impl_->write(samples, count); }

int64_t Encoder::finish(const std::string& trailer) { return impl_->finish(trailer); }

uint32_t Encoder::crc() const { return impl_->crc(); }

}  // namespace vo
