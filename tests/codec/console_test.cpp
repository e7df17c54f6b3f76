// Decoding through the console with the real vo program: both pipe forms of
// the usage text, standard output carrying nothing but the WAV stream, the
// trailer given back from standard input, and the exit status of a CRC
// mismatch.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/run_vo.h"
#include "support/test_files.h"

namespace vo::test {
namespace {

// Runs the vo program through the shell and compares the bytes it writes with the input it was
// given. The fixture makes one song.wav, compresses it and appends a 128-byte tag to song.vo; a
// correct restore is therefore the WAV bytes followed by the tag. The static members are shared by
// the suite's tests, so a test must leave song.vo as it is. The CRC test damages its files and so
// works in a directory of its own.
class ConsoleTest : public ::testing::Test {
  protected:
    // A 17-frame stereo file (two segments) with a chunk after its data, and
    // its compressed form with a tag appended, made once for the suite.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        WavShape shape;
        shape.chunksAfter = {chunk("LIST", "INFOIART" + le32(4) + "band")};
        // One short frame beyond 16 full ones puts the file just past the segment limit, with one
        // seek entry.
        samples_ = new Frame(tones(16 * 73728 + 999 * 2, 2, 41));
        wav_ = new std::string(makeWav(shape, *samples_));
        writeFile(dir_->file("song.wav"), *wav_);
        const ShellResult r = shell(*dir_, "vo song.wav");
        ASSERT_EQ(r.status, 0) << r.err;
        tag_ = new std::string("TAG" + std::string(125, 'x'));
        writeFile(dir_->file("song.vo"), readFile(dir_->file("song.vo")) + *tag_);
    }
    static void TearDownTestSuite() {
        delete dir_;
        delete samples_;
        delete wav_;
        delete tag_;
    }
    static TempDir* dir_;
    static Frame* samples_;
    static std::string* wav_;
    static std::string* tag_;
};

TempDir* ConsoleTest::dir_ = nullptr;
Frame* ConsoleTest::samples_ = nullptr;
std::string* ConsoleTest::wav_ = nullptr;
std::string* ConsoleTest::tag_ = nullptr;

TEST_F(ConsoleTest, NamedFileToStandardOutput) {
    const ShellResult r = shell(*dir_, "vo -console song.vo");
    EXPECT_EQ(r.status, 0);
    // Compared inside EXPECT_TRUE so that a failure prints the size and not two strings of over 2
    // MB.
    EXPECT_TRUE(r.out == *wav_ + *tag_) << r.out.size() << " bytes";
    EXPECT_EQ(r.err, "");
}

TEST_F(ConsoleTest, StandardInputToStandardOutputGivesTheTrailerBack) {
    // A pipe cannot be repositioned, so the trailer and the tag cannot be reached by seeking on
    // standard input.
    const ShellResult r = shell(*dir_, "cat song.vo | vo -console");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == *wav_ + *tag_) << r.out.size() << " bytes";
    EXPECT_EQ(r.err, "");
}

TEST_F(ConsoleTest, OutputNameIsIgnoredWithConsole) {
    const ShellResult r = shell(*dir_, "vo -console song.vo other.wav");
    EXPECT_TRUE(r.out == *wav_ + *tag_) << r.out.size() << " bytes";
    EXPECT_FALSE(fileExists(dir_->file("other.wav")));
}

TEST_F(ConsoleTest, NoHeadFromStandardInputGivesRawSamples) {
    std::string raw;
    // Little-endian samples alone: neither the LIST chunk nor the tag follows them.
    for (int16_t s : *samples_) raw += le16(static_cast<uint16_t>(s));
    const ShellResult r = shell(*dir_, "cat song.vo | vo -console -nohead");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == raw) << r.out.size() << " bytes";
}

TEST_F(ConsoleTest, EmptyFileThroughThePipe) {
    TempDir dir;
    WavShape shape;
    // With no samples, the WAV header and the chunk after the data have to come through without a
    // single frame to decode.
    shape.chunksAfter = {chunk("LIST", "only")};
    const std::string wav = makeWav(shape, Frame());
    writeFile(dir.file("e.wav"), wav);
    ASSERT_EQ(shell(dir, "vo -noseek e.wav").status, 0);
    EXPECT_TRUE(shell(dir, "cat e.vo | vo -console").out == wav);
}

TEST(ConsoleCrc, MismatchWarnsWritesEverythingAndExitsOne) {
    TempDir dir;
    const std::string wav = makeWav(WavShape(), tones(5000, 2, 3));
    writeFile(dir.file("a.wav"), wav);
    ASSERT_EQ(shell(dir, "vo a.wav").status, 0);
    std::string vo = readFile(dir.file("a.vo"));
    // Offset 45 is 16 + 24 format bytes + 4 + 1. Only the stored value changes, so the samples
    // still decode to the original.
    vo[45] = static_cast<char>(vo[45] ^ 0x80);  // the stored CRC
    writeFile(dir.file("a.vo"), vo);
    writeFile(dir.file("b.vo"), vo);
    // a.wav is still there from the encoding, so restoring it needs -overwrite.
    const ShellResult named = shell(dir, "vo -overwrite a.vo");
    EXPECT_EQ(named.status, 1);
    EXPECT_THAT(named.err, ::testing::HasSubstr("Warning: CRC check failed! (a.vo)\n\n"));
    EXPECT_TRUE(readFile(dir.file("a.wav")) == wav);
    const ShellResult piped = shell(dir, "cat b.vo | vo -console");
    EXPECT_EQ(piped.status, 1);
    EXPECT_TRUE(piped.out == wav) << piped.out.size() << " bytes";
    EXPECT_EQ(piped.err, "Warning: CRC check failed! (standard input)\n\n");
}

}  // namespace
}  // namespace vo::test
