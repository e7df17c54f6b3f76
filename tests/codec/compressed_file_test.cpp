// Opening compressed files from hand-made bytes: the header layout of both
// versions, the seek table, the ID3v1 tag, the messages for foreign files,
// and the checks that reject headers which do not fit their file.
#include "codec/compressed_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "common/error.h"
#include "support/test_files.h"

namespace vo {
namespace {

using test::le16;
using test::le32;
using ::testing::HasSubstr;

// The 24 bytes of a plain "fmt " chunk.
std::string plainFmt(int channels, int rate) {
    // Eight bytes of chunk head and a 16-byte body, little-endian. The byte rate is rate ·
    // channels · 2, so stereo at 44100 gives 176400 with a block size of 4.
    return "fmt " + le32(16) + le16(1) + le16(static_cast<uint32_t>(channels)) +
           le32(static_cast<uint32_t>(rate)) + le32(static_cast<uint32_t>(rate * channels * 2)) +
           le16(static_cast<uint32_t>(channels * 2)) + le16(16);
}

// A sentinel far from the negative offsets the tests write on purpose, such as -1000, so those
// still reach the file unchanged.
constexpr int32_t autoOffset = INT32_MIN;  // just after the coded bytes

// The parts of a version 3 file, in file order. The defaults are consistent: 88200 samples are two
// frames, which need no seek entries. Nothing ties the fields together, so a test that raises
// samples in a seekable file must supply the matching entries itself.
struct V3 {
    std::string formatChunks = plainFmt(2, 44100);
    int32_t samples = 88200;
    bool seekable = true;
    uint32_t crc = 0x12345678;
    std::vector<int32_t> entries;  // written as given
    int32_t trailerOffset = autoOffset;
    std::string coded = std::string(8, '\x5A');
    std::string trailer;
};

// The fixed fields take 29 bytes: 12 up to "WAVE", 4 for the format length, 4 for the sample
// count, 1 for the seekable flag, 4 for the CRC and 4 for the trailer offset. The default file
// gives 29 + 24 = 53, and each seek entry moves the first frame by 4.
int32_t firstFrameOffset(const V3& v) {
    return 29 + static_cast<int32_t>(v.formatChunks.size() + 4 * v.entries.size());
}

// Serialises v without checking it, so that the same builder makes both valid and contradictory
// headers.
std::string bytes(const V3& v) {
    std::string out = "VO03" + le32(1234) + "WAVE" +
                      le32(static_cast<uint32_t>(v.formatChunks.size())) + v.formatChunks +
                      le32(static_cast<uint32_t>(v.samples)) +
                      std::string(1, v.seekable ? '\1' : '\0') + le32(v.crc);
    for (int32_t e : v.entries) out += le32(static_cast<uint32_t>(e));
    // By default the trailer starts where the coded bytes end, which is 53 + 8 = 61 for an
    // unchanged V3.
    const int32_t trailer = v.trailerOffset != autoOffset
                                ? v.trailerOffset
                                : firstFrameOffset(v) + static_cast<int32_t>(v.coded.size());
    return out + le32(static_cast<uint32_t>(trailer)) + v.coded + v.trailer;
}

// An ID3v1 tag of 3 + 30 + 30 + 30 + 4 + 29 + 1 + 1 = 128 bytes. The album carries trailing spaces
// while the other short fields are padded with NULs, so both kinds of padding get trimmed.
std::string tagBytes(const std::string& title, const std::string& year, uint8_t track,
                     uint8_t genre) {
    auto field = [](std::string s, size_t width) {
        // Pads a short value with NULs and cuts a long one, which keeps every later field at its
        // offset.
        s.resize(width, '\0');
        return s;
    };
    return "TAG" + field(title, 30) + field("Artist", 30) + field("Album   ", 30) + field(year, 4) +
           field("comment", 29) + std::string(1, static_cast<char>(track)) +
           std::string(1, static_cast<char>(genre));
}

class CompressedFileTest : public ::testing::Test {
  protected:
    std::string write(const std::string& content, const std::string& name = "f.vo") {
        const std::string path = dir.file(name);
        test::writeFile(path, content);
        return path;
    }
    // Returns the message of the Error that opening raises, or "(opened)" when the file is
    // accepted, so an unexpected success shows up as a text mismatch. Other exception types pass
    // through and fail the test.
    std::string openError(const std::string& content) {
        const std::string path = write(content);
        try {
            CompressedFile file(path);
        } catch (const Error& e) {
            return e.what();
        }
        return "(opened)";
    }
    test::TempDir dir;
};

TEST_F(CompressedFileTest, ReadsTheVersion3Header) {
    V3 v;
    v.trailer = "LIST" + le32(4) + "abcd";
    const std::string path = write(bytes(v));
    CompressedFile file(path);
    EXPECT_EQ(file.version, 3);
    // The file stores "VO03" where the WAV file had "RIFF"; the reader puts "RIFF" back and keeps
    // the eight bytes after it.
    EXPECT_EQ(file.riffHeader, "RIFF" + le32(1234) + "WAVE");
    EXPECT_EQ(file.formatChunks, v.formatChunks);
    EXPECT_EQ(file.channels, 2);
    EXPECT_EQ(file.sampleRate, 44100);
    EXPECT_EQ(file.totalSamples, 88200);
    EXPECT_EQ(file.frameCount, 2);
    EXPECT_TRUE(file.seekable);
    EXPECT_EQ(file.storedCrc, 0x12345678u);
    // A plain 16-byte "fmt " chunk: L = 24 and the first frame at 53.
    EXPECT_EQ(file.seekTable, std::vector<int64_t>{53});
    EXPECT_EQ(file.trailerOffset, 53 + 8);
    EXPECT_FALSE(file.tag.hasTag);
    EXPECT_EQ(file.readTrailer(), v.trailer);
}

// One entry is stored for each segment of 16 frames after the first, so a seekable file has (F -
// 1) / 16 of them, rounded down: 16 frames give 0, 17 give 1 and 33 give 2.
TEST_F(CompressedFileTest, SeekEntriesFollowTheFrameCount) {
    struct Case {
        int32_t frames;
        bool seekable;
        size_t entries;
    };
    for (const Case& c : {Case{16, true, 0}, Case{17, true, 1}, Case{33, true, 2},
                          Case{33, false, 0}, Case{0, true, 0}}) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames, seekable " << c.seekable);
        V3 v;
        // The smallest sample count that needs this many frames: for 17 frames, 16 · 73728 + 1 =
        // 1179649.
        v.samples = c.frames == 0 ? 0 : (c.frames - 1) * 73728 + 1;
        v.seekable = c.seekable;
        v.coded = c.frames == 0 ? std::string() : std::string(64, '\x11');
        // Entries are absolute file offsets. At 16 bytes apart, two of them reach first + 32, well
        // before the trailer at first + 64.
        const int32_t first = 29 + 24 + 4 * static_cast<int32_t>(c.entries);
        for (size_t j = 1; j <= c.entries; ++j)
            v.entries.push_back(first + 16 * static_cast<int32_t>(j));
        CompressedFile file(write(bytes(v)));
        EXPECT_EQ(file.frameCount, c.frames);
        // Slot 0 holds the first frame's offset, which the file doesn't store, so the table has
        // one element even without seek entries or frames.
        ASSERT_EQ(file.seekTable.size(), c.entries + 1);
        EXPECT_EQ(file.seekTable[0], 53 + 4 * static_cast<int64_t>(c.entries));
        for (size_t j = 1; j <= c.entries; ++j) EXPECT_EQ(file.seekTable[j], v.entries[j - 1]);
    }
}

TEST_F(CompressedFileTest, ReadsAnAppendedTag) {
    V3 v;
    // Track 200 and genre 130 are above 127, so they come back right only if the bytes are read as
    // unsigned.
    v.trailer = tagBytes(std::string(30, ' '), "2001", 200, 130);
    CompressedFile file(write(bytes(v)));
    ASSERT_TRUE(file.tag.hasTag);
    // A field of spaces alone keeps one space, because trimming stops at the first character.
    EXPECT_STREQ(file.tag.title, " ");
    EXPECT_STREQ(file.tag.artist, "Artist");
    EXPECT_STREQ(file.tag.album, "Album");
    EXPECT_STREQ(file.tag.year, "2001");
    EXPECT_STREQ(file.tag.comment, "comment");
    EXPECT_STREQ(file.tag.track, "200");
    EXPECT_EQ(file.tag.genre, 130);
    EXPECT_EQ(genreName(file.tag.genre), "Terror");
    // The header is read after the tag, and the tag stays part of the trailer.
    EXPECT_EQ(file.totalSamples, 88200);
    EXPECT_EQ(file.readTrailer(), v.trailer);
}

TEST_F(CompressedFileTest, ShortFilesAndFilesWithoutTagHaveNone) {
    V3 v;
    // Long enough to hold a 128-byte tag, but without the "TAG" mark.
    v.trailer = std::string(200, 'x');
    EXPECT_FALSE(CompressedFile(write(bytes(v))).tag.hasTag);
    V3 small;
    small.coded = "\x01";
    // Here the whole file is 54 bytes, so there is no room to look 128 bytes back from the end.
    ASSERT_LT(bytes(small).size(), 128u);
    EXPECT_FALSE(CompressedFile(write(bytes(small), "small.vo")).tag.hasTag);
}

// 144 is the last number with a name; anything past it or below zero gives an empty string instead
// of reading outside the table.
TEST(GenreName, TableEndsAndOutside) {
    EXPECT_EQ(genreName(0), "Blues");
    EXPECT_EQ(genreName(17), "Rock");
    EXPECT_EQ(genreName(130), "Terror");
    EXPECT_EQ(genreName(144), "Trash Metal");
    EXPECT_EQ(genreName(145), "");
    EXPECT_EQ(genreName(200), "");
    EXPECT_EQ(genreName(255), "");
    EXPECT_EQ(genreName(-1), "");
}

TEST(TrimField, RemovesTrailingSpacesAndNulsOnly) {
    struct Case {
        std::string field;
        std::string expected;
    };
    for (const Case& c : {Case{"abc   ", "abc"}, Case{"      ", " "},
                          Case{std::string(6, '\0'), ""}, Case{std::string("a b\0 \0", 6), "a b"},
                          Case{" x    ", " x"}, Case{"abcdef", "abcdef"}}) {
        char buffer[8];
        // The filler makes a missing terminator visible, since the text would run on into '#'.
        std::memset(buffer, '#', sizeof buffer);
        std::memcpy(buffer, c.field.data(), 6);
        // The terminator goes one byte past the field, so a caller needs a buffer of width + 1
        // bytes. "abcdef" fills all six and still ends at buffer[6].
        trimField(buffer, 6);
        EXPECT_EQ(std::string(buffer), c.expected) << "field '" << c.field << "'";
        EXPECT_EQ(buffer[6], '\0');
    }
}

TEST_F(CompressedFileTest, ForeignFilesGetTheirMessages) {
    // The name write() uses by default, so each openError() call below replaces this same file.
    const std::string path = dir.file("f.vo");
    // A WAV file under a .vo name is told apart from other foreign files.
    EXPECT_EQ(openError("RIFF" + le32(100) + "WAVEfmt "),
              "Error - file " + path +
                  " is a WAV file, not a compressed file: give it a .wav name to compress it.");
    EXPECT_EQ(openError("RIFF" + le32(100) + "AVI LIST"),
              "Error - file " + path + " does not appear to be in .vo format!");
    EXPECT_EQ(openError("V"), "Error - file " + path + " does not appear to be in .vo format!");
    EXPECT_EQ(openError(""), "Error - file " + path + " does not appear to be in .vo format!");
    std::string unknown = bytes(V3());
    // The fourth byte is the version digit. With "VO0" intact, an unknown digit gets the version
    // message rather than the foreign-file one.
    unknown[3] = '9';
    EXPECT_EQ(openError(unknown),
              "Error - file " + path +
                  " appears to compressed by a different version of Vo.\nVisit " + updateSite +
                  " to retrieve the latest version.");
    std::string other = bytes(V3());
    other[0] = 'X';
    EXPECT_THAT(openError(other), HasSubstr("does not appear to be in .vo format!"));
    try {
        CompressedFile file(dir.file("missing.vo"));
        FAIL();
    } catch (const Error& e) {
        // The message names the file without its directory.
        EXPECT_STREQ(e.what(), "File missing.vo not found.");
    }
}

TEST_F(CompressedFileTest, RejectsHeadersThatDoNotFitTheFile) {
    struct Case {
        const char* what;
        V3 v;
        std::string raw;  // used instead of v when set
    };
    std::vector<Case> cases;
    {
        std::string b = bytes(V3());
        // Offset 12 holds the format length; read as signed, this value is -16.
        b.replace(12, 4, le32(0xFFFFFFF0u));
        cases.push_back({"negative format length", V3(), b});
        b.replace(12, 4, le32(100000));
        cases.push_back({"format length beyond the file", V3(), b});
    }
    V3 base;
    base.samples = 32 * 73728 + 1;  // 33 frames, two seek entries
    base.coded = std::string(300, '\x22');
    const int32_t first = 29 + 24 + 8;
    {
        V3 v = base;
        // Each case below overwrites the entries and leaves the rest of base valid, so only the
        // named fault can cause the rejection.
        v.entries = {first + 100, first + 50};
        cases.push_back({"seek entries decreasing", v, ""});
        v.entries = {first + 100, first + 100};
        cases.push_back({"seek entries equal", v, ""});
        // The first entry starts the second segment, so equality with the first frame would leave
        // the first segment no bytes.
        v.entries = {first, first + 100};
        cases.push_back({"seek entry at the first frame", v, ""});
        v.entries = {first + 100, 1 << 30};
        cases.push_back({"seek entry beyond the file", v, ""});
        v.entries = {first + 100, -5};
        cases.push_back({"negative seek entry", v, ""});
        // The entries are valid again; now the trailer offset alone leaves the last segment empty.
        v.entries = {first + 100, first + 200};
        v.trailerOffset = first + 200;
        cases.push_back({"trailer at the last segment start", v, ""});
    }
    {
        V3 v;
        v.trailerOffset = 40;
        cases.push_back({"trailer before the first frame", v, ""});
        v.trailerOffset = 1 << 20;
        cases.push_back({"trailer beyond the file", v, ""});
        v.trailerOffset = -1000;
        cases.push_back({"negative trailer offset", v, ""});
    }
    {
        V3 v;
        // A seekable file with this count would need 1820 seek entries; without them the sample
        // count is the only thing wrong.
        v.seekable = false;
        v.samples = 0x7FFFFFFF;  // 29128 frames in 8 coded bytes
        cases.push_back({"sample count beyond the coded data", v, ""});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string message = openError(c.raw.empty() ? bytes(c.v) : c.raw);
        // Only the shared start is compared, as the reason that follows differs from case to case.
        EXPECT_THAT(message, HasSubstr("Error - file " + dir.file("f.vo") + " is damaged"));
    }
}

TEST_F(CompressedFileTest, AcceptsTheSmallestConsistentFiles) {
    V3 empty;
    empty.samples = 0;
    empty.coded.clear();
    CompressedFile none(write(bytes(empty)));
    EXPECT_EQ(none.frameCount, 0);
    // With no frames the trailer may start at the first frame's offset, a position refused once
    // there are frames to hold.
    EXPECT_EQ(none.trailerOffset, none.seekTable[0]);

    // Silence codes in about one bit per frame, so many frames may share a
    // few bytes.
    V3 silent;
    silent.seekable = false;
    silent.samples = 200 * 73728;
    // 25 bytes are 200 bits, exactly one for each of the 200 frames.
    silent.coded = std::string(25, '\xFF');
    EXPECT_EQ(CompressedFile(write(bytes(silent), "silent.vo")).frameCount, 200);
}

TEST_F(CompressedFileTest, ReadsTheVersion2Header) {
    // Version 2: formatChunks fixed at offsets 12 to 35, no length and no
    // trailer offset; the coded data starts at 45 + 4·S, so the four bytes
    // read where version 3 keeps the trailer offset are coded bytes.
    const std::string fmt = plainFmt(1, 22050);
    const int32_t samples = 16 * 73728 + 5;  // 17 frames, one seek entry
    // The seek entry lies at offset 45 and the coded data at 49, so the entry's value of 89 points
    // 40 bytes into the 80 coded ones.
    std::string b = "VO02" + le32(99) + "WAVE" + fmt + le32(static_cast<uint32_t>(samples)) + '\1' +
                    le32(0xCAFEF00D) + le32(49 + 40) + std::string(80, '\xFF');
    CompressedFile file(write(b));
    EXPECT_EQ(file.version, 2);
    EXPECT_EQ(file.riffHeader, "RIFF" + le32(99) + "WAVE");
    EXPECT_EQ(file.formatChunks, fmt);
    EXPECT_EQ(file.channels, 1);
    EXPECT_EQ(file.sampleRate, 22050);
    EXPECT_EQ(file.totalSamples, samples);
    EXPECT_EQ(file.frameCount, 17);
    EXPECT_EQ(file.storedCrc, 0xCAFEF00Du);
    EXPECT_EQ(file.seekTable, (std::vector<int64_t>{49, 89}));
    // A version 2 file has no trailer, so this value must not be judged as an offset, and
    // readTrailer() returns nothing.
    EXPECT_EQ(file.trailerOffset, -1);  // the coded bytes FF FF FF FF
    EXPECT_EQ(file.readTrailer(), "");

    std::string outside = b;
    // Replaces the only seek entry with an offset beyond the 129-byte file, which version 2 must
    // refuse as well.
    outside.replace(45, 4, le32(5000));
    EXPECT_THAT(openError(outside), HasSubstr("is damaged"));
}

TEST_F(CompressedFileTest, FramesOutsideTheFileAreEmptyWithoutDecoding) {
    // Coded bytes that no decoder could read: asking for frames outside
    // 0 ... F-1 must not touch them.
    V3 v;
    v.coded = std::string(8, '\0');
    CompressedFile file(write(bytes(v)));
    // The vector starts non-empty, so finding it empty proves that decodeFrame() cleared it.
    std::vector<int16_t> samples(10, 7);
    // The file has frames 0 and 1, making 2 the first index past the end.
    file.decodeFrame(samples, 2);
    EXPECT_TRUE(samples.empty());
    samples.assign(3, 1);
    file.decodeFrame(samples, -1);
    EXPECT_TRUE(samples.empty());
    samples.assign(3, 1);
    // The sample position of this frame, 2^30 · 73728, doesn't fit in 32 bits, so the index has to
    // be checked before any such product is formed in int32_t.
    file.decodeFrame(samples, 1 << 30);
    EXPECT_TRUE(samples.empty());
}

}  // namespace
}  // namespace vo
