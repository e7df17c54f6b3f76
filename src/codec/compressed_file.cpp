// Opening a compressed file: the ID3v1 tag at its end, the header, the seek
// table, and the checks that keep a damaged or hostile header from sending
// the decoder outside the file; then frame decoding with segment restarts and
// the trailer.
#include "codec/compressed_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "codec/format_version.h"
#include "codec/id3v2_tag.h"
#include "codec/segment_decoder.h"
#include "codec/vo_format.h"
#include "common/error.h"
#include "entropy/residual_model.h"
#include "io/memory_stream.h"
#include "io/wav_file.h"
#include "io/wav_format.h"

namespace vo {

namespace {

// Console input has no known size, so long fields are read in pieces: memory
// then grows only with bytes that are really there (the stream gives up after
// a few reads past the end).
constexpr int32_t readPiece = 1 << 16;

// A segment bounded by the next one or the trailer offset, read straight from the input: reads stop
// at the segment's end exactly as over a segment read into memory (the rest of the buffer keeps its
// bytes, the fifth read at the end fails), so one thread decodes the same bytes as the threads that
// read segments ahead. An input that ends inside the segment is cut short, as readSegment finds
// too.
class SegmentSource final : public ByteSource {
  public:
    // endIsInputEnd: the size is where the input ends, not a recorded
    // segment end, so reaching it is reaching the end of the input.
    SegmentSource(FileStream& stream, int64_t size, bool endIsInputEnd = false)
        : stream_(stream), left_(size), endIsInputEnd_(endIsInputEnd) {}

    void read(void* buffer, size_t n) override {
        const size_t take = static_cast<size_t>(std::min<int64_t>(left_, static_cast<int64_t>(n)));
        if (take > 0) {
            stream_.read(buffer, take);
            if (stream_.atEnd())
                throw Error(ErrorKind::corrupt, "Error - unexpected end of file.", false);
            left_ -= static_cast<int64_t>(take);
        }
        if (take < n && (endIsInputEnd_ || ++endReads_ > 4))
            throw Error(ErrorKind::corrupt, "Error - unexpected end of file.", false);
    }

