// The reading side of a compressed (.vo) file: the header with the verbatim WAV
// header bytes, the sample count and CRC, the seek table that points at every
// coded segment, the trailer offset and the optional ID3v1 tag at the end, and
// the frame-by-frame decoding that the decoder driver and the player use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/channel_streams.h"
#include "codec/decoder.h"
#include "codec/id3_tag.h"
#include "codec/id3v2_tag.h"
#include "common/frame.h"
#include "io/file_stream.h"
#include "io/wav_format.h"

namespace vo {

class Diagnostics;
template <typename Sample>
class SegmentDecoderOf;
using SegmentDecoder = SegmentDecoderOf<int16_t>;
using WideSegmentDecoder = SegmentDecoderOf<int32_t>;
struct FormatVersion;

// Where the version message sends users whose file was made by another version.
inline constexpr const char* updateSite = "the Vo download page";

class CompressedFile {
  public:
    // Opens the file (standard input when name is empty) and reads the tag,
    // the header and the seek table. Throws Error: a missing file, a file not
    // in .vo format, another format version, or a header whose fields do not
    // fit the file (each message names the file). The frames are decoded
    // with diagnostics (null unless -debug), which must outlive the object.
    // With salvage, a seek table or trailer offset that does not fit the
    // file only makes the segments it bounds unusable (segmentUsable) and
    // the trailer lost (trailerLost), for a decoder that saves what it can.
    explicit CompressedFile(const std::string& name, Diagnostics* diagnostics = nullptr,
                            bool salvage = false);
    // The same over a caller's source, which must outlive the object. A
    // source that cannot seek is read like standard input: no tag, frames in
    // order only, the trailer once the last frame has been decoded.
    // displayName stands for the file name in messages.
    CompressedFile(InputSource& source, const std::string& displayName,
                   Diagnostics* diagnostics = nullptr, bool salvage = false);
    ~CompressedFile();
    CompressedFile(const CompressedFile&) = delete;
    CompressedFile& operator=(const CompressedFile&) = delete;

    // Fills samples with frame k (min(frameLength, totalSamples -
    // frameLength·k) values).
    // The frames of a segment must be asked for in order from the segment's
    // first frame (frame 0, or with a seekable file any multiple of 16). An
    // index outside 0 ... frameCount-1 gives an empty array and touches
    // nothing. Throws Error on damaged coded data.
    // REQUIRES: sampleBits is 16.
    void decodeFrame(std::vector<int16_t>& samples, int32_t k);
    // The same for any file, with the samples as WavReader gives them for
    // the stored layout (pcm): a 1-byte sample less 128, a wider one the
    // value of its valid bits.
    void decodeFrame(std::vector<int32_t>& samples, int32_t k);

    // Decoded samples (of either decodeFrame) as the WAV file holds them:
    // sampleWidth bytes each, in bytes (resized).
    void sampleBytes(const std::vector<int16_t>& samples, std::vector<uint8_t>& bytes) const;
    void sampleBytes(const std::vector<int32_t>& samples, std::vector<uint8_t>& bytes) const;

    // Every byte from the trailer offset to the end of the input: the WAV
    // file's bytes after its samples, and an appended tag. On standard input
    // it steps to the trailer offset (back over what the bit reader read
    // ahead, or forward) and copies the rest of the input. Empty for a version
    // without a trailer offset.
    std::string readTrailer();
    // The same written to out through a fixed buffer, at most limit bytes;
    // returns the count.
    int64_t copyTrailer(ByteSink& out, int64_t limit = INT64_MAX);
    // The first bytes of the trailer, at most limit of them.
    std::string readTrailerStart(int64_t limit);
    // The size of the whole input, ID3v2 tags in front included; -1 on
    // standard input or a source that cannot seek.
    int64_t fileSize() const { return fileSize_ < 0 ? -1 : fileSize_ + id3v2Bytes; }

    // Coded segments, for decoders that read a segment's bytes ahead and
    // decode it elsewhere (only in versions with a trailer offset, where
    // the last segment ends). segmentCount is the number of seek-table entries;
    // segmentUsable is false for a segment whose bounds a salvaging open
    // found damaged (readSegment then throws);
    // segment j starts at frame 16·j when seekable (else it is the whole
    // file). readSegment positions the input at the segment's start (stepping
    // on standard input, which must be read in segment order) and returns its
    // bytes, read in pieces so that memory grows only with bytes that are
    // really there. Throws Error when the input ends first.
    int32_t segmentCount() const { return static_cast<int32_t>(seekTable.size()); }
    std::vector<uint8_t> readSegment(int32_t segment);
    bool segmentUsable(int32_t segment) const {
        return usable_.empty() || usable_[static_cast<size_t>(segment)];
    }
    // Salvage: why segment j could not be read or decoded, the same on a
    // file as on standard input: bounds that the salvaging open found out
    // of order, an input that ends before the segment does (known at open
    // on a file, once read on a stream), or else its coded data.
    DamageCause damageCause(int32_t segment) const;
    // Salvage: the bytes after the samples cannot be found (a damaged
    // trailer offset, or an input that ended before it); readTrailer then
    // gives none. Known at open for a file, after readTrailer on a stream.
    bool trailerLost() const { return trailerLost_; }
    // Standard input or a source that cannot seek, once it has been found to
    // end before the trailer offset: at least how many bytes are missing
    // (what a file says at open, "it is cut short (at least N bytes
    // missing)"); 0 otherwise.
    int64_t cutShortBy() const;
    // Then the segment in which it ended (its only one without a seek
    // table); -1 while cutShortBy() is 0.
    int32_t cutSegment() const;
    // "it is cut short (at least N bytes missing)".
    static std::string cutShortReason(int64_t missing);
    // Positions the input at the start of segment j and starts this file's
    // segment decoder on it, for a caller that runs the decoder's steps
    // itself (on other threads: the decoder and the input are then theirs
    // until the caller is done). Throws Error.
    SegmentDecoder& startSegment(int32_t segment);
    // The same for the decoder of the file's sample type: int16_t when
    // sampleBits is 16, int32_t when more.
    template <typename Sample>
    SegmentDecoderOf<Sample>& startSegmentOf(int32_t segment);

