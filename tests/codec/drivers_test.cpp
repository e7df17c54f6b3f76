// Compressing and restoring whole files: byte-exact round trips of small
// generated WAV files, the header the encoder writes, the refusals that must
// come before any output exists, and damaged input on the decoding side.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <thread>

#include "codec/codec_test_support.h"
#include "codec/compressed_file.h"
#include "codec/vo_format.h"
#include "common/error.h"

namespace vo::test {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

// The 22 announced bytes are 2 of valid bits, 4 of channel mask and 16 of GUID; the size field
// itself makes the result 24 bytes long. The GUID is written as four little-endian words, so its
// second and third fields share 0x00100000.
std::string fmtExtensible() {
    // cbSize 22, valid bits 16, channel mask 3, the PCM sub-format GUID.
    return le16(22) + le16(16) + le32(3) + le32(1) + le32(0x00100000) + le32(0xAA000080) +
           le32(0x719B3800);
}

// `samples` counts single 16-bit values over all channels, not moments in time: 6000 in a stereo
// shape is 3000 per channel. `name` goes into the trace of a failing case.
struct RoundTripCase {
    const char* name;
    WavShape shape;
    size_t samples;
};

std::vector<RoundTripCase> roundTripCases() {
    std::vector<RoundTripCase> cases;
    WavShape mono;
    mono.channels = 1;
    cases.push_back({"mono", mono, 5000});
    cases.push_back({"stereo", WavShape(), 6000});
    for (int rate : {22050, 48000, 96000}) {
        WavShape s;
        s.sampleRate = rate;
        cases.push_back({"rate", s, 4000});
    }
    WavShape before;
    before.chunksBefore = {chunk("LIST", std::string(26, 'i'))};
    cases.push_back({"LIST before the data", before, 3000});
    WavShape after;
    // The payload is 4 + 4 + 4 + 5 = 17 bytes, so this trailer also covers a chunk of odd length.
    after.chunksAfter = {chunk("LIST", "INFOISFT" + le32(6) + "tests")};
    cases.push_back({"LIST after the data", after, 3000});
    // Starts as a copy of `before`, so its leading LIST chunk comes along and the trailer is added
    // to it.
    WavShape both = before;
    both.chunksAfter = after.chunksAfter;
    both.channels = 1;
    cases.push_back({"chunks on both sides, mono", both, 2999});
    WavShape extensible;
    extensible.fmtExtra = fmtExtensible();
    cases.push_back({"extensible fmt chunk", extensible, 3000});
    // With no samples there is no frame to code, yet the header and, in the next case, the trailer
    // must still come back.
    cases.push_back({"zero samples", WavShape(), 0});
    cases.push_back({"zero samples with a trailer", after, 0});
    // 73728 values are one full frame; one value more would start a second.
    cases.push_back({"exactly one frame", WavShape(), 73728});
    return cases;
}

class RoundTripTest : public CodecTest {};

TEST_F(RoundTripTest, GivesEveryFileBackByteForByte) {
    // The seed also numbers the files. It goes up after the name is built, so each case has its
    // own signal and its own file name and does not meet the outputs of an earlier one.
    uint32_t seed = 1;
    for (const RoundTripCase& c : roundTripCases()) {
        SCOPED_TRACE(c.name);
        const std::string wav = makeWav(c.shape, tones(c.samples, c.shape.channels, seed));
        EXPECT_EQ(roundTrip(wav, true, "case" + std::to_string(seed++)), wav);
        // `err` is not cleared between cases, so a warning from an earlier case would show up here
        // too.
        EXPECT_EQ(err.str(), "");
    }
}

TEST_F(RoundTripTest, SilenceFullScaleAndNoise) {
    Frame extremes(4000);
    // Runs of seven equal values: 0 to 6 are -32768, 7 to 13 are 32767. Seven is odd, so in stereo
    // some pairs are split: values 6 and 7 are left -32768 and right 32767, whose difference of
    // 65535 does not fit in 16 bits.
    for (size_t i = 0; i < extremes.size(); ++i) extremes[i] = (i / 7) % 2 ? 32767 : -32768;
    int index = 0;
    for (const Frame& samples : {Frame(4000, 0), extremes, noise(4000, 99)}) {
        const std::string wav = makeWav(WavShape(), samples);
        EXPECT_EQ(roundTrip(wav, true, "case" + std::to_string(index++)), wav);
    }
}

TEST_F(RoundTripTest, OddDataSizeComesBackByteForByte) {
    // The samples are 16-bit values: the odd byte follows them as the first
    // byte after the samples, and the data chunk header, whose size the
    // sample count cannot give back, is kept with the stored header.
    struct Case {
        const char* name;
        int channels;
        std::vector<std::string> after;
        bool seekable;
    };
    int index = 0;
    // RIFF pads an odd chunk to an even length. The first case supplies that pad byte as an entry
    // of its own ahead of the LIST chunk; the other two supply none, so the data chunk is followed
    // by nothing or directly by a chunk.
    for (const Case& c :
         {Case{
              "pad byte and a chunk after", 2, {std::string(1, '\0'), chunk("LIST", "abcd")}, true},
          Case{"nothing after", 2, {}, true},
          Case{"mono, one segment", 1, {chunk("LIST", "xy")}, false}}) {
        SCOPED_TRACE(c.name);
        WavShape shape;
        shape.channels = c.channels;
        // A value other than zero, so that it cannot be confused with a pad byte.
        shape.extraDataBytes = "\x5C";
        shape.chunksAfter = c.after;
        const std::string wav = makeWav(shape, tones(2 * 73728 + 1000, c.channels, 3));
        const std::string name = "odd" + std::to_string(index++);
        EXPECT_EQ(roundTrip(wav, c.seekable, name), wav);
        const CompressedFile file(path(name + ".vo"));
        EXPECT_EQ(file.totalSamples, 2 * 73728 + 1000);
        // The kept header is the last 8 bytes: the id and a size of 2 * 148456 + 1 = 296913.
        // Rebuilding the size from the sample count would give 296912 and lose the odd byte.
        EXPECT_EQ(file.formatChunks.substr(file.formatChunks.size() - 8),
                  "data" + le32(2 * (2 * 73728 + 1000) + 1));
        // A kept data header must not by itself make the source look cut short or streamed.
        EXPECT_EQ(file.sourceSizes().missingBytes, 0);
        EXPECT_FALSE(file.sourceSizes().streamed);
    }
    // An even data chunk is stored as it always was: no kept header.
    encode(makeWav(WavShape(), tones(1000, 2, 3)), "even");
    EXPECT_FALSE(endsWithDataHeader(CompressedFile(path("even.vo")).formatChunks));
}

TEST_F(RoundTripTest, StereoWithAnOddSampleCountWarnsAndDecodesExactly) {
    // 74729 values: one full frame, then 1001 values, which are 500 stereo pairs and a left value
    // without a partner.
    const std::string wav = makeWav(WavShape(), tones(73728 + 1001, 2, 5));
    EXPECT_EQ(roundTrip(wav), wav);  // decode() also expects the CRC to match
    // The fixed text, then the file it is about.
    EXPECT_EQ(err.str(), "Warning: wav file is stereo but has odd number of samples! (" +
                             path("a.wav") + ")\n");
    // The stored count is in single values, which is what lets an odd total survive; a count of
    // pairs would have to round it.
    EXPECT_EQ(CompressedFile(path("a.vo")).totalSamples, 73728 + 1001);
}

// Version 4 codes them in pairs (up to eight; more as one interleaved stream)
// and is chosen with a note; version 3, asked for, codes them as one stream
// and warns.
TEST_F(RoundTripTest, MoreThanTwoChannelsRoundTripAsVersion4OrWarnAsVersion3) {
    WavShape shape;
    shape.channels = 3;
    // 3001 is 3 * 1000 + 1, so the last group has a value for the first channel alone. That must
    // survive the split into streams, and without a warning.
    const std::string wav = makeWav(shape, tones(3001, 3, 8));
    EXPECT_EQ(roundTrip(wav), wav);
    EXPECT_EQ(err.str(), "");
    // Searched for rather than compared whole, because `out` also receives the progress and
    // summary lines.
    EXPECT_NE(out.str().find("Note: " + path("a.wav") +
                             " has 3 channels: written as format version 4, which codes them in "
                             "pairs.\n"),
              std::string::npos)
        << out.str();
    EXPECT_EQ(CompressedFile(path("a.vo")).version, 4);
    EXPECT_TRUE(CompressedFile(path("a.vo")).layout.split());

    // The streams collect text over the whole test, so `err` is emptied before the next exact
    // comparison.
    err.str("");
    options.version = 3;
    EXPECT_EQ(roundTrip(wav, true, "b"), wav);
    EXPECT_EQ(err.str(),
              "Warning: wav file contains more than 2 channels - only mono or stereo currently "
              "supported! (" +
                  path("b.wav") + ")\n");
    EXPECT_EQ(CompressedFile(path("b.vo")).version, 3);

    // More than eight: one interleaved stream, and the note says so.
    out.str("");
    err.str("");
    // Zero leaves the choice of version to the encoder. Left at 3, the ten channels would take the
    // path that warns instead of the one that writes the note.
    options.version = 0;
    shape.channels = 10;
    const std::string ten = makeWav(shape, tones(3001, 10, 8));
    EXPECT_EQ(roundTrip(ten, true, "c"), ten);
    EXPECT_NE(out.str().find("Note: " + path("c.wav") +
                             " has 10 channels: written as format version 4, which codes up to 8 "
                             "in pairs and more as one interleaved stream.\n"),
              std::string::npos)
        << out.str();
    EXPECT_FALSE(CompressedFile(path("c.vo")).layout.split());
}

TEST_F(RoundTripTest, SameInputGivesTheSameBytes) {
    const std::string wav = makeWav(WavShape(), tones(20000, 2, 11));
    // Two names and two runs in one process: neither the file name nor state left over from the
    // first run may reach the output.
    EXPECT_EQ(encode(wav, "one"), encode(wav, "two"));
}

TEST_F(RoundTripTest, AppendedTagReappearsAtTheEndOfTheWav) {
    WavShape shape;
    shape.chunksAfter = {chunk("LIST", "xy")};
    const std::string wav = makeWav(shape, tones(2000, 2, 4));
    // The pieces add up to 3 + 3 * 30 + 4 + 29 + 1 + 1 = 128 bytes, the size of an ID3v1 tag,
    // which sits at the very end of a file and starts with "TAG".
    std::string tag = "TAG" + std::string(30, 'T') + std::string(30, 'A') + std::string(30, 'L') +
                      "1999" + std::string(29, 'c') + "\x05" + "\x11";
    ASSERT_EQ(tag.size(), 128u);
    // The tag is put behind a finished file, so the encoder has never seen it and the header does
    // not account for it.
    writeFile(path("a.vo"), encode(wav) + tag);
    CompressedFile file(path("a.vo"));
    EXPECT_TRUE(file.tag.hasTag);
    // The tag comes after the LIST trailer, so the decoded file is the original WAV plus 128
    // bytes.
    EXPECT_EQ(decode(), wav + tag);
}

TEST_F(RoundTripTest, NoHeadWritesRawSamplesOnly) {
    WavShape shape;
    shape.chunksAfter = {chunk("LIST", "after")};
    const Frame samples = tones(3001, 1, 6);
    shape.channels = 1;
    encode(makeWav(shape, samples));
    // Set between the two steps, so it acts on the decoding alone: neither the WAV header nor the
    // LIST chunk may appear in the output.
    options.header = false;
    std::string raw;
    // The cast keeps the two's complement bits of negative samples: -2 becomes 0xFFFE and is
    // written as FE FF.
    for (int16_t s : samples) raw += le16(static_cast<uint16_t>(s));
    EXPECT_EQ(decode(), raw);
}

// Frame counts around the segment size, with and without seeking: the
// header's seek table, the segment starts it points at, and the round trip.
class FrameCountTest : public CodecTest,
                       public ::testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(FrameCountTest, SeekTableAndRoundTrip) {
    const auto [frames, seekable] = GetParam();
    WavShape shape;
    shape.channels = 1;
    const std::string wav = makeWav(shape, tones(samplesForFrames(frames), 1, 21));
    const std::string vo = encode(wav, "a", seekable);
    // A segment is 16 frames, and the stored table leaves out the first segment. So 2 and 16
    // frames give 0 entries, 17 give 1 and 33 give 2; without seeking there are none.
    const size_t entries = seekable && frames > 0 ? static_cast<size_t>(frames - 1) / 16 : 0;
    // The flag follows 4 bytes of magic, 8 from the RIFF header, a 4-byte length, the 24-byte fmt
    // chunk and the 4-byte sample count: offset 44.
    EXPECT_EQ(static_cast<uint8_t>(vo[20 + 24]), seekable ? 1 : 0);
    CompressedFile file(path("a.vo"));
    EXPECT_EQ(file.frameCount, frames);
    // The table in memory has one element more than the stored one, because it also holds the
    // start of the first segment. ASSERT, since the lines below index into it.
    ASSERT_EQ(file.seekTable.size(), entries + 1);
    // The fixed header takes 53 bytes with a 24-byte fmt chunk, and each entry adds 4: the first
    // segment of a seekable file of 33 frames starts at 61.
    EXPECT_EQ(file.seekTable[0], 53 + 4 * static_cast<int32_t>(entries));
    // Every segment ends with the bit writer's zero byte.
    for (size_t j = 1; j < file.seekTable.size(); ++j)
        EXPECT_EQ(vo[static_cast<size_t>(file.seekTable[j]) - 1], '\0');
    EXPECT_EQ(vo[static_cast<size_t>(file.trailerOffset) - 1], '\0');
    // No chunk follows the samples here, so the trailer offset is the end of the file, and the
    // byte before it belongs to the last segment.
    EXPECT_EQ(static_cast<size_t>(file.trailerOffset), vo.size());
    EXPECT_EQ(decode(), wav);
}

// Eight tests. The counts lie around the 16-frame segment: well inside one, exactly one, one frame
// into the second and one frame into the third.
INSTANTIATE_TEST_SUITE_P(Segments, FrameCountTest,
                         ::testing::Combine(::testing::Values(2, 16, 17, 33), ::testing::Bool()),
                         [](const auto& param) {
                             // Test names may hold letters, digits and underscores, so the
                             // parameters are spelled out, as in 17FramesSeekable.
                             return std::to_string(std::get<0>(param.param)) + "Frames" +
                                    (std::get<1>(param.param) ? "Seekable" : "NoSeek");
                         });

TEST_F(CodecTest, SeekingToASegmentGivesTheSameSamples) {
    // 40 frames: segments start at frames 0, 16 and 32.
    const Frame samples = tones(samplesForFrames(40, 5000), 2, 31);
    encode(makeWav(WavShape(), samples));
    CompressedFile full(path("a.vo"));
    ASSERT_EQ(full.frameCount, 40);
    std::vector<Frame> frames(40);
    for (int32_t k = 0; k < 40; ++k) full.decodeFrame(frames[static_cast<size_t>(k)], k);
    // The sequential decoding is checked against the source first, so that the seeks below can be
    // compared with `frames`. Frame k starts at value 73728 * k.
    for (int32_t k = 0; k < 40; ++k)
        ASSERT_TRUE(std::equal(frames[static_cast<size_t>(k)].begin(),
                               frames[static_cast<size_t>(k)].end(), samples.begin() + 73728 * k))
            << "frame " << k;

    // The file is opened anew for each start, so its first call has to jump instead of carrying on
    // from an earlier frame. The two frames after it check that decoding continues properly from
    // the jump.
    for (int32_t first : {32, 16}) {
        SCOPED_TRACE(first);
        CompressedFile file(path("a.vo"));
        Frame frame;
        for (int32_t k = first; k < std::min(first + 3, 40); ++k) {
            file.decodeFrame(frame, k);
            EXPECT_EQ(frame, frames[static_cast<size_t>(k)]) << "frame " << k;
        }
    }
    // Back to an earlier segment in the same open file, and past the end.
    CompressedFile file(path("a.vo"));
    Frame frame;
    file.decodeFrame(frame, 32);
    file.decodeFrame(frame, 16);
    EXPECT_EQ(frame, frames[16]);
    // Frames run from 0 to 39; asking for number 40 gives an empty frame, not an error.
    file.decodeFrame(frame, 40);
    EXPECT_TRUE(frame.empty());
}

TEST_F(CodecTest, EachFileKeepsItsOwnCodingState) {
    // Two open files decoded frame by frame in turn, and two encodings on two
    // threads at once, give what each gives alone.
    const Frame a = tones(2 * 73728 + 500, 2, 51);
    const Frame b = noise(2 * 73728 + 300, 52, 3000);
    encode(makeWav(WavShape(), a), "a");
    encode(makeWav(WavShape(), b), "b");
    CompressedFile fa(path("a.vo"));
    CompressedFile fb(path("b.vo"));
    Frame da;
    Frame db;
    Frame frame;
    // Both inputs span three frames, two full ones and a short rest. Taking turns means that
    // coding state shared between the files would spoil the next frame of the other.
    for (int32_t k = 0; k < 3; ++k) {
        fa.decodeFrame(frame, k);
        da.insert(da.end(), frame.begin(), frame.end());
        fb.decodeFrame(frame, k);
        db.insert(db.end(), frame.begin(), frame.end());
    }
    EXPECT_TRUE(da == a);
    EXPECT_TRUE(db == b);

    writeFile(path("c.wav"), makeWav(WavShape(), a));
    writeFile(path("d.wav"), makeWav(WavShape(), b));
    options.console = true;  // no progress text: the threads share the captured streams
    std::thread one([&] { encodeFile(path("c.wav"), path("c.vo"), options, sinks()); });
    std::thread two([&] { encodeFile(path("d.wav"), path("d.vo"), options, sinks()); });
    // Both threads must be finished before the outputs are read; they also use `options` and the
    // fixture by reference.
    one.join();
    two.join();
    // The references a.vo and b.vo were encoded one after the other. Comparing as a bool keeps
    // whole files out of the failure message.
    EXPECT_TRUE(readFile(path("c.vo")) == readFile(path("a.vo")));
    EXPECT_TRUE(readFile(path("d.vo")) == readFile(path("b.vo")));
}

TEST_F(CodecTest, HeaderLayoutOfAnEncodedFile) {
    WavShape shape;
    shape.chunksBefore = {chunk("LIST", std::string(26, 'i'))};
    const Frame samples = tones(4001, 2, 2);
    const std::string wav = makeWav(shape, samples);
    const std::string vo = encode(wav);
    // Everything between the 12-byte RIFF header and the data chunk: the fmt chunk of 24 bytes and
    // the LIST chunk of 8 + 26, together 58.
    const std::string formatChunks = wav.substr(12, 24 + 8 + 26);
    // The magic replaces "RIFF"; the RIFF size and "WAVE" are carried over as they were.
    EXPECT_EQ(vo.substr(0, 12), "VO03" + wav.substr(4, 8));
    EXPECT_EQ(vo.substr(12, 4), le32(58));
    EXPECT_EQ(vo.substr(16, 58), formatChunks);
    // The fields after the format chunks start at 16 + 58 = 74: sample count, seek flag at 78, CRC
    // at 79 and trailer offset at 83.
    EXPECT_EQ(vo.substr(74, 4), le32(4001));
    EXPECT_EQ(vo[78], '\1');
    // The CRC is worked out here bit by bit, independently of the encoder: reflected CRC-32 over
    // the sample bytes, low byte first, starting from all ones and stored without the usual final
    // inversion.
    uint32_t crc = 0xFFFFFFFF;
    for (int16_t s : samples) {
        const uint8_t b[2] = {static_cast<uint8_t>(s),
                              static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8)};
        for (uint8_t byte : b) {
            crc ^= byte;
            // `0u - (crc & 1u)` is all ones when the low bit is set and zero otherwise, so the
            // polynomial is applied just for a set bit.
            for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    EXPECT_EQ(vo.substr(79, 4), le32(crc));
    EXPECT_EQ(vo.substr(83, 4), le32(static_cast<uint32_t>(vo.size())));  // no trailer
    EXPECT_THAT(out.str(), HasSubstr("Encountered non-data block: LIST, size: 26\n"));
}

TEST_F(CodecTest, ProgressAndSummaryLines) {
    WavShape shape;
    shape.channels = 1;
    // Two frames, so the 24-character bar passes through exactly three states: empty, 12 stars
    // after the first frame, and full.
    encode(makeWav(shape, tones(73728 + 100, 1, 3)), "song");
    const std::string text = out.str();
    EXPECT_THAT(text, HasSubstr("\rEncoding song.wav [........................]"));
    EXPECT_THAT(text, HasSubstr("\rEncoding song.wav [************............]"));
    EXPECT_THAT(text, HasSubstr("\rEncoding song.wav [************************]"));
    // The running ratio after the first frame, then the summary.
    EXPECT_THAT(text, MatchesRegex(".*\\] \\([0-9]+\\.[0-9]%\\) \r.*"));
    EXPECT_THAT(text, MatchesRegex(".*\rFinished song\\.wav - size: [0-9]+ ratio: [0-9]+\\.[0-9]% "
                                   "time taken: [0-9]+\\.[0-9]s\n$"));
    // The pattern for decoding has no leading `.*`, so the encoder's lines must be gone first.
    out.str("");
    decode("song");
    EXPECT_THAT(out.str(),
                MatchesRegex("\rDecoding song\\.vo \\[\\.+\\].*\rDecoding song\\.vo \\[\\*{24}\\]"
                             "\rFinished song\\.vo - time taken: [0-9]+\\.[0-9]s        \n"));
}

TEST_F(CodecTest, ConsoleModePrintsNothingOnStandardOutput) {
    options.console = true;
    encode(makeWav(WavShape(), tones(3000, 2, 3)));
    EXPECT_EQ(out.str(), "");
}

TEST_F(CodecTest, ExistingOutputsAreKeptUnlessOverwriting) {
    const std::string wav = makeWav(WavShape(), tones(3000, 2, 9));
    writeFile(path("a.wav"), wav);
    // Not a valid compressed file, so its three bytes show whether the refused run touched it.
    writeFile(path("a.vo"), "old");
    try {
        encodeFile(path("a.wav"), path("a.vo"), options, sinks());
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "File a.vo already exists, skipping (-overwrite forces overwrite).");
    }
    EXPECT_EQ(readFile(path("a.vo")), "old");
    options.overwrite = true;
    encodeFile(path("a.wav"), path("a.vo"), options, sinks());
    // Switched off again so that the decoder's own refusal is tested; a.vo now holds a real
    // encoding.
    options.overwrite = false;
    writeFile(path("a.out.wav"), "old wav");
    try {
        decodeFile(path("a.vo"), path("a.out.wav"), options, sinks());
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(),
                     "File a.out.wav already exists, skipping (-overwrite forces overwrite).");
    }
    EXPECT_EQ(readFile(path("a.out.wav")), "old wav");
    options.overwrite = true;
    EXPECT_EQ(decode(), wav);
    // The refused and the overwriting runs may leave no temporary file behind.
    EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"a.out.wav", "a.vo", "a.wav"}));
}