  private:
    FileStream& stream_;
    int64_t left_;
    bool endIsInputEnd_;
    int32_t endReads_ = 0;
};

}  // namespace

CompressedFile::CompressedFile(const std::string& fileName, Diagnostics* diagnostics, bool salvage)
    : name(fileName), diagnostics_(diagnostics), salvage_(salvage) {
    stream_.open(name, true);
    readStart();
}

CompressedFile::CompressedFile(InputSource& source, const std::string& displayName,
                               Diagnostics* diagnostics, bool salvage)
    : name(displayName), diagnostics_(diagnostics), fromSource_(true), salvage_(salvage) {
    stream_.openSource(source, name);
    readStart();
}

void CompressedFile::readStart() {
    // Only a stream that can seek has a known end to look for the tag at.
    if (!stream_.isConsole()) {
        stream_.seekFromEnd(0);
        fileSize_ = stream_.tell();
        if (fileSize_ >= id3TagSize) readTag();
        stream_.seek(0);
    }
    skipId3v2Tags();
    readHeader();
    if (salvage_ && format_->hasTrailerOffset) {
        checkSalvagedHeader();
    } else {
        checkHeader();
    }
    segment_ = std::make_unique<SegmentDecoder>(layout, *format_, diagnostics_);
    if (sampleBits > 16)
        wideSegment_ =
            std::make_unique<WideSegmentDecoder>(layout, *format_, diagnostics_, sampleBits);
}

void CompressedFile::skipId3v2Tags() {
    // A tagger may put one tag (rarely several) in front of the file; every
    // offset in the file counts from where the tags end.
    TagText first;
    for (int tags = 0; tags < 16; ++tags) {
        uint8_t header[id3v2HeaderSize];
        std::memset(header, 0, sizeof header);
        const int64_t at = stream_.tell();
        stream_.read(header, sizeof header);
        const int64_t size = id3v2TagSize(header);
        if (size == 0) {
            if (stream_.isConsole()) {
                stream_.consoleSeek(at);
            } else {
                stream_.resetEnd();
                stream_.seek(at);
            }
            break;
        }
        if (fileSize_ >= 0 && at + size > fileSize_)
            damaged("its ID3v2 tag runs past the end of the file");
        const int64_t bodySize = size - id3v2HeaderSize;
        std::string body(static_cast<size_t>(std::min(bodySize, id3v2ReadLimit)), '\0');
        stream_.read(&body[0], body.size());
        if (stream_.atEnd())
            throw Error(ErrorKind::corrupt, "Error - unexpected end of file.", false);
        if (tags == 0) {
            first = parseId3v2(header, body);
            id3v2Text = first;
            id3v2Version = vo::id3v2Version(header);
        }
        id3v2Bytes += size;
        if (stream_.isConsole()) {
            stream_.consoleSeek(at + size);
        } else {
            stream_.seek(at + size);
        }
        if (stream_.atEnd())
            throw Error(ErrorKind::corrupt, "Error - unexpected end of file.", false);
    }
    if (id3v2Bytes == 0) return;
    stream_.startHere();
    if (fileSize_ >= 0) fileSize_ -= id3v2Bytes;
    // The ID3v1 tag at the end, when there is one, is what players show.
    if (!tag.hasTag && !first.empty()) {
        tagText = first;
        fillTag(tag, first);
    }
}

CompressedFile::~CompressedFile() = default;

void CompressedFile::readTag() {
    stream_.seekFromEnd(id3TagSize);
    char id[3] = {0, 0, 0};
    stream_.read(id, 3);
    if (std::memcmp(id, "TAG", 3) != 0) return;
    stream_.read(tag.title, 30);
    trimField(tag.title, 30);
    stream_.read(tag.artist, 30);
    trimField(tag.artist, 30);
    stream_.read(tag.album, 30);
    trimField(tag.album, 30);
    stream_.read(tag.year, 4);
    trimField(tag.year, 4);
    stream_.read(tag.comment, 29);
    trimField(tag.comment, 29);
    const std::string track = std::to_string(stream_.readByte());
    std::memcpy(tag.track, track.c_str(), track.size() + 1);
    tag.genre = stream_.readByte();
    tag.hasTag = true;
    hasId3v1 = true;
    tagText = TagText{tag.title, tag.artist,           tag.album,   tag.year,
                      tag.track, genreName(tag.genre), tag.comment, {}};
}

void CompressedFile::readHeader() {
    // Bytes missing at the end of a short file read as spaces, so such a
    // file fails the magic test below.
    char start[12];
    std::memset(start, ' ', sizeof start);
    stream_.read(start, sizeof start);
    if (std::memcmp(start, "RIFF", 4) == 0 && id3v2Bytes > 0)
        throw Error(ErrorKind::format, wavBehindId3v2Message(name));
    if (std::memcmp(start, "RIFF", 4) == 0 && std::memcmp(start + 8, "WAVE", 4) == 0)
        throw Error(
            ErrorKind::format,
            "Error - file " + name +
                " is a WAV file, not a compressed file: give it a .wav name to compress it.");
    if (start[0] != 'V' || start[1] != 'O')
        throw Error(ErrorKind::format,
                    "Error - file " + name + " does not appear to be in .vo format!");
    format_ = &formatVersionOfFile(start, name);
    version = format_->number;
    riffHeader.assign(start, sizeof start);
    riffHeader.replace(0, 4, "RIFF");

    int32_t length = formatChunksLengthV2;
    int64_t headerEnd = headerEndV2;
    if (format_->hasTrailerOffset) {
        length = stream_.readInt32();
        if (length < 0 || (fileSize_ >= 0 && 16 + int64_t{length} > fileSize_))
            damaged("the WAV header runs past the end of the file");
        // The encoder never stores more; nothing is allocated for a claim.
        if (length > maxHeaderBytes) damaged("the WAV header is longer than any vo writes");
        headerEnd = int64_t{length} + headerEndExtraV3;
    }
    formatChunks.clear();
    for (int32_t left = length; left > 0;) {
        const int32_t piece = std::min(left, readPiece);
        const size_t at = formatChunks.size();
        formatChunks.resize(at + static_cast<size_t>(piece), '\0');
        stream_.read(&formatChunks[at], static_cast<size_t>(piece));
        left -= piece;
    }

    const int32_t count = stream_.readInt32();
    channels = channelCount(formatChunks);
    sampleRate = vo::sampleRate(formatChunks);
    layout = StreamLayout{channels, {}};
    int64_t offsetBytes = 4;
    longHeader = format_->hasLongHeader && static_cast<uint32_t>(count) == longHeaderEscape;
    if (longHeader) {
        totalSamples = readInt64();
        const uint8_t streams = stream_.readByte();
        for (uint8_t s = 0; s < streams && !stream_.atEnd(); ++s) {
            ChannelStream stream(stream_.readByte());
            if (stream.size() > 2) damaged("its stream table has a stream of more than 2 channels");
            for (int32_t& c : stream) c = stream_.readByte();
            layout.streams.push_back(stream);
        }
        if (streams > 0) {
            const std::string problem = streamTableProblem(channels, layout.streams);
            if (!problem.empty()) damaged("its stream table has " + problem);
        }
        headerEnd += 8 + 1 + static_cast<int64_t>(streams);
        for (const ChannelStream& stream : layout.streams)
            headerEnd += static_cast<int64_t>(stream.size());
        offsetBytes = 8;
    } else {
        totalSamples = count;
    }
    seekable = stream_.readByte() != 0;
    storedCrc = static_cast<uint32_t>(stream_.readInt32());
    frameLength = layout.frameLength();
    // No file holds a negative count (and none more frames than an int32
    // counts); read as zero frames it would give a WAV header whose data
    // size wraps around.
    if (totalSamples < 0 || (totalSamples - 1) / frameLength >= INT32_MAX)
        damaged("the sample count is negative");
    frameCount = frameCountFor(totalSamples, frameLength);

    const int32_t entries = seekEntryCount(frameCount, seekable);
    seekTable.assign(1, 0);
    if (fileSize_ >= 0)
        seekTable.reserve(static_cast<size_t>(std::min<int64_t>(entries, fileSize_ / offsetBytes)) +
                          1);
    // A 64-bit offset past any real file (2^48 bytes) is damage like one past
    // the end: read as -1, out of every order, so that no check on it
    // overflows.
    const auto readOffset = [&]() -> int64_t {
        if (!longHeader) return stream_.readInt32();
        const int64_t offset = readInt64();
        return offset >= 0 && offset < (int64_t{1} << 48) ? offset : -1;
    };
    // Reads past the end throw soon: a count that claims more entries than
    // the input has ends here.
    for (int32_t i = 0; i < entries; ++i) seekTable.push_back(readOffset());
    // Past the header end: the CRC field's slot, the seek entries, and the
    // trailer offset (in a version without one, the first coded bytes take
    // its place).
    seekTable[0] = headerEnd + offsetBytes * (1 + int64_t{entries});
    trailerOffset = readOffset();
}

int64_t CompressedFile::readInt64() {
    const auto low = static_cast<uint32_t>(stream_.readInt32());
    const auto high = static_cast<uint32_t>(stream_.readInt32());
    return static_cast<int64_t>(uint64_t{high} << 32 | low);
}

void CompressedFile::damaged(const std::string& reason) const {
    throw Error(ErrorKind::corrupt, "Error - file " + name + " is damaged: " + reason + ".");
}

void CompressedFile::checkStoredHeader() {
    // The header bytes are not covered by the CRC: what the encoder would
    // not have stored is damage.
    const std::string problem = pcmFormatProblem(formatChunks);
    const bool readable = pcmLayoutProblem(formatChunks, pcm).empty();
    if (!problem.empty() && format_->eightBitSamples && readable && pcm.containerBytes == 1) {
        sampleWidth = 1;
    } else if (!problem.empty() && format_->wideSamples && readable && pcm.containerBytes > 2) {
        sampleWidth = pcm.containerBytes;
        sampleBits = codedSampleBits(pcm);
    } else if (!problem.empty()) {
        damaged("its stored WAV header " + problem);
    }
    if (problem.empty()) {
        // A 16-bit file as version 3 codes it, whatever its header names.
        pcm.containerBytes = 2;
        pcm.validBits = 16;
    }
    // Version 2 stores a fixed 24 bytes, whatever the "fmt " size says.
    // A header cut short, kept whole, comes with no samples.
    if (format_->hasTrailerOffset && !chunksFitExactly(formatChunks) &&
        !(endsInsideAChunk(formatChunks) && totalSamples == 0))
        damaged("the chunk sizes of its stored WAV header do not add up");
    // The RIFF size field counts everything after it: no WAV file with a
    // data size field holds more samples than it can count.
    const int64_t riffSize =
        4 + static_cast<int64_t>(formatChunks.size()) + 8 + sampleWidth * int64_t{totalSamples};
    if (!endsWithDataHeader(formatChunks) && riffSize > int64_t{UINT32_MAX})
        damaged("the sample count is more than a WAV file can hold");
}

void CompressedFile::checkHeader() {
    const int64_t fileSize = fileSize_;
    const bool sized = fileSize >= 0;
    checkStoredHeader();
    // Offsets in order that reach past the end: the file was cut short.
    if (sized && format().hasTrailerOffset && trailerOffset > fileSize) {
        bool inOrder = trailerOffset > seekTable.back();
        for (size_t j = 1; j < seekTable.size(); ++j) inOrder &= seekTable[j] > seekTable[j - 1];
        if (inOrder) damaged(cutShortReason(trailerOffset - fileSize));
    }
    for (size_t j = 1; j < seekTable.size(); ++j) {
        if (seekTable[j] <= seekTable[j - 1]) damaged("the seek table is out of order");
        if (sized && seekTable[j] >= fileSize) damaged("the seek table points outside the file");
    }
    // Where the coded data of the last segment ends; unknown without a
    // trailer offset on standard input.
    int64_t codedEnd = -1;
    if (format_->hasTrailerOffset) {
        if (trailerOffset < seekTable[0] || (frameCount > 0 && trailerOffset <= seekTable.back()) ||
            (sized && trailerOffset > fileSize))
            damaged("the trailer offset is outside the coded data");
        codedEnd = trailerOffset;
    } else if (sized) {
        if (frameCount > 0 && seekTable.back() >= fileSize) damaged("the coded data is missing");
        codedEnd = fileSize;
    }
    // Every frame begins with a flag of probability one half, so a segment
    // of k frames needs at least k - 2 coded bits. A sample count that the
    // coded bytes cannot hold would only make the decoder run on stale data.
    if (codedEnd >= 0 && frameCount > 0) {
        const int64_t lastFrames =
            frameCount - framesPerSegment * static_cast<int64_t>(seekTable.size() - 1);
        const int64_t lastBytes = codedEnd - seekTable.back();
        if (lastFrames > 8 * lastBytes + 16)
            damaged("the sample count does not fit the coded data");
    }
}

void CompressedFile::checkSalvagedHeader() {
    checkStoredHeader();
    const int64_t limit = fileSize_ >= 0 ? fileSize_ : INT64_MAX;
    const size_t segments = seekTable.size();
    // A seek entry is taken when it lies between the last entry taken and
    // the end of the file; of two entries out of order, the one that is out
    // of line with the entry before the pair is the damaged one. An entry at
    // the very end is where the file was cut: the segment before it is whole,
    // it and those after it are lost, as on standard input.
    // An entry in order that lies past the end is where the file was cut;
    // standard input finds that out only as it reads.
    std::vector<bool> good(segments, true);
    std::vector<DamageCause> cause(segments + 1, DamageCause::codedData);
    int64_t previous = seekTable[0];
    for (size_t j = 1; j < segments; ++j) {
        const int64_t entry = seekTable[j];
        const int64_t next = j + 1 < segments ? seekTable[j + 1] : trailerOffset;
        const bool inOrder = entry > previous && (entry < next || next <= previous);
        good[j] = inOrder && entry <= limit;
        cause[j] = inOrder ? DamageCause::cutShort : DamageCause::seekTable;
        if (good[j]) previous = entry;
    }
    const bool trailerInOrder =
        frameCount > 0 ? trailerOffset > previous : trailerOffset >= seekTable[0];
    const bool trailerGood = trailerInOrder && trailerOffset <= limit;
    cause[segments] = trailerInOrder ? DamageCause::cutShort : DamageCause::seekTable;
    trailerLost_ = !trailerGood;
    usable_.assign(segments, true);
    unusableCause_.assign(segments, DamageCause::codedData);
    for (size_t j = 0; j < segments; ++j) {
        const bool endGood = j + 1 < segments ? bool(good[j + 1]) : trailerGood;
        usable_[j] = good[j] && seekTable[j] < limit && endGood;
        unusableCause_[j] = !good[j]                ? cause[j]
                            : seekTable[j] >= limit ? DamageCause::cutShort
                                                    : cause[j + 1];
    }
    // A sample count beyond what the coded bytes can hold is not damage that
    // silence can stand in for: a segment of k frames needs at least k - 2
    // coded bits (see checkHeader), so all of them need at least
    // frameCount - 2 * segments.
    const int64_t codedEnd = trailerGood ? trailerOffset : limit;
    if (codedEnd != INT64_MAX && frameCount > 0 &&
        frameCount > 8 * (codedEnd - seekTable[0]) + 2 * static_cast<int64_t>(segments))
        damaged("the sample count does not fit the coded data");
}

int64_t CompressedFile::trailerSize() const {
    if (!format_->hasTrailerOffset) return -1;
    if (fileSize_ < 0) return streamTrailerSize_;
    return std::max<int64_t>(fileSize_ - trailerOffset, 0);
}

int64_t CompressedFile::cutShortBy() const {
    if (!stream_.isConsole() || !format_->hasTrailerOffset) return 0;
    const int64_t end = stream_.consoleEnd();
    return end >= 0 && end < trailerOffset ? trailerOffset - end : 0;
}

DamageCause CompressedFile::damageCause(int32_t segment) const {
    if (!segmentUsable(segment)) return unusableCause_[static_cast<size_t>(segment)];
    const int32_t cut = cutSegment();
    return cut >= 0 && segment >= cut ? DamageCause::cutShort : DamageCause::codedData;
}

int32_t CompressedFile::cutSegment() const {
    if (cutShortBy() <= 0) return -1;
    const int64_t end = stream_.consoleEnd();
    int32_t segment = 0;
    while (segment + 1 < segmentCount() && seekTable[static_cast<size_t>(segment) + 1] <= end)
        ++segment;
    return segment;
}

std::string CompressedFile::cutShortReason(int64_t missing) {
    return "it is cut short (at least " + std::to_string(missing) + " bytes missing)";
}

int64_t CompressedFile::trailerMissingBytes(int64_t trailerBytes) const {
    if (!format_->hasTrailerOffset || trailerBytes < 0) return 0;
    const int64_t claimed =
        claimedTrailerBytes(riffHeader, formatChunks, totalSamples, trailerBytes);
    return claimed > trailerBytes ? claimed - trailerBytes : 0;
}

SourceSizes CompressedFile::sourceSizes(int64_t trailerBytes) const {
    return vo::sourceSizes(riffHeader, formatChunks, totalSamples,
                           trailerBytes >= 0 ? trailerBytes : trailerSize());
}

int64_t CompressedFile::segmentEnd(size_t segment) const {
    return segment + 1 < seekTable.size() ? seekTable[segment + 1] : trailerOffset;
}

void CompressedFile::reopenIfNeeded() {
    if (stream_.tell() >= 0 && !stream_.atEnd()) return;
    // A caller's source cannot be reopened; forgetting the end it reached
    // is what reopening a file amounts to.
    if (fromSource_) {
        stream_.resetEnd();
    } else {
        stream_.open(name, true);
        if (id3v2Bytes > 0) {
            stream_.seek(id3v2Bytes);
            stream_.startHere();
        }
    }
}

void CompressedFile::seekTo(int64_t offset) {
    if (stream_.isConsole()) {
        stream_.consoleSeek(offset);
    } else {
        reopenIfNeeded();
        stream_.seek(offset);
        if (stream_.tell() < 0)
            throw Error(ErrorKind::corrupt, "Unable to seek - corrupt input file?", false);
    }
}

void CompressedFile::decodeFrame(std::vector<int16_t>& samples, int32_t k) {
    if (k < 0 || k >= frameCount) {
        samples.clear();
        return;
    }
    if (isSegmentStart(k, seekable)) startSegment(k / framesPerSegment);
    segment_->decodeFrame(samples, frameSampleCount(k, totalSamples, frameLength));
}

void CompressedFile::decodeFrame(std::vector<int32_t>& samples, int32_t k) {
    if (k < 0 || k >= frameCount) {
        samples.clear();
        return;
    }
    if (sampleBits > 16) {
        if (isSegmentStart(k, seekable)) startSegmentOf<int32_t>(k / framesPerSegment);
        wideSegment_->decodeFrame(samples, frameSampleCount(k, totalSamples, frameLength));
        return;
    }
    decodeFrame(narrow_, k);
    samples.resize(narrow_.size());
    // 8-bit samples are coded as (u - 128) * 256.
    const int shift = sampleWidth == 1 ? 8 : 0;
    for (size_t i = 0; i < narrow_.size(); ++i) samples[i] = narrow_[i] >> shift;
}

void CompressedFile::sampleBytes(const std::vector<int16_t>& samples,
                                 std::vector<uint8_t>& bytes) const {
    bytes.resize(samples.size() * static_cast<size_t>(sampleWidth));
    if (sampleWidth <= 2) {
        storeSampleBytes(bytes.data(), samples.data(), samples.size(), sampleWidth);
        return;
    }
    const std::vector<int32_t> values(samples.begin(), samples.end());
    storeLayoutSamples(bytes.data(), values.data(), values.size(), pcm);
}

void CompressedFile::sampleBytes(const std::vector<int32_t>& samples,
                                 std::vector<uint8_t>& bytes) const {
    bytes.resize(samples.size() * static_cast<size_t>(sampleWidth));
    storeLayoutSamples(bytes.data(), samples.data(), samples.size(), pcm);
}

SegmentDecoder& CompressedFile::startSegment(int32_t segment) {
    return startWith(*segment_, segment);
}

template <>
SegmentDecoder& CompressedFile::startSegmentOf<int16_t>(int32_t segment) {
    return startWith(*segment_, segment);
}

template <>
WideSegmentDecoder& CompressedFile::startSegmentOf<int32_t>(int32_t segment) {
    if (!wideSegment_)
        throw Error(ErrorKind::internal, "Error - internal error decoding " + name + ".");
    return startWith(*wideSegment_, segment);
}

template <typename Decoder>
Decoder& CompressedFile::startWith(Decoder& decoder, int32_t segment) {
    const size_t j = static_cast<size_t>(segment);
    // Salvaging a file of one segment whose trailer offset is lost: its
    // frames are decoded up to the end of the file, as they would be from
    // standard input, where the trailer offset cannot be checked.
    const bool toFileEnd = !segmentUsable(segment) && seekTable.size() == 1 && trailerLost_ &&
                           fileSize_ > seekTable[0];
    if (!segmentUsable(segment) && !toFileEnd) residual::corruptInput();
    seekTo(seekTable[j]);
    // Without a trailer offset the last segment has no recorded end: its
    // frames read on into whatever follows.
    if (!format_->hasTrailerOffset) {
        decoder.startSegment(stream_);
        return decoder;
    }
    if (toFileEnd) {
        segmentSource_ = std::make_unique<SegmentSource>(stream_, fileSize_ - seekTable[j], true);
        decoder.startSegment(*segmentSource_);
        return decoder;
    }
    const int64_t size = segmentEnd(j) - seekTable[j];
    segmentSource_ = std::make_unique<SegmentSource>(stream_, size);
    decoder.startSegment(*segmentSource_, size,
                         segmentFrameCount(segment * framesPerSegment, frameCount, seekable));
    return decoder;
}

std::vector<uint8_t> CompressedFile::readSegment(int32_t segment) {
    const size_t j = static_cast<size_t>(segment);
    if (!segmentUsable(segment)) residual::corruptInput();
    const int64_t start = seekTable[j];
    const int64_t end = segmentEnd(j);
    seekTo(start);
    std::vector<uint8_t> bytes;
    for (int64_t left = end - start; left > 0;) {
        const size_t piece = static_cast<size_t>(std::min<int64_t>(left, readPiece));
        const size_t at = bytes.size();
        bytes.resize(at + piece);
        stream_.read(bytes.data() + at, piece);
        if (stream_.atEnd())
            throw Error(ErrorKind::corrupt, "Error - unexpected end of file.", false);
        left -= static_cast<int64_t>(piece);
    }
    return bytes;
}

std::string CompressedFile::readTrailer() {
    MemorySink sink;
    copyTrailer(sink);
    return std::string(sink.bytes().begin(), sink.bytes().end());
}

std::string CompressedFile::readTrailerStart(int64_t limit) {
    MemorySink sink;
    copyTrailer(sink, limit);
    return std::string(sink.bytes().begin(), sink.bytes().end());
}

int64_t CompressedFile::copyTrailer(ByteSink& out, int64_t limit) {
    if (!format_->hasTrailerOffset || trailerLost_) return 0;
    if (stream_.isConsole()) {
        stream_.consoleSeek(trailerOffset);
        if (salvage_ && stream_.atEnd()) {
            trailerLost_ = true;
            return 0;
        }
    } else {
        reopenIfNeeded();
        stream_.seek(trailerOffset);
        if (stream_.tell() < 0) return 0;
    }
    // A fixed buffer: the trailer may be any size.
    std::vector<uint8_t> piece(1 << 16);
    int64_t copied = 0;
    for (;;) {
        const size_t want = static_cast<size_t>(
            std::min<int64_t>(static_cast<int64_t>(piece.size()), limit - copied));
        const size_t got = want > 0 ? stream_.readUpTo(piece.data(), want) : 0;
        if (got == 0) {
            if (want > 0 && fileSize_ < 0) streamTrailerSize_ = copied;
            return copied;
        }
        out.write(piece.data(), got);
        copied += static_cast<int64_t>(got);
    }
}

}  // namespace vo
