// The encoder core and the segment decoder on their own: blocks of any size
// give the file encodeFile writes, a segment decodes from its bytes alone,
// and misuse of the sample count is an error rather than a wrong file.
#include "codec/encoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "codec/codec_test_support.h"
#include "codec/compressed_file.h"
#include "codec/format_version.h"
#include "codec/segment_decoder.h"
#include "codec/vo_format.h"
#include "common/error.h"
#include "io/memory_stream.h"
#include "io/wav_file.h"

namespace vo::test {
namespace {

using ::testing::HasSubstr;

// Drives Encoder directly into memory, with header pieces cut from a real WAV file, so that its
// bytes can be compared with those of the file driver.
class EncoderTest : public CodecTest {
  protected:
    // The WAV file's header pieces, as WavReader gives them.
    struct WavParts {
        std::string riffHeader, formatChunks, trailer;
    };
    WavParts parts(const std::string& wav) {
        writeFile(path("parts.wav"), wav);
        WavReader reader(path("parts.wav"), nullptr);
        Frame all;
        // The samples are read just to move the reader past them: readRest() returns what follows
        // the current position, here the trailer. The data size is in bytes, hence the division by
        // 2.
        reader.readSamples(all, reader.dataSize() / 2);
        return {reader.riffHeader(), reader.formatChunks(), reader.readRest()};
    }