    Diagnostics* diagnostics() const { return diagnostics_; }
    // The row of the file's format version (valid once the constructor
    // returns; the table outlives every file).
    const FormatVersion& format() const { return *format_; }

    // The bytes stored after the samples, which restoring writes: an ID3v1
    // tag at the end is among them, whether another tool appended it or the
    // WAV file's own trailer ended with it (nothing tells the two apart).
    // -1 where the input cannot tell (version 2, or standard input before
    // copyTrailer has copied the trailer to its end).
    int64_t trailerSize() const;
    // How many of the bytes that the stored RIFF size counts after the
    // samples are missing when trailerBytes of them are there (trailerSize()):
    // > 0 when the compressed file was cut short inside its trailer, 0 when
    // it is whole or the sizes hold it to nothing (see
    // vo::claimedTrailerBytes).
    int64_t trailerMissingBytes(int64_t trailerBytes) const;
    // What the stored WAV header says of the file it came from: streamed
    // sizes, or cut short (trailerBytes as for vo::sourceSizes; -1: take
    // trailerSize()).
    SourceSizes sourceSizes(int64_t trailerBytes = -1) const;

    // Header fields, fixed once the constructor returns.
    std::string name;          // as given to the constructor
    std::string riffHeader;    // the first 12 bytes with the magic replaced by "RIFF"
    std::string formatChunks;  // the WAV header from "fmt " up to the "data" chunk
    int32_t version = 0;       // format().number
    int32_t channels = 0;
    int32_t sampleRate = 0;
    int64_t totalSamples = 0;  // all channels counted
    // Bytes a sample takes in the WAV file: 2, or 1 for 8-bit samples
    // (coded as (u - 128) * 256; storeSampleBytes gives them back).
    // 3 or 4 for samples in 3- or 4-byte containers (version 4).
    int32_t sampleWidth = 2;
    // The width W of the coded values: the valid bits of a 3- or 4-byte
    // container when more than 16, else 16.
    int32_t sampleBits = 16;
    // How the samples lie in the WAV file (pcmLayoutProblem of the stored
    // header; for a 16-bit file as the plain 16-bit PCM it is).
    PcmLayout pcm;
    int32_t frameCount = 0;
    // The long header (64-bit count and offsets, a stream table).
    bool longHeader = false;
    // How the frames code the channels, and the samples of a frame (all
    // channels counted; the last frame may have fewer).
    StreamLayout layout;
    int32_t frameLength = samplesPerFrame;
    bool seekable = false;
    uint32_t storedCrc = 0;
    std::vector<int64_t> seekTable;  // [0] = offset of frame 0, [j] = offset of frame 16·j
    int64_t trailerOffset = 0;
    // The ID3v1 tag at the end; when there is none, the text of an ID3v2 tag
    // at the start, cut to the ID3v1 widths (hasTag is then set too).
    Id3Tag tag;
    // The tag's fields in full (UTF-8 for an ID3v2 tag, the bytes as stored
    // for ID3v1); empty without a tag.
    TagText tagText;
    // The text of the first ID3v2 tag in front, whether or not there is an
    // ID3v1 tag; empty without one.
    TagText id3v2Text;
    // The ID3v2 tags in front of the file: their bytes (every offset of the
    // file counts from their end) and the first one's major version.
    int64_t id3v2Bytes = 0;
    int id3v2Version = 0;
    bool hasId3v1 = false;  // tag came from the ID3v1 tag at the end

  private:
    void skipId3v2Tags();
    void readStart();
    void readTag();
    void readHeader();
    int64_t readInt64();
    void checkStoredHeader();
    void checkHeader();
    void checkSalvagedHeader();
    int64_t segmentEnd(size_t segment) const;
    [[noreturn]] void damaged(const std::string& reason) const;
    void reopenIfNeeded();
    void seekTo(int64_t offset);

    Diagnostics* diagnostics_ = nullptr;
    const FormatVersion* format_ = nullptr;
    FileStream stream_;
    int64_t fileSize_ = -1;  // unknown on standard input
    bool fromSource_ = false;
    bool salvage_ = false;
    std::vector<bool> usable_;                // salvage: per segment, its bounds fit the file
    std::vector<DamageCause> unusableCause_;  // salvage: why a segment's bounds do not
    bool trailerLost_ = false;
    int64_t streamTrailerSize_ = -1;  // on a stream: trailerSize(), once copied
    // With a trailer offset: the current segment's bytes as the decoder sees them, with
    // no byte past the segment's end.
    std::unique_ptr<ByteSource> segmentSource_;
    // The current segment's bit reader, residual decoder and stage list with
    // its adaptive state: restarted at every segment start.
    std::unique_ptr<SegmentDecoder> segment_;
    std::unique_ptr<WideSegmentDecoder> wideSegment_;  // when sampleBits > 16
    std::vector<int16_t> narrow_;                      // decodeFrame's of int32_t samples

    template <typename Decoder>
    Decoder& startWith(Decoder& decoder, int32_t segment);
};

template <>
SegmentDecoder& CompressedFile::startSegmentOf<int16_t>(int32_t segment);
template <>
WideSegmentDecoder& CompressedFile::startSegmentOf<int32_t>(int32_t segment);

}  // namespace vo