TEST_F(CodecTest, RefusalsComeBeforeAnyOutputExists) {
    struct Case {
        const char* what;
        std::string wav;
        std::string message;
    };
    WavShape full;
    full.bitsPerSample = 32;
    // (8-bit and 24-bit samples are coded: eight_bit_test.cpp,
    // wide_samples_test.cpp.)
    for (const Case& c : {Case{"32-bit", makeWav(full, Frame(100, 0)),
                               "Error - file " + path("in.wav") +
                                   " has 32-bit samples; Vo currently only supports 16-bit PCM "
                                   "WAV files!"}}) {
        SCOPED_TRACE(c.what);
        writeFile(path("in.wav"), c.wav);
        try {
            encodeFile(path("in.wav"), path("in.vo"), options, sinks());
            // ADD_FAILURE does not leave the test, so the directory is still checked below.
            ADD_FAILURE() << "encoded";
        } catch (const Error& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
        // The input alone is left: neither in.vo nor a temporary file was created.
        EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"in.wav"});
    }
}

TEST_F(CodecTest, CrcMismatchWarnsButWritesTheWholeFile) {
    const std::string wav = makeWav(WavShape(), tones(5000, 2, 12));
    std::string vo = encode(wav);
    // Offset 45, right after the seek flag at 44. Changing the stored CRC and not the coded data
    // means the samples still decode correctly.
    vo[21 + 24] = static_cast<char>(vo[21 + 24] ^ 1);  // the stored CRC
    writeFile(path("a.vo"), vo);
    // A mismatch is reported through the return value and the warning, not as an exception, and
    // the output is kept.
    EXPECT_FALSE(decodeFile(path("a.vo"), path("a.out.wav"), options, sinks()));
    EXPECT_EQ(err.str(), "Warning: CRC check failed! (" + path("a.vo") + ")\n\n");
    EXPECT_EQ(readFile(path("a.out.wav")), wav);
}

