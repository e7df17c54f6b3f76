// The player's block reader over CompressedFile's frame decoding.
#include "plugin/playback_stream.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "codec/file_report.h"
#include "codec/file_tags.h"
#include "codec/format_version.h"
#include "common/error.h"
#include "common/frame.h"
#include "io/wav_format.h"

namespace vo::plugin {

int32_t truncateToInt32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int32_t lengthMs(int64_t totalSamples, int32_t sampleRate, int32_t channels) {
    if (sampleRate <= 0 || channels <= 0) return 0;
    return truncateToInt32(totalSamples * 20.0 /
                           (static_cast<double>(sampleRate) * channels * 0.02));
}

StreamInfo openStreamInfo(const std::string& fileName, std::unique_ptr<CompressedFile>& file) {
    file.reset();
    StreamInfo info;
    // An empty name would be standard input to the codec.
    if (fileName.empty()) {
        info.openFailed = true;
        info.channels = 2;
        return info;
    }
    try {
        file = std::make_unique<CompressedFile>(fileName);
        info.seekable = file->seekable;
        info.channels = file->channels;
        info.totalSamples = file->totalSamples;
        info.sampleRate = file->sampleRate;
        info.frameCount = file->frameCount;
        info.framesPerSegment = framesPerSegment;
        info.samplesPerFrame = file->frameLength;
        PcmLayout layout;
        if (file->sampleWidth == 1)
            info.valueBits = 8;
        else if (pcmLayoutProblem(file->formatChunks, layout).empty() && layout.containerBytes > 2)
            info.valueBits = layout.validBits;
        // INFO chunks in the trailer are left out: reading them would move
        // the stream that playback goes on with.
        info.tag = mergedRecord(*file, compressedFileTags(*file, false));
    } catch (const Error&) {
        // The player shows no message: the file simply does not play.
        file.reset();
        info = StreamInfo();
        info.openFailed = true;
        info.channels = 2;
    }
    return info;
}

int32_t seekFrame(const StreamInfo& info, int32_t target) {
    const int64_t framesPerSegment = info.framesPerSegment;
    const int64_t span = framesPerSegment * info.samplesPerFrame;  // 1179648
    // Without a seek table frame 0 is the only segment start.
    if (!info.seekable || span <= 0 || info.frameCount <= 0) return 0;
    const int64_t entry = std::max<int64_t>((target + span / 3) / span, 0);
    const int64_t frame = framesPerSegment * entry;
    if (frame < info.frameCount) return static_cast<int32_t>(frame);
    // Only a segment start may begin decoding: take the last one.
    return static_cast<int32_t>((info.frameCount - 1) / framesPerSegment * framesPerSegment);
}

PlaybackStream::PlaybackStream(const std::string& fileName)
    : info_(openStreamInfo(fileName, file_)) {}

int32_t PlaybackStream::decodeFrameInto(std::vector<int32_t>& dest, int32_t k) {
    if (!file_) return 0;
    // Only a seekable file with a trailer offset records where the next
    // segment starts and ends, so only there can playing go on past damage.
    const bool resumes =
        file_->seekable && file_->format().hasTrailerOffset && k >= 0 && k < info_.frameCount;
    const int32_t segment = k / std::max(info_.framesPerSegment, 1);
    if (damagedSegment_ != segment) damagedSegment_ = -1;
    if (damagedSegment_ < 0) {
        try {
            file_->decodeFrame(decoded_, k);
        } catch (const Error&) {
            // A damaged frame ends the audio here, or its segment is silence.
            if (!resumes) return 0;
            damagedSegment_ = segment;
        }
    }
    if (damagedSegment_ >= 0) {
        const int64_t left = int64_t{info_.totalSamples} - int64_t{info_.samplesPerFrame} * k;
        const size_t count = static_cast<size_t>(std::min<int64_t>(left, info_.samplesPerFrame));
        decoded_.assign(std::min(count, dest.size()), 0);
    }
    // The values of the valid bits, whatever the depth (an 8-bit file's as
    // u - 128).
    const size_t count = std::min(decoded_.size(), dest.size());
    std::copy(decoded_.begin(), decoded_.begin() + static_cast<ptrdiff_t>(count), dest.begin());
    return static_cast<int32_t>(count);
}

void PlaybackStream::decodeNextFrame() {
    const int32_t k = nextFrame_;
    nextFrame_ = k + 1;
    validCount_ = decodeFrameInto(frameBuffer_, k);
    readPos_ = 0;
}

int32_t* PlaybackStream::readBlock(int32_t* dest, int32_t& length, int32_t n) {
    const int32_t samplesPerFrame = info_.samplesPerFrame;
    if (frameBuffer_.empty()) {
        frameBuffer_.assign(2 * static_cast<size_t>(std::max(samplesPerFrame, 0)), 0);
        decodeNextFrame();
    }
    if (ended_) {
        length = 0;
        return nullptr;
    }
    if (readPos_ >= samplesPerFrame) decodeNextFrame();

    // Full frames hold whole blocks, so only the last frame of the audio (or
    // one cut short by a decoding fault) ends inside a block.
    const int32_t wanted = 2 * n;
    const int32_t channels = std::max(info_.channels, 1);
    int32_t count = std::min(wanted, validCount_ - readPos_);
    if (count < wanted) count -= count % channels;  // whole sample frames only
    if (count <= 0) {
        readPos_ = 0;
        ended_ = true;
        length = 0;
        return nullptr;
    }
    std::copy_n(frameBuffer_.begin() + readPos_, count, dest);
    std::fill(dest + count, dest + wanted, 0);
    readPos_ += count;

    // The sample position is a 32-bit product; the division is in double.
    const int64_t position = static_cast<int64_t>(samplesPerFrame) * (nextFrame_ - 1) + readPos_;
    positionMs_ = truncateToInt32(static_cast<int32_t>(position) * 1000.0 /
                                  (static_cast<double>(info_.sampleRate) * info_.channels));
    length = count;
    return dest;
}

void PlaybackStream::seekToSample(int32_t target) {
    nextFrame_ = seekFrame(info_, target);
    damagedSegment_ = -1;
    readPos_ = info_.samplesPerFrame;
    ended_ = false;
}

}  // namespace vo::plugin
