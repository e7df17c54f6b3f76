// The encoder driver: a 16-bit PCM WAV file in, a compressed file out. Frames
// of 73728 samples go through the transform cascade and the residual coder;
// every 16 frames (when seekable) the coder restarts on a byte boundary and
// the seek table records where. The header is written first with zero
// placeholders, which are patched once their values are known.
#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <ostream>

#include "codec/segment_encoder.h"
#include "codec/vo_format.h"
#include "diagnostics/diagnostics.h"
#include "io/wav_file.h"
#include "transforms/stage_factory.h"
#include "transforms/transform_cascade.h"
#include "vo/drivers.h"
#include "vo/error.h"
#include "vo/settings.h"

namespace vo {

SegmentEncoder::SegmentEncoder() = default;
SegmentEncoder::~SegmentEncoder() = default;

void SegmentEncoder::encodeFrame(int32_t channels, const Frame& residuals, FileStream& out,
                                 bool last) {
    if (!coder_) {
        bitstream_ = std::make_unique<BitstreamFast>(out, false);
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

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

}  // namespace

void encodeFile(std::string inputName, std::string outputName, bool seekable) {
    const int32_t startMs = clockMs();
    startTimer("everything");

    WavReader reader(inputName);
    const int32_t channels = channelCount(reader.formatChunks());
    if (bitsPerSample(reader.formatChunks()) != 16)
        throw Error("Error - Vo currently only supports 16-bit files!");
    // The sample count is a signed 32-bit field: a data chunk whose size
    // field does not fit it cannot be stored.
    if (reader.dataSize() < 0)
        throw Error("Error - file " + inputName +
                    " has more than 2147483647 bytes of samples, too many for a .vo file.");
    const int32_t n = reader.dataSize() / 2;
    if (n % 2 != 0 && channels == 2) {
        consoleErr() << "Warning: wav file is stereo but has odd number of samples!\n";
    } else if (channels > 2) {
        consoleErr() << "Warning: wav file contains more than 2 channels - only mono or stereo "
                        "currently supported!\n";
    }
    consoleErr().flush();

    FileStream out(outputName, false);
    const int32_t frames = frameCountFor(n);
    std::string magic = reader.riffHeader();
    magic.replace(0, 4, "VO03");
    out.write(magic.data(), magic.size());
    const std::string& formatChunks = reader.formatChunks();
    out.writeInt32(static_cast<int32_t>(formatChunks.size()));
    out.write(formatChunks.data(), formatChunks.size());
    out.writeInt32(n);
    out.writeByte(seekable ? 1 : 0);
    const int64_t crcPos = out.tell();
    out.writeInt32(0);
    for (int32_t i = 0; i < seekEntryCount(frames, seekable); ++i) out.writeInt32(0);
    const int64_t trailerPos = out.tell();
    out.writeInt32(0);

    const std::string label = "Encoding " + baseName(inputName);
    uint32_t crc = 0xFFFFFFFF;
    int64_t nextEntryPos = crcPos + 4;
    TransformStages stages;
    SegmentEncoder segment;
    Frame frame;
    int32_t f = 0;
    int64_t done = 0;
    int64_t remaining = n;
    while (done < n) {
        const int64_t pos = out.tell();
        if (!settings().consoleMode && f > 0) {
            // Compressed bytes so far against the PCM bytes coded so far.
            consoleOut() << format(" (%.1f%%) ",
                                   static_cast<double>(pos) * 50.0 / static_cast<double>(done));
        }
        if (seekable && done > 0 && f % framesPerSegment == 0) {
            const int32_t entry = storedOffset(pos, outputName);
            out.seek(nextEntryPos);
            out.writeInt32(entry);
            out.seek(pos);
            nextEntryPos += 4;
        }
        showProgress(f, frames, label);
        {
            ScopedTimer timer("Loading data from wav");
            reader.readSamples(frame, crc,
                               static_cast<int32_t>(std::min<int64_t>(remaining, samplesPerFrame)));
        }
        // The residual coder takes whole sample pairs when there is more than
        // one channel; the decoder drops this sample again.
        if (channels != 1 && frame.size() % 2 != 0) frame.push_back(0);
        const bool restart = isSegmentStart(f, seekable);
        TransformCascade cascade(channels, stages.getTransformStages(channels, restart, 3), false);
        cascade.transformFast(frame);
        const bool last =
            done + samplesPerFrame >= n || (seekable && (f + 1) % framesPerSegment == 0);
        {
            ScopedTimer timer("Entropy Coding");
            segment.encodeFrame(channels, frame, out, last);
        }
        remaining -= samplesPerFrame;
        f += 1;
        done += samplesPerFrame;
    }
    showProgress(f, frames, label);

    const int64_t end = out.tell();
    out.seek(trailerPos);
    out.writeInt32(storedOffset(end, outputName));
    out.seek(end);
    const std::string trailer = reader.readRest();
    out.write(trailer.data(), trailer.size());
    const int64_t size = out.tell();
    out.seek(crcPos);
    out.writeInt32(static_cast<int32_t>(crc));
    if (settings().verifyOutput) {
        // The new file is read back while it still has its temporary name:
        // a mismatch throws, and the stream then removes it.
        out.flush();
        verifyEncoding(out.pendingName(), outputName, inputName);
    }
    out.commit();

    stopTimer("everything");
    const double seconds = static_cast<double>(clockMs() - startMs) / 1000.0;
    if (!settings().consoleMode) {
        // With no samples there is nothing to compare against; show 0.0%.
        const double ratio =
            n > 0 ? static_cast<double>(size / 2) / static_cast<double>(n) * 100.0 : 0.0;
        consoleOut() << "\rFinished " << baseName(inputName) << " - size: " << size
                     << " ratio: " << format("%.1f", ratio)
                     << "% time taken: " << format("%.1f", seconds) << "s\n";
        consoleOut().flush();
    }
    if (settings().debugMode) writeDebugReport("debugenc.txt");
}

}  // namespace vo
