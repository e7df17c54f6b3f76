// Sample layouts of integer PCM WAV files: what a header describes (plain and
// extensible, valid bits below the container, the channel mask), what it is
// refused for, and the samples of every container width read and written
// back byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"
#include "io/wav_file.h"
#include "io/wav_format.h"
#include "support/test_files.h"

namespace vo {
namespace {

using test::chunk;
using test::errorOf;
using test::le16;
using test::le32;

// A "fmt " chunk: the 16-byte body, then for the extensible tag cbSize 22,
// the valid bits, the mask and the subformat GUID of subTag.
std::string fmtChunk(uint32_t tag, uint32_t channels, uint32_t bits, uint32_t blockAlign,
                     uint32_t valid = 0, uint32_t mask = 0, uint32_t subTag = 1) {
    const uint32_t rate = 48000;
    // Two, two, four, four, two and two bytes make the 16. The byte rate follows from blockAlign,
    // which is taken as passed and not worked out from channels and bits, so that a case can hand
    // in one that does not fit them.
    std::string body = le16(tag) + le16(channels) + le32(rate) + le32(rate * blockAlign) +
                       le16(blockAlign) + le16(bits);
    // Adds 2 + 2 + 4 + 2 + 14 = 24 bytes, for a body of 40. The GUID's tail holds zero bytes, so
    // the string needs its length: built from the bare literal it would stop at the first one and
    // come out empty.
    if (tag == 0xFFFE)
        body += le16(22) + le16(valid) + le32(mask) + le16(subTag) +
                std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    return chunk("fmt ", body);
}

std::string plain(uint32_t channels, uint32_t bits) {
    // Rounds up to whole bytes per sample: 12 bits give (12 + 7) / 8 = 2 bytes and 20 bits give 3,
    // so the stereo 20-bit case has a block align of 6.
    return fmtChunk(1, channels, bits, channels * ((bits + 7) / 8));
}

std::string extensible(uint32_t channels, uint32_t bits, uint32_t valid, uint32_t mask) {
    // Here bits is the container's width, divided without rounding. A width that is not whole
    // bytes has to go through fmtChunk with its own block align, as the 20-bit container case does
    // with 6.
    return fmtChunk(0xFFFE, channels, bits, channels * (bits / 8), valid, mask);
}

struct LayoutCase {
    const char* what;
    std::string fmt;
    // Compared field by field in both outcomes: refused cases pass {}, so they also check that a
    // refusal leaves a default layout behind.
    PcmLayout expected;  // channels 0: refused with problem
    // Empty when the layout is accepted, otherwise the whole text. It begins at the verb so that a
    // file name can stand before it.
    std::string problem;
    // Independent of problem: a 24-bit header has a good layout, yet pcmFormatProblem still
    // objects to it. In the table below, true goes with the 16-bit containers.
    bool storedToday;  // pcmFormatProblem lets it through
};

PcmLayout layoutOf(int32_t channels, int32_t bytes, int32_t valid, bool ext = false,
                   uint32_t mask = 0) {
    PcmLayout l;
    l.channels = channels;
    // The rate fmtChunk writes; the two must change together or the accepted cases fail.
    l.sampleRate = 48000;
    l.containerBytes = bytes;
    l.validBits = valid;
    l.extensible = ext;
    l.channelMask = mask;
    return l;
}

TEST(PcmLayout, HeadersDescribeTheirSamplesOrTheReasonTheyAreRefused) {
    const LayoutCase cases[] = {
        {"16-bit stereo", plain(2, 16), layoutOf(2, 2, 16), "", true},
        {"8-bit mono", plain(1, 8), layoutOf(1, 1, 8), "", false},
        {"24-bit stereo", plain(2, 24), layoutOf(2, 3, 24), "", false},
        {"12 bits in plain PCM take two bytes", plain(1, 12), layoutOf(1, 2, 12), "", false},
        {"20 bits in plain PCM take three bytes", plain(2, 20), layoutOf(2, 3, 20), "", false},
        {"extensible 5.1 in 24 bits", extensible(6, 24, 24, 0x3F), layoutOf(6, 3, 24, true, 0x3F),
         "", false},
        {"extensible 20 in 24", extensible(2, 24, 20, 0x3), layoutOf(2, 3, 20, true, 0x3), "",
         false},
        {"extensible 24 in 32", extensible(2, 32, 24, 0x3), layoutOf(2, 4, 24, true, 0x3), "",
         false},
        {"extensible valid bits 0 means all", extensible(1, 24, 0, 0x4),
         layoutOf(1, 3, 24, true, 0x4), "", false},
        {"extensible 16 bits keep what they name", extensible(2, 16, 12, 0x3),
         layoutOf(2, 2, 12, true, 0x3), "", true},
        {"extensible 16 bits claiming 20 valid", extensible(2, 16, 20, 0x3),
         layoutOf(2, 2, 16, true, 0x3), "", true},
        {"32-bit integers", plain(2, 32), {}, "has 32-bit samples", false},
        {"4-bit samples", plain(1, 4), {}, "has 4-bit samples", false},
        {"extensible 32 of 32", extensible(2, 32, 32, 3), {}, "has 32-bit samples", false},
        {"extensible 4 of 8",
         extensible(1, 8, 4, 4),
         {},
         "has 4-bit samples in 8-bit containers",
         false},
        {"extensible container not whole bytes",
         fmtChunk(0xFFFE, 2, 20, 6, 20, 3),
         {},
         "has 20-bit containers (not whole bytes)",
         false},
        {"extensible valid bits above the container",
         extensible(2, 24, 28, 3),
         {},
         "has 28 valid bits in 24-bit samples",
         false},
        {"24-bit block align of 16-bit samples",
         fmtChunk(1, 2, 24, 4),
         {},
         "has a block align of 4 for 2 channels of 24-bit samples",
         false},
        {"no channels", fmtChunk(1, 0, 24, 0), {}, "has no channels", false},
        {"float", fmtChunk(3, 2, 32, 8), {}, "has floating-point samples", false},
        {"extensible float",
         fmtChunk(0xFFFE, 2, 32, 8, 32, 3, 3),
         {},
         "has floating-point samples",
         false},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Filled with wrong values on purpose: 9 is no channel count, width or mask in the table,
        // so one that pcmLayoutProblem left alone would show below.
        PcmLayout got = layoutOf(9, 9, 9, true, 9);  // overwritten either way
        // Too many valid bits are judged by container: 20 in 16 bits are accepted and read as 16,
        // while 28 in 24 bits are refused.
        EXPECT_EQ(pcmLayoutProblem(c.fmt, got), c.problem);
        EXPECT_EQ(got.channels, c.expected.channels);
        EXPECT_EQ(got.sampleRate, c.expected.sampleRate);
        EXPECT_EQ(got.containerBytes, c.expected.containerBytes);
        EXPECT_EQ(got.validBits, c.expected.validBits);
        EXPECT_EQ(got.extensible, c.expected.extensible);
        EXPECT_EQ(got.channelMask, c.expected.channelMask);
        EXPECT_EQ(pcmFormatProblem(c.fmt).empty(), c.storedToday) << pcmFormatProblem(c.fmt);
    }
}

// A WAV file of the fmt chunk and data bytes, with a chunk after them.
std::string wavOf(const std::string& fmt, const std::string& data) {
    // The RIFF size counts what follows it, from WAVE to the end of LIST. The chunk after the data
    // shows whether a reader stopped exactly at the end of the samples.
    const std::string body = "WAVE" + fmt + chunk("data", data) + chunk("LIST", "tail");
    return "RIFF" + le32(static_cast<uint32_t>(body.size())) + body;
}

struct SampleCase {
    const char* what;
    std::string fmt;
    std::string data;
    // One entry per channel value, interleaved. Bytes are little-endian and padding is shifted off
    // with the sign kept: F0 FF 7F is 0x7FFFF0, which four bits down is 524287. The 8-in-16 case
    // is not shifted, so 00 FF stays -256.
    std::vector<int32_t> values;
};

// Every container width with its extremes, silence and the values next to
// it; the padding bits of 20-in-24 and 24-in-32 are shifted out.
TEST(PcmLayout, SamplesOfEveryWidthReadAsSignedValuesAndWriteBackTheSameBytes) {
    test::TempDir dir;
    const SampleCase cases[] = {
        {"8-bit unsigned",
         plain(1, 8),
         std::string("\x00\xFF\x80\x7F\x81", 5),
         {-128, 127, 0, -1, 1}},
        {"16-bit",
         plain(1, 16),
         std::string("\x00\x80\xFF\x7F\x00\x00\xFF\xFF\x01\x00", 10),
         {-32768, 32767, 0, -1, 1}},
        {"24-bit",
         plain(2, 24),
         std::string("\x00\x00\x80\xFF\xFF\x7F\x00\x00\x00\xFF\xFF\xFF\x01\x00\x00\x56\x34\x12",
                     18),
         {-8388608, 8388607, 0, -1, 1, 0x123456}},
        {"20 in 24",
         extensible(1, 24, 20, 4),
         std::string("\x00\x00\x80\xF0\xFF\x7F\xF0\xFF\xFF\x10\x00\x00", 12),
         {-524288, 524287, -1, 1}},
        {"24 in 32",
         extensible(2, 32, 24, 3),
         std::string("\x00\x00\x00\x80\x00\xFF\xFF\x7F\x00\xFF\xFF\xFF\x00\x01\x00\x00", 16),
         {-8388608, 8388607, -1, 1}},
        {"8 in 16 stays whole",
         extensible(1, 16, 8, 4),
         std::string("\x01\x00\x00\xFF", 4),
         {1, -256}},
    };
    for (const SampleCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string wav = wavOf(c.fmt, c.data);
        const std::string name = dir.file("in.wav");
        test::writeFile(name, wav);
        WavReader reader(name, nullptr);
        const PcmLayout layout = reader.layout();
        ASSERT_EQ(reader.dataSize(), static_cast<int32_t>(c.data.size()));
        std::vector<int32_t> samples;
        uint32_t crc = 0xFFFFFFFF;
        // Counts single values, not frames: the stereo 24-bit case has 18 / 3 = 6, so its first
        // read of one value stops between the two channels of a frame.
        const int32_t n = static_cast<int32_t>(c.values.size());
        // In two reads, so the second starts inside the data.
        reader.readSamples(samples, layout, crc, 1);
        // Copied out because the next read replaces what samples holds instead of adding to it.
        std::vector<int32_t> all = samples;
        reader.readSamples(samples, layout, crc, n - 1);
        all.insert(all.end(), samples.begin(), samples.end());
        EXPECT_EQ(all, c.values);
        uint32_t expectedCrc = 0xFFFFFFFF;
        // The reader's CRC covers the bytes as they stand in the file, padding included, and must
        // not depend on how the reads were split.
        updateCrc(expectedCrc, reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size());
        EXPECT_EQ(crc, expectedCrc);
        EXPECT_EQ(reader.readRest(), chunk("LIST", "tail"));

        const std::string out = dir.file("out.wav");
        {
            // The cases share one folder, so from the second on out.wav is already there; true
            // lets the writer replace it.
            WavWriter writer(out, true);
            // The header goes out raw up to the first sample, so a difference in the comparison
            // below points at writeSamples, which has to put the padding and the unsigned 8-bit
            // form back.
            writer.writeRaw(wav.substr(0, static_cast<size_t>(reader.headerSize())));
            writer.writeSamples(all, layout);
            writer.writeRaw(chunk("LIST", "tail"));
            writer.commit();
        }
        EXPECT_EQ(test::readFile(out), wav);
    }
}

TEST(PcmLayout, PaddingBitsSetAndBadHeadersAreErrorsNamingTheFile) {
    test::TempDir dir;
    const std::string name = dir.file("padded.wav");
    // The third sample of 20-in-24 has a low bit set.
    test::writeFile(name, wavOf(extensible(1, 24, 20, 4),
                                std::string("\x00\x00\x10\x00\x00\x20\x01\x00\x30", 9)));
    // This header describes a valid layout, so the error comes from reading the samples. Twenty
    // bits in 24 leave the low four clear: low bytes 0x10 and 0x20 pass, 0x01 does not. Samples
    // are counted from 0.
    WavReader reader(name, nullptr);
    std::vector<int32_t> samples;
    uint32_t crc = 0xFFFFFFFF;
    EXPECT_EQ(errorOf([&] { reader.readSamples(samples, reader.layout(), crc, 3); }),
              "Error - file " + name +
                  " has bits set below its 20 valid bits (sample 2); its header claims fewer "
                  "bits than its samples use.");

    const std::string bad = dir.file("bad.wav");
    // Six zero bytes are one stereo frame of 24 bits, so the data itself fits and the valid bits
    // are what is refused.
    test::writeFile(bad, wavOf(extensible(2, 24, 28, 3), std::string(6, '\0')));
    EXPECT_EQ(errorOf([&] { WavReader(bad, nullptr).layout(); }),
              "Error - file " + bad +
                  " has 28 valid bits in 24-bit samples; Vo currently only supports 16-bit PCM "
                  "WAV files!");
}

// The bytes after the last whole sample start the trailer, so the data
// chunk header is kept to give its size back.
TEST(PcmLayout, DataOfPartSamplesKeepsItsChunkHeader) {
    test::TempDir dir;
    const std::string name = dir.file("part.wav");
    const std::string fmt = plain(1, 24);
    test::writeFile(name, wavOf(fmt, std::string(7, '\x01')));
    WavReader reader(name, nullptr);
    // Seven bytes are two 3-byte samples and one byte over. A size of 7 cannot be worked out from
    // the sample count, so it has to travel in formatChunks.
    EXPECT_EQ(reader.formatChunks(), fmt + "data" + le32(7));
    EXPECT_EQ(restoredWavHeader(reader.riffHeader(), reader.formatChunks(), 2, false),
              reader.riffHeader() + fmt + "data" + le32(7));
    // Ends in an empty chunk that is not the data chunk. restoredWavHeader then adds the data
    // header itself, sized 2 samples * 3 bytes = 6; above, where the chunks already end in one, it
    // adds nothing.
    const std::string whole = fmt + "LIST" + le32(0);
    EXPECT_EQ(restoredWavHeader(reader.riffHeader(), whole, 2, false),
              reader.riffHeader() + whole + "data" + le32(6));
}

}  // namespace
}  // namespace vo
