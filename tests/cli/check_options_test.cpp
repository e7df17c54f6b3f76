// The scripting options of the real vo program: -test (decode and check,
// write nothing, one line per file, exit status 1 on any failure), -verify
// (decode each new file before it is put in place) and -quiet (nothing on
// standard output but data).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/run_vo.h"
#include "support/test_files.h"

namespace vo {
namespace {

using Result = test::ShellResult;

// Runs vo in dir with the arguments (already quoted for the shell); standard
// input from stdinFile in dir, or /dev/null.
Result runVo(const test::TempDir& dir, const std::string& args, const std::string& stdinFile = "") {
    return test::shell(dir, "vo " + args + (stdinFile.empty() ? "" : " <'" + stdinFile + "'"));
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1)
        out.push_back(text.substr(start, at - start));
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

const std::string kBanner =
    "\nVorund Compresser\nVersion 0.3c - lossless 16-bit WAV compression\n\n";

// A stereo WAV file of two frames and a bit, with a chunk on either side of
// the samples (the one before gives the reader's "non-data block" note).
std::string sampleWav() {
    test::WavShape shape;
    shape.chunksBefore.push_back(test::chunk("LIST", "INFOabcd"));
    shape.chunksAfter.push_back(test::chunk("cue ", "12345678"));
    return test::makeWav(shape, test::tones(2 * 73728 + 1000, 2, 7));
}

// good.vo, a truncated and a damaged copy, a file in another format, all
// made with vo itself.
class TestOption : public ::testing::Test {
  protected:
    void SetUp() override {
        test::writeFile(dir.file("good.wav"), sampleWav());
        ASSERT_EQ(runVo(dir, "good.wav").status, 0);
        good = test::readFile(dir.file("good.vo"));
        test::writeFile(dir.file("truncated.vo"), good.substr(0, good.size() / 2));
        std::string damaged = good;
        for (size_t i = 200; i < damaged.size() - 100; i += 97) damaged[i] ^= 0x21;
        test::writeFile(dir.file("damaged.vo"), damaged);
        std::string badCrc = good;
        badCrc[21 + 24 + 16] ^= 1;  // 21 + L: L = 24 + the 16-byte LIST chunk
        test::writeFile(dir.file("badcrc.vo"), badCrc);
        test::writeFile(dir.file("text.vo"), "not compressed at all");
        std::remove(dir.file("good.wav").c_str());
    }

    test::TempDir dir;
    std::string good;
};

TEST_F(TestOption, GoodFilesPassWithOneLineEachAndExitZero) {
    test::writeFile(dir.file("copy.vo"), good);
    const Result r = runVo(dir, "-test good.vo copy.vo");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner + "good.vo: OK\ncopy.vo: OK\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(TestOption, EveryKindOfBadFileFailsWithItsReasonOnOneLine) {
    const auto before = test::listDir(dir.path());
    const Result r =
        runVo(dir, "-test good.vo truncated.vo damaged.vo badcrc.vo text.vo missing.vo");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kBanner + "good.vo: OK\n");
    const std::vector<std::string> failed = lines(r.err);
    ASSERT_EQ(failed.size(), 5u) << r.err;
    EXPECT_EQ(failed[0].rfind("truncated.vo: Error - file truncated.vo is damaged: ", 0), 0u)
        << failed[0];
    // Damaged coded data names its segment (the file has one).
    EXPECT_EQ(failed[1].rfind("damaged.vo: Error - file damaged.vo is damaged in segment 0 (", 0),
              0u)
        << failed[1];
    EXPECT_EQ(failed[2], "badcrc.vo: CRC check failed!");
    EXPECT_EQ(failed[3], "text.vo: Error - file text.vo does not appear to be in .vo format!");
    EXPECT_EQ(failed[4], "missing.vo: File missing.vo not found.");
    // Nothing was written.
    EXPECT_EQ(test::listDir(dir.path()), before);
}

TEST_F(TestOption, AMessageOfTwoLinesStaysOnOne) {
    std::string other = good;
    other[3] = '7';
    test::writeFile(dir.file("other.vo"), other);
    const Result r = runVo(dir, "-test other.vo");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "other.vo: Error - file other.vo appears to compressed by a different version of "
              "Vo. Visit the Vo download page to retrieve the latest version.\n");
}

TEST_F(TestOption, StandardInputWithConsole) {
    EXPECT_EQ(runVo(dir, "-test -console", "good.vo").out, "standard input: OK\n");
    const Result r = runVo(dir, "-test -console", "truncated.vo");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("standard input: Error", 0), 0u) << r.err;
}

TEST_F(TestOption, WavFilesAreACommandLineError) {
    const Result r = runVo(dir, "-test good.vo a.wav");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err.rfind("Error - invalid command-line arguments\n\n", 0), 0u);
    EXPECT_EQ(r.out, "");
}

TEST_F(TestOption, QuietLeavesOnlyTheFailures) {
    const Result r = runVo(dir, "-quiet -test good.vo badcrc.vo");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "badcrc.vo: CRC check failed!\n");
}

TEST(VerifyOption, GoodInputGivesTheSameFileAndText) {
    test::TempDir dir;
    test::writeFile(dir.file("a.wav"), sampleWav());
    test::writeFile(dir.file("b.wav"), sampleWav());
    const Result plain = runVo(dir, "a.wav");
    const Result verified = runVo(dir, "-verify b.wav");
    EXPECT_EQ(verified.status, 0);
    EXPECT_EQ(verified.err, plain.err);
    EXPECT_EQ(test::readFile(dir.file("b.vo")), test::readFile(dir.file("a.vo")));
    // The same lines, up to the name and the time taken.
    std::string out = verified.out;
    for (size_t at; (at = out.find("b.wav")) != std::string::npos;) out.replace(at, 5, "a.wav");
    EXPECT_EQ(out.substr(0, out.rfind("time taken")),
              plain.out.substr(0, plain.out.rfind("time taken")));
    EXPECT_EQ(test::listDir(dir.path()).size(), 4u);  // no temporary file left
}

TEST(VerifyOption, NoseekAndOverwrite) {
    test::TempDir dir;
    test::writeFile(dir.file("a.wav"), sampleWav());
    test::writeFile(dir.file("a.vo"), "old");
    EXPECT_EQ(runVo(dir, "-verify -noseek a.wav").status, 1);  // exists: kept
    EXPECT_EQ(test::readFile(dir.file("a.vo")), "old");
    EXPECT_EQ(runVo(dir, "-verify -noseek -overwrite a.wav").status, 0);
    EXPECT_EQ(runVo(dir, "-test a.vo").status, 0);
}

TEST(QuietOption, NothingOnStandardOutputButErrorsAndWarningsStay) {
    test::TempDir dir;
    test::writeFile(dir.file("odd.wav"), test::makeWav({}, test::tones(1001, 2, 3)));
    test::writeFile(dir.file("a.wav"), sampleWav());

    Result r = runVo(dir, "-quiet a.wav odd.wav missing.wav");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Warning: wav file is stereo but has odd number of samples! (odd.wav)\n"),
              std::string::npos);
    EXPECT_NE(r.err.find("wav file - missing.wav"), std::string::npos) << r.err;

    r = runVo(dir, "-quiet a.vo a.out.wav");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(test::readFile(dir.file("a.out.wav")), sampleWav());

    // The WAV stream of -console is data, not text: it stays.
    r = runVo(dir, "-quiet -console a.vo");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, sampleWav());
}

}  // namespace
}  // namespace vo
