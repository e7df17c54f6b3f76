// The player's reader over a compressed file: it decodes one frame at a time
// into its own buffer, hands the audio out in blocks of 576 sample frames'
// worth of samples (1152 values, whatever the channels), reports the time of what it has
// handed out and positions itself at seek-table entries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/compressed_file.h"

namespace vo::plugin {

// A snapshot of the file's stream parameters and tag, taken when it opened.
struct StreamInfo {
    bool seekable = false;
    bool openFailed = false;
    int32_t channels = 0;
    int64_t totalSamples = 0;  // all channels counted
    int32_t sampleRate = 0;
    int32_t frameCount = 0;
    int32_t framesPerSegment = 0;
    int32_t samplesPerFrame = 0;
    // The bits of the values readBlock hands out: 8 for 8-bit samples, 16,
    // or the valid bits of a wider container.
    int32_t valueBits = 16;
    Id3Tag tag;
};

// Opens the file and takes its snapshot. On any failure the snapshot has
// openFailed set, channels 2 and every other number 0; file is then null.
StreamInfo openStreamInfo(const std::string& fileName, std::unique_ptr<CompressedFile>& file);

// totalSamples * 20.0 / (sampleRate * channels * 0.02) truncated: the length
// in ms. 0 when the rate or the channel count is not positive.
int32_t lengthMs(int64_t totalSamples, int32_t sampleRate, int32_t channels);

// The frame a seek to target (a sample position over all channels) starts
// decoding at: the seek-table entry at or below target, or the next one when
// target lies in the last third of a segment; never past the last segment
// start, so decoding always begins where a segment does.
int32_t seekFrame(const StreamInfo& info, int32_t target);

// A double truncated toward zero into the int32 range (NaN gives 0).
int32_t truncateToInt32(double value);

class PlaybackStream {
  public:
    // Opens the file; never throws Error (a failed open shows in info()).
    explicit PlaybackStream(const std::string& fileName);

    const StreamInfo& info() const { return info_; }

    // Hands out the next 2·n samples into dest (room for 2·n values) and sets
    // length to the values handed out, 2·n: the file's sample values of info().valueBits bits (an
    // 8-bit sample u as u - 128). The last block of the audio, when shorter,
    // is handed out with its real length in whole sample frames and the rest
    // of the 2·n values zeroed. Damaged coded data in a file with a seek table
    // plays as silence up to the next segment start, where decoding goes
    // on; in a file without one it ends the audio. At the end returns null
    // with length 0, and keeps doing so until seekToSample.
    int32_t* readBlock(int32_t* dest, int32_t& length, int32_t n);

    // Positions the stream at seekFrame(info(), target); the next readBlock
    // decodes from there, also after the stream has ended.
    void seekToSample(int32_t target);

    // The time in ms of the data handed out so far, as of the last block.
    int32_t positionMs() const { return positionMs_; }

    int32_t nextFrame() const { return nextFrame_; }

  private:
    int32_t decodeFrameInto(std::vector<int32_t>& dest, int32_t k);
    void decodeNextFrame();

    std::unique_ptr<CompressedFile> file_;
    StreamInfo info_;
    int32_t nextFrame_ = 0;
    std::vector<int32_t> frameBuffer_;  // 2 * samplesPerFrame values once allocated
    std::vector<int32_t> decoded_;      // decodeFrame's output, reused
    int32_t readPos_ = 0;
    int32_t validCount_ = 0;
    int32_t positionMs_ = 0;
    bool ended_ = false;
    int32_t damagedSegment_ = -1;  // plays as silence; -1 for none
};

}  // namespace vo::plugin
