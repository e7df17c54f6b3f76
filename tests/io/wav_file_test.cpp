// WAV reading and writing: header bytes kept verbatim through the chunk walk,
// samples with the running CRC, the trailer, and the errors for bad files.
#include "io/wav_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <thread>

#include "common/error.h"
#include "support/test_files.h"

namespace vo {
namespace {

using test::chunk;
using test::errorOf;
using test::le16;
using test::le32;
using test::makeWav;
using test::readFile;
using test::TempDir;
using test::WavShape;
using test::writeFile;

// Captures what a reader given stream() prints.
class CapturedOutput {
  public:
    // Points into this object, which must therefore outlive the reader's use of the stream.
    std::ostream* stream() { return &out_; }
    std::string text() const { return out_.str(); }

  private:
    std::ostringstream out_;
};

std::string sampleBytes(const Frame& samples) {
    std::string bytes;
    // The cast keeps the bit pattern of negative samples: -1 becomes 0xFFFF and then the bytes FF
    // FF.
    for (int16_t s : samples) bytes += le16(static_cast<uint16_t>(s));
    return bytes;
}

class WavFileTest : public ::testing::Test {
  protected:
    // Writes the file and returns its name.
    std::string put(const std::string& bytes, const std::string& name = "in.wav") {
        writeFile(dir.file(name), bytes);
        return dir.file(name);
    }
    // Each test gets its own fixture object and so its own folder, which is why every put can
    // default to the same file name.
    TempDir dir;
};

struct Layout {
    const char* title;
    WavShape shape;
    // Bytes between the 12-byte RIFF header and the data chunk's header. A plain file has 24: the
    // 8-byte chunk header and the 16-byte body of "fmt ".
    size_t formatChunksSize;
    std::string notes;  // what the chunk walk prints
};

// GoogleTest finds this by the argument's namespace and prints the title in failure messages;
// without it the struct would be dumped as raw bytes.
void PrintTo(const Layout& c, std::ostream* os) { *os << c.title; }

class WavLayouts : public WavFileTest, public ::testing::WithParamInterface<Layout> {};

// Every layout keeps the bytes before the samples verbatim and lands exactly
// on the first sample, which the samples read back prove.
TEST_P(WavLayouts, KeepsHeaderVerbatimAndFindsTheSamples) {
    const Layout& layout = GetParam();
    // 1001 frames do not divide evenly into the reads of 500 values below: mono ends with a read
    // of 1, stereo (2002 values) with a read of 2.
    const Frame samples = test::noise(1001 * static_cast<size_t>(layout.shape.channels), 7);
    const std::string file = makeWav(layout.shape, samples);
    const std::string name = put(file);

    CapturedOutput out;
    WavReader reader(name, out.stream());
    EXPECT_EQ(out.text(), layout.notes);
    EXPECT_EQ(reader.riffHeader(), file.substr(0, 12));
    EXPECT_EQ(reader.formatChunks().size(), layout.formatChunksSize);
    EXPECT_EQ(reader.formatChunks(), file.substr(12, layout.formatChunksSize));
    // With data of whole samples the data header is left out of formatChunks, so it must follow
    // right after them in the file.
    EXPECT_EQ(file.substr(12 + layout.formatChunksSize, 4), "data");
    EXPECT_EQ(reader.dataSize(), static_cast<int32_t>(samples.size() * 2));
    EXPECT_EQ(channelCount(reader.formatChunks()), layout.shape.channels);
    EXPECT_EQ(sampleRate(reader.formatChunks()), layout.shape.sampleRate);
    EXPECT_EQ(bitsPerSample(reader.formatChunks()), 16);

    Frame got, part;
    // One register runs through all the reads; its end value must equal a single pass over the
    // whole frame, so it must not be reset between them.
    uint32_t crc = 0xFFFFFFFF;
    for (int32_t left = static_cast<int32_t>(samples.size()); left > 0; left -= 500) {
        reader.readSamples(part, crc, std::min(left, 500));
        got.insert(got.end(), part.begin(), part.end());
    }
    EXPECT_EQ(got, samples);
    uint32_t expectedCrc = 0xFFFFFFFF;
    updateCrc(expectedCrc, samples);
    EXPECT_EQ(crc, expectedCrc);

    // The trailer is compared as plain bytes. withChunks ends it with a lone "x", which is no
    // chunk, so the reader must hand it over without parsing it.
    std::string trailer;
    for (const std::string& c : layout.shape.chunksAfter) trailer += c;
    EXPECT_EQ(reader.readRest(), trailer);
}

WavShape withChunks(std::vector<std::string> before, std::string fmtExtra = "", int channels = 2,
                    int rate = 44100) {
    WavShape shape;
    shape.channels = channels;
    shape.sampleRate = rate;
    shape.chunksBefore = std::move(before);
    shape.fmtExtra = std::move(fmtExtra);
    shape.chunksAfter = {chunk("id3 ", "tag bytes"), "x"};
    return shape;
}

// The 22 bytes after cbSize of the extensible form: valid bits, channel
// mask and the PCM sub-format GUID.
const std::string kExtensible =
    le16(22) + le16(16) + le32(3) +
    std::string("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16);

// The sizes add up chunk by chunk: a LIST of 26 gives 24 + 8 + 26 = 58, and the 40-byte extensible
// body gives 48. The padded junk chunk takes 8 + 3 + 1 = 12 bytes, but its note prints the stored
// size 3. The walk prints no note for "fmt ". Titles become test names, so they must be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, WavLayouts,
    ::testing::Values(
        Layout{"Plain", withChunks({}), 24, ""},
        Layout{"Mono96k", withChunks({}, "", 1, 96000), 24, ""},
        Layout{"ListBeforeData", withChunks({chunk("LIST", std::string(26, 'L'))}), 58,
               "Encountered non-data block: LIST, size: 26\n"},
        Layout{"Fmt18", withChunks({}, le16(0)), 26, ""},
        Layout{"Extensible40", withChunks({}, kExtensible), 48, ""},
        Layout{"OddChunkWithPad",
               withChunks({chunk("junk", "abc") + std::string(1, '\0'), chunk("fact", le32(1001))}),
               24 + 12 + 12,
               "Encountered non-data block: junk, size: 3\nEncountered non-data block: fact, size: "
               "4\n"},
        Layout{"ExtensibleThenList", withChunks({chunk("LIST", "INFOabcd")}, kExtensible), 48 + 16,
               "Encountered non-data block: LIST, size: 8\n"}),
    [](const ::testing::TestParamInfo<Layout>& p) { return std::string(p.param.title); });

TEST_F(WavFileTest, OddDataSizeLeavesTheLastByteToTheTrailer) {
    WavShape shape;
    shape.extraDataBytes = "\x7F";
    shape.chunksAfter = {"after"};
    const Frame samples = test::noise(10, 3);
    WavReader reader(put(makeWav(shape, samples)), nullptr);
    // Ten samples and the extra byte: 10 * 2 + 1. The size is in bytes, so dataSize() / 2 below
    // rounds down to the 10 whole samples.
    EXPECT_EQ(reader.dataSize(), 21);
    Frame got;
    uint32_t crc = 0xFFFFFFFF;
    reader.readSamples(got, crc, reader.dataSize() / 2);
    EXPECT_EQ(got, samples);
    // Two literals, because a hex escape takes every hex digit that follows: in one piece the "af"
    // of "after" would become part of the escape.
    EXPECT_EQ(reader.readRest(),
              "\x7F"
              "after");
}

TEST_F(WavFileTest, CutShortDataGivesWhatIsThereAndKeepsTheClaimedSize) {
    WavShape shape;
    shape.channels = 1;
    shape.dataSizeOverride = 2000;  // claims 1000 samples, holds 600 and a byte
    shape.extraDataBytes = "\x01";
    WavReader reader(put(makeWav(shape, test::noise(600, 5))), nullptr);
    // 600 samples and a byte are 1201 bytes of the 2000 claimed, which leaves 799 missing.
    // dataSize gives what is there, not the claim.
    EXPECT_TRUE(reader.cut());
    EXPECT_EQ(reader.missingBytes(), 799);
    EXPECT_EQ(reader.dataSize(), 1201);
    // The claimed size survives here: for cut data the last 8 bytes of formatChunks are the data
    // chunk's header as it stood in the file.
    EXPECT_EQ(reader.formatChunks().substr(reader.formatChunks().size() - 8), "data" + le32(2000));
    Frame frame;
    uint32_t crc = 0xFFFFFFFF;
    // Leaves 200 of the 600 samples. The next request for 400 fails as a whole instead of
    // returning those 200, and after that failure even a single sample can no longer be read.
    reader.readSamples(frame, crc, 400);
    // Reading past what is there is still an error.
    EXPECT_EQ(errorOf([&] { reader.readSamples(frame, crc, 400); }),
              "Error - unexpected end of file reading wav.");
    EXPECT_EQ(errorOf([&] { reader.readSamples(frame, crc, 1); }),
              "Error - unexpected end of file reading wav.");
}

TEST_F(WavFileTest, ReadingExactlyToTheEndIsNotAnError) {
    WavShape shape;
    shape.channels = 1;
    const Frame samples = test::noise(300, 9);
    WavReader reader(put(makeWav(shape, samples)), nullptr);
    Frame frame;
    uint32_t crc = 0xFFFFFFFF;
    // Reads the last byte of the file without trying to go beyond it. The end shows up later as an
    // empty trailer, not as an error.
    reader.readSamples(frame, crc, 300);
    EXPECT_EQ(frame, samples);
    EXPECT_EQ(reader.readRest(), "");
}

struct BadFile {
    const char* title;
    std::string bytes;
    // Empty for files that fail with the general message alone, without a reason in brackets.
    std::string message;  // after the file name's prefix
};

std::string riff(const std::string& body) {
    return "RIFF" + le32(static_cast<uint32_t>(body.size())) + body;
}
// A consistent stereo 16-bit header: block align 2 * 2 = 4 and byte rate 44100 * 4 = 176400. The
// cases below can then fail for the one thing they change.
const std::string kFmt =
    chunk("fmt ", le16(1) + le16(2) + le32(44100) + le32(176400) + le16(4) + le16(16));

void PrintTo(const BadFile& c, std::ostream* os) { *os << c.title; }

class WavBadFiles : public WavFileTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(WavBadFiles, RaiseAnErrorNamingTheFile) {
    const std::string name = put(GetParam().bytes);
    CapturedOutput out;
    // The constructor alone must raise the error, since it walks the chunks up to the data; no
    // sample is asked for.
    EXPECT_EQ(errorOf([&] { WavReader r(name, out.stream()); }),
              "Error: invalid .wav header for file - " + name + GetParam().message);
}

// NotRiff swaps the first four bytes, and FmtLargerThanFile keeps the chunk's name and body but
// replaces the size between them. Sizes are read as signed: 0x7FFFFFF0 is still positive and runs
// past the end, while 0xFFFFFFF0 is -16 and gets its own message.
INSTANTIATE_TEST_SUITE_P(
    Table, WavBadFiles,
    ::testing::Values(
        BadFile{"NotRiff", "RIFX" + riff("WAVE" + kFmt + "data" + le32(0)).substr(4), ""},
        BadFile{"NotWave", riff("AVI " + kFmt + "data" + le32(0)), ""},
        BadFile{"NoFmt", riff("WAVE" + chunk("junk", std::string(16, 'j')) + "data" + le32(0)), ""},
        BadFile{"Empty", "", ""},
        BadFile{"FmtTooShort",
                riff("WAVE" + chunk("fmt ", std::string(14, '\1')) + "data" + le32(0) + "xx"),
                " (its \"fmt \" chunk is too short)"},
        BadFile{"FmtLargerThanFile",
                riff("WAVE" + kFmt.substr(0, 4) + le32(0x7FFFFFF0) + kFmt.substr(8)),
                " (chunk \"fmt \" runs past the end of the file)"},
        BadFile{"NoDataChunk", riff("WAVE" + kFmt + chunk("LIST", "abcd")),
                " (the file ends before its \"data\" chunk)"},
        BadFile{"CutInsideDataHeader", riff("WAVE" + kFmt + "da"),
                " (the file ends before its \"data\" chunk)"},
        BadFile{"ChunkLargerThanFile",
                riff("WAVE" + kFmt + "LIST" + le32(0x7FFFFFF0) + "data" + le32(0)),
                " (chunk \"LIST\" runs past the end of the file)"},
        BadFile{"NegativeChunkSize",
                riff("WAVE" + kFmt + "LIST" + le32(0xFFFFFFF0) + "data" + le32(0)),
                " (chunk \"LIST\" has a negative size)"}),
    [](const ::testing::TestParamInfo<BadFile>& p) { return std::string(p.param.title); });

TEST_F(WavFileTest, ShortHeaderIsReportedOnStandardOutput) {
    const std::string name = put("RIFF");
    CapturedOutput out;
    EXPECT_THROW(WavReader r(name, out.stream()), Error);
    // rfind from position 0 tests for a prefix, so more text may follow the report.
    EXPECT_EQ(out.text().rfind("\nError: wav file input stream has gone bad!!!\n", 0), 0u);
}

TEST_F(WavFileTest, MissingFile) {
    EXPECT_EQ(
        errorOf([&] { WavReader r(dir.file("none.wav"), nullptr); }),
        "Error: cannot open wav file - " + dir.file("none.wav") + " (No such file or directory)");
}

// Through a pipe the reader cannot learn the file's size; a chunk claiming
// more than arrives must still fail without reading or allocating its size.
TEST_F(WavFileTest, PipeInputWorksAndBoundsChunks) {
    const std::string fifo = dir.file("pipe.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing waits until someone opens it for reading, so the writer needs its
    // own thread. The check has to open the pipe, or join would wait forever.
    const auto through = [&](const std::string& bytes, const std::function<void()>& check) {
        std::thread writer([&] { writeFile(fifo, bytes); });  // fits the pipe buffer
        check();
        writer.join();
    };
    CapturedOutput out;
    const Frame samples = test::noise(100, 4);
    WavShape shape;
    shape.chunksBefore = {chunk("LIST", "abcdef")};
    through(makeWav(shape, samples), [&] {
        WavReader reader(fifo, out.stream());
        Frame got;
        uint32_t crc = 0xFFFFFFFF;
        reader.readSamples(got, crc, 100);
        EXPECT_EQ(got, samples);
        // The "fmt " chunk of 24 bytes and LIST with 8 + 6, kept just as from a regular file.
        EXPECT_EQ(reader.formatChunks().size(), 24u + 14u);
    });
    // The chunk claims nearly 2 GiB but only 30000 bytes arrive. The 64 MiB limit on kept header
    // bytes refuses the claim before it is taken as a size to read.
    through(riff("WAVE" + kFmt + "LIST" + le32(0x7FFFFFF0) + std::string(30000, 'z')), [&] {
        // A pipe cannot tell how much follows: the header limit stops it.
        EXPECT_EQ(errorOf([&] { WavReader r(fifo, out.stream()); }),
                  "Error - file " + fifo +
                      " has more than 67108864 bytes of chunks before its samples (chunk "
                      "\"LIST\"), more than vo keeps.");
    });
}

TEST(Crc, KnownValues) {
    uint32_t crc = 0xFFFFFFFF;
    updateCrc(crc, reinterpret_cast<const uint8_t*>("123456789"), 9);
    // 0xCBF43926 is the well-known CRC-32 check value of these nine digits. It includes a final
    // inversion that updateCrc leaves out, hence the ~.
    EXPECT_EQ(crc, ~0xCBF43926u);  // the register is never inverted

    uint32_t none = 0xFFFFFFFF;
    // A null pointer is accepted with length 0 and leaves the register as it was.
    updateCrc(none, nullptr, 0);
    EXPECT_EQ(none, 0xFFFFFFFFu);

    uint32_t zeros = 0xFFFFFFFF;
    // The braces make a frame of one sample with the value 0, which is the two zero bytes, not an
    // empty frame.
    updateCrc(zeros, Frame{0});
    EXPECT_EQ(zeros, ~0x41D912FFu);  // standard CRC-32 of two zero bytes
}

TEST(Crc, EightBytesAtATimeMatchTheBitwiseRegister) {
    // Every length around the eight-byte steps, from a register that is not
    // the start value, against the definition one bit at a time.
    const std::string bytes = sampleBytes(test::noise(40, 3));
    // Forty samples give 80 bytes, so n runs from 0 to 80 and meets every remainder of eight, with
    // and without full steps before it.
    for (size_t n = 0; n <= bytes.size(); ++n) {
        uint32_t expected = 0x12345678;
        for (size_t i = 0; i < n; ++i) {
            expected ^= static_cast<uint8_t>(bytes[i]);
            // Bits leave at the low end, and the reflected polynomial is mixed in when the bit
            // that left was 1. The byte therefore goes into the low eight bits first.
            for (int k = 0; k < 8; ++k)
                expected = (expected & 1) ? 0xEDB88320u ^ (expected >> 1) : expected >> 1;
        }
        uint32_t crc = 0x12345678;
        updateCrc(crc, reinterpret_cast<const uint8_t*>(bytes.data()), n);
        EXPECT_EQ(crc, expected) << n << " bytes";
    }
}

TEST(Crc, SampleOverloadRunsLittleEndianBytesInOrder) {
    // These counts make 1998, 2000, 2002 and 2004 bytes, which leave 6, 0, 2 and 4 after the
    // eight-byte steps: every tail that two-byte samples can have.
    for (size_t count : {999, 1000, 1001, 1002}) {
        const Frame samples = test::noise(count, 11);
        const std::string bytes = sampleBytes(samples);
        uint32_t a = 0xFFFFFFFF, b = 0xFFFFFFFF;
        updateCrc(a, samples);
        updateCrc(b, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        EXPECT_EQ(a, b) << count << " samples";
    }
}

TEST(FormatFields, ReadAtTheirOffsetsAndShortStringsReadZero) {
    // Channels sit at offset 10, the rate at 12 and the bits at 22, so the string is exactly 24
    // bytes long. Cutting it to 23 splits the last field, which then reads 0. The 16-bit fields
    // are unsigned (65535), the rate is signed (-1).
    std::string fc = "fmt " + le32(16) + le16(1) + le16(0xFFFF) + le32(0xFFFFFFFF) + le32(0) +
                     le16(0) + le16(24);
    EXPECT_EQ(channelCount(fc), 65535);
    EXPECT_EQ(sampleRate(fc), -1);
    EXPECT_EQ(bitsPerSample(fc), 24);
    EXPECT_EQ(bitsPerSample(fc.substr(0, 23)), 0);
    EXPECT_EQ(channelCount(""), 0);
}

TEST_F(WavFileTest, WriterReproducesTheFileByteForByte) {
    WavShape shape =
        withChunks({chunk("LIST", std::string(26, 'L')), chunk("odd!", "abc") + '\0'}, kExtensible);
    const Frame samples = test::noise(2 * 2000, 13);
    const std::string file = makeWav(shape, samples);
    const std::string input = put(file);
    CapturedOutput out;
    WavReader reader(input, out.stream());
    {
        WavWriter writer(dir.file("out.wav"), false);
        // The count is of values over both channels, 4000 here, and the writer derives the data
        // header from it. It has to match the four writes of 1000 below.
        writer.writeHeader(reader.riffHeader(), reader.formatChunks(),
                           static_cast<int32_t>(samples.size()));
        Frame frame;
        uint32_t crc = 0xFFFFFFFF;
        for (int i = 0; i < 4; ++i) {
            reader.readSamples(frame, crc, 1000);
            writer.writeSamples(frame);
        }
        // readRest has to wait until the samples are read, and its bytes have to be written after
        // them, for the trailer to be right on both sides.
        writer.writeRaw(reader.readRest());
        writer.commit();
    }
    EXPECT_EQ(readFile(dir.file("out.wav")), file);
}

TEST_F(WavFileTest, WriterRefusesAnExistingFile) {
    writeFile(dir.file("out.wav"), "old");
    // False means no overwriting, and the constructor already refuses, before anything is written.
    // The message names the file without its folder.
    EXPECT_EQ(errorOf([&] { WavWriter w(dir.file("out.wav"), false); }),
              "File out.wav already exists, skipping (-overwrite forces overwrite).");
    EXPECT_EQ(readFile(dir.file("out.wav")), "old");
}

}  // namespace
}  // namespace vo
