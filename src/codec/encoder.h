// The encoder core: interleaved 16-bit samples in, a whole compressed file
// out through an OutputSink. It writes the header (with zero placeholders),
// codes the samples frame by frame into segments, fills each seek-table entry
// as its segment begins, and on finish writes the trailer and patches the
// trailer offset and the CRC. The samples may arrive in blocks of any size.
//
// With more than one thread the segments of a seekable stream are coded on a
// pool of workers that take any ready step (one stage, or the coder, on one
// frame) of any segment in flight, so a few segments still spread over every
// worker; a stream of one segment (without seeking, or short) goes to the
// same pool frame by frame, a few frames in flight at once. The
// bytes written are the same for every thread count. Either way the sink,
// the frame callback and every exception are seen only on the thread that
// calls write and finish.
//
// Usage:
//   Encoder encoder(sink, riffHeader, formatChunks, totalSamples, options);
//   encoder.write(samples, count);  // as often as needed, totalSamples in all
//   encoder.finish(trailer);
// Destroying an Encoder without finish (after an Error, say) stops its
// threads and leaves the sink with an incomplete file, which the caller
// discards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "codec/channel_streams.h"
#include "codec/format_version.h"
#include "io/byte_io.h"

namespace vo {

class Diagnostics;

struct EncoderOptions {
    // The format version written: one the version table marks writable
    // (the Encoder throws Error for any other), or 0: chosenFormatVersion.
    int32_t version = 0;
    // Segments of 16 frames with a seek table; false codes one segment.
    bool seekable = true;
    // 1 codes on the calling thread; more use that many worker threads.
    int32_t threads = 1;
    // The output's name, shown in error messages.
    std::string outputName;
    // Called on the calling thread for every frame, in frame order, just
    // before the frame's coded bytes are written: offset is the size of the
    // compressed file so far (sink position), so offset against 2·73728·frame
    // PCM bytes is the running ratio.
    std::function<void(int32_t frame, int64_t offset)> onFrame;
    // The run's timers, statistics and checksums under -debug; null
    // otherwise. Not owned; it must outlive the Encoder.
    Diagnostics* diagnostics = nullptr;
};

// Files of format with channels and totalSamples get the long header, with
// the 64-bit count and offsets and the channels coded in pairs.
// sampleBytes: of one sample in the WAV file; 1- and 2-byte samples count
// as 2.
bool needsLongHeader(const FormatVersion& format, int32_t channels, int64_t totalSamples,
                     int32_t sampleBytes = 2);
// How the encoder codes the channels of such a file (frameLength() is the
// samples of its frames).
StreamLayout encodedLayout(const FormatVersion& format, const std::string& formatChunks,
                           int64_t totalSamples);

// The version written when asked is 0 (vo chooses): 4 for a file that
// version 3 cannot hold well (more than two channels, samples of other
// than 2 bytes, or more than 2^31 - 1 bytes of samples), else the default. Any other asked is kept.
int32_t chosenFormatVersion(int32_t asked, const std::string& formatChunks, int64_t totalSamples);

class Encoder {
  public:
    // Writes the header through sink: riffHeader (the WAV file's first 12
    // bytes), formatChunks (its header from "fmt " up to the "data" chunk,
    // which gives the channel count) and the total sample count, all
    // channels counted. sink is not owned and must outlive the Encoder.
    // Throws Error when the sink fails.
    Encoder(OutputSink& sink, const std::string& riffHeader, const std::string& formatChunks,
            int64_t totalSamples, EncoderOptions options);
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // The next count samples, interleaved. Throws Error when the samples go
    // beyond totalSamples, when the sink fails, or when the file would grow
    // past the 2^31-byte limit of its offsets.
    void write(const int16_t* samples, size_t count);
    // The same with the samples as WavReader gives them for the file's
    // layout (every container width; needed for 3- and 4-byte ones).
    void write(const int32_t* samples, size_t count);

    // After all samples: writes the trailer (the WAV file's bytes after its
    // samples) and patches the header. Returns the file's size. Throws Error
    // when fewer samples than announced were written, or the sink fails.
    int64_t finish(const std::string& trailer);
    // The same with the trailer written by writeTrailer straight to the
    // sink, in pieces of any size, so that it is never held whole.
    int64_t finish(const std::function<void(ByteSink&)>& writeTrailer);

    // The CRC register over the sample bytes written so far.
    uint32_t crc() const;

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vo