TEST_F(CodecTest, DamagedCodedDataFailsCleanly) {
    const std::string wav = makeWav(WavShape(), tones(2 * 73728 + 77, 2, 13));
    const std::string vo = encode(wav);
    // Three frames need no seek table entry, so the coded data starts right after the 53-byte
    // header and the header itself stays undamaged.
    const size_t first = 53;
    int errors = 0;
    int warnings = 0;
    // The step is rounded up past a 23rd of the coded data, which gives at most 23 damaged places
    // spread from start to end. For 2300 bytes it is 101.
    for (size_t at = first; at < vo.size(); at += (vo.size() - first) / 23 + 1) {
        std::string bad = vo;
        bad[at] = static_cast<char>(bad[at] ^ 0x24);
        writeFile(path("bad.vo"), bad);
        // An earlier pass may have left bad.wav, which would otherwise be refused.
        options.overwrite = true;
        err.str("");
        // Three results are accepted: a normal return if the damage changes no sample, a CRC
        // warning, or an Error with one of two messages.
        try {
            if (!decodeFile(path("bad.vo"), path("bad.wav"), options, sinks())) {
                ++warnings;
                EXPECT_EQ(err.str(), "Warning: CRC check failed! (" + path("bad.vo") + ")\n\n");
            }
        } catch (const Error& e) {
            ++errors;
            EXPECT_THAT(
                e.what(),
                testing::AnyOf(HasSubstr("Internal error - probably due to corrupt input file."),
                               HasSubstr("Error - unexpected end of file.")));
            // A decoding that throws must also remove its temporary file, whose name starts with
            // ".vo-".
            for (const std::string& name : listDir(dir.path()))
                EXPECT_THAT(name, Not(testing::StartsWith(".vo-")));
        }
    }
    // At least one damaged place has to be noticed, or the loop would have proved nothing.
    EXPECT_GT(errors + warnings, 0);
}

TEST_F(CodecTest, DebugReportsAreWrittenUnderDebug) {
    char previous[PATH_MAX];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // The reports go to the current directory under fixed names, so the test moves into its
    // temporary directory and has to come back.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    options.debug = true;
    WavShape shape;
    shape.channels = 1;
    encode(makeWav(shape, tones(3000, 1, 3)));
    decode();
    // Read while still in that directory, because the names are relative. A missing report becomes
    // an empty string, so it fails in the checks below, after the directory has been restored.
    const std::string enc = fileExists("debugenc.txt") ? readFile("debugenc.txt") : "";
    const std::string dec = fileExists("debugdec.txt") ? readFile("debugdec.txt") : "";
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_THAT(enc, HasSubstr("Profiling information ...\n\n"));
    EXPECT_THAT(enc, HasSubstr("Loading data from wav: "));
    EXPECT_THAT(enc, HasSubstr("everything: "));
    EXPECT_THAT(dec, HasSubstr("Entropy Coding: "));
    EXPECT_THAT(dec, HasSubstr("everything: "));
}

}  // namespace
}  // namespace vo::test