    // The calls Encoder needs, in order: construction with the full sample count, which goes into
    // the header, then the blocks, then finish() with the trailer. The last block is cut to what
    // is left.
    std::string encodeInBlocks(const std::string& wav, const Frame& samples, size_t block,
                               bool seekable) {
        const WavParts p = parts(wav);
        MemoryOutput file;
        EncoderOptions coding;
        coding.seekable = seekable;
        Encoder encoder(file, p.riffHeader, p.formatChunks, static_cast<int32_t>(samples.size()),
                        coding);
        for (size_t at = 0; at < samples.size(); at += block)
            encoder.write(samples.data() + at, std::min(block, samples.size() - at));
        encoder.finish(p.trailer);
        return std::string(file.bytes().begin(), file.bytes().end());
    }
};

TEST_F(EncoderTest, AnyBlockSizeGivesTheDriversFile) {
    WavShape shape;
    shape.chunksAfter = {chunk("LIST", "INFOtail")};
    // 17 frames, one more than a segment, so the seekable file has a second segment and a table
    // entry.
    const Frame samples = tones(samplesForFrames(17, 1001), 2, 21);
    const std::string wav = makeWav(shape, samples);
    for (bool seekable : {true, false}) {
        SCOPED_TRACE(seekable ? "seekable" : "-noseek");
        const std::string expected = encode(wav, seekable ? "seek" : "noseek", seekable);
        // Blocks much smaller than a frame, one value larger than a frame, and everything at once.
        // With 1000 the first frame ends inside the 74th block; with 73729 the block ends drift
        // one value further past the frame ends each time.
        for (size_t block : {size_t{1000}, size_t{73729}, samples.size()}) {
            SCOPED_TRACE(block);
            EXPECT_TRUE(encodeInBlocks(wav, samples, block, seekable) == expected);
        }
    }
}

TEST_F(EncoderTest, SamplesBeyondOrShortOfTheCountAreErrors) {
    const Frame samples = tones(1000, 2, 2);
    const WavParts p = parts(makeWav(WavShape(), samples));
    MemoryOutput file;
    Encoder encoder(file, p.riffHeader, p.formatChunks, 999, EncoderOptions());
    EXPECT_THROW(encoder.write(samples.data(), samples.size()), Error);
    // The refused write must not have counted: 998 values still fit the announced 999. The total
    // is then one short, which finish() has to report.
    encoder.write(samples.data(), 998);
    EXPECT_THROW(encoder.finish(""), Error);
}

// Version 3 counts samples in 31 bits; version 4 takes more in its long
// header, with 64-bit offsets (the 5 GiB run is tools/big_file_check.sh).
TEST_F(EncoderTest, ASampleCountPast31BitsNeedsVersion4) {
    const WavParts p = parts(makeWav(WavShape(), tones(1000, 2, 2)));
    // 2147483648, one more than a signed 32-bit count can hold.
    const int64_t count = int64_t{1} << 31;
    MemoryOutput file;
    EncoderOptions coding;
    coding.version = 3;
    coding.outputName = "big.vo";
    EXPECT_EQ(test::errorOf([&] { Encoder(file, p.riffHeader, p.formatChunks, count, coding); }),
              "Error - big.vo: format version 3 cannot hold 2147483648 samples.");
    EXPECT_TRUE(file.bytes().empty());
    // Zero lets the encoder choose, and the count forces version 4. The constructor writes the
    // header, so no sample is needed to look at it.
    coding.version = 0;
    { Encoder encoder(file, p.riffHeader, p.formatChunks, count, coding); }
    // The escape, then the count in 64 bits and an empty stream table.
    const std::string bytes(file.bytes().begin(), file.bytes().end());
    ASSERT_GT(bytes.size(), 16 + p.formatChunks.size() + 13);
    EXPECT_EQ(bytes.substr(0, 4), "VO04");
    // 4 bytes of escape, 8 of count (2^31, low byte first) and 1 for the stream table. The
    // explicit length 13 keeps the string from ending at its first zero byte.
    EXPECT_EQ(bytes.substr(16 + p.formatChunks.size(), 13),
              std::string("\xff\xff\xff\xff\x00\x00\x00\x80\x00\x00\x00\x00\x00", 13));
}

// Version 2 is read only, and a number the table lacks is no version; either
// is refused before a byte is written.
TEST_F(EncoderTest, AVersionItCannotWriteIsRefusedBeforeAnyByte) {
    const WavParts p = parts(makeWav(WavShape(), tones(1000, 2, 2)));
    // Zero is not in this list because it asks for an automatic choice.
    for (const int32_t version : {2, -1, 9}) {
        SCOPED_TRACE(version);
        // A new output for each version, so the emptiness checked below belongs to this attempt.
        MemoryOutput file;
        EncoderOptions coding;
        coding.version = version;
        EXPECT_EQ(test::errorOf([&] { Encoder(file, p.riffHeader, p.formatChunks, 1000, coding); }),
                  "Error - vo cannot write format version " + std::to_string(version) +
                      " (it writes 3, 4).");
        EXPECT_TRUE(file.bytes().empty());
    }
}

TEST_F(EncoderTest, ASegmentDecodesFromItsBytesAlone) {
    // 33 frames make segments of 16, 16 and 1; the middle one has a neighbour on both sides.
    const Frame samples = tones(samplesForFrames(33, 777), 1, 8);
    WavShape shape;
    shape.channels = 1;
    encode(makeWav(shape, samples));
    const std::string vo = readFile(path("a.vo"));
    CompressedFile file(path("a.vo"));
    ASSERT_EQ(file.segmentCount(), 3);
    const auto* bytes = reinterpret_cast<const uint8_t*>(vo.data());
    const size_t start = static_cast<size_t>(file.seekTable[1]);
    const size_t end = static_cast<size_t>(file.seekTable[2]);
    std::vector<Frame> frames(16);
    // The source ends where segment 1 ends, so the decoder can take nothing from the header or
    // from the segments around it.
    MemorySource source(bytes + start, end - start);
    SegmentDecoder decoder(StreamLayout{1, {}}, *findFormatVersion(3));
    // Has to come before the first frame, as it ties the decoder to the source. The decoder is not
    // told its place in the file, so the loop passes each frame's sample count, using file-wide
    // numbers 16 to 31.
    decoder.startSegment(source);
    for (size_t i = 0; i < frames.size(); ++i)
        decoder.decodeFrame(frames[i], frameSampleCount(16 + static_cast<int32_t>(i),
                                                        file.totalSamples, file.frameLength));
    for (size_t i = 0; i < frames.size(); ++i) {
        // Frame 16 starts at value 16 * 73728 = 1179648 of the original samples.
        const auto from = samples.begin() + static_cast<std::ptrdiff_t>((16 + i) * 73728);
        ASSERT_TRUE(std::equal(frames[i].begin(), frames[i].end(), from)) << "frame " << 16 + i;
    }
    // The file's own reading of segment 1 must cover the same byte range, from one table entry up
    // to the next.
    EXPECT_EQ(file.readSegment(1), std::vector<uint8_t>(bytes + start, bytes + end));
}

}  // namespace
}  // namespace vo::test
