// The real vo program's messages for what users get wrong or meet: each
// command line with its exact standard error and exit status. The fixed
// texts stay as they are; what the user needs to act comes after them.
#include <gtest/gtest.h>

#include <string>

#include "support/run_vo.h"
#include "support/test_files.h"

namespace vo {
namespace {

using test::ShellResult;
using test::TempDir;

// Runs vo through the shell in a folder of good, damaged, tagged and misnamed inputs and compares
// its standard error with exact strings. The fixture builds that folder anew for each test. The
// table test runs its lines in one folder in order, so a file that one line writes is still there
// for the checks after the loop. The usage text comes from the program itself, while the error
// sentences are spelled out here.
const std::string kArgumentError = "Error - invalid command-line arguments\n\n";

class CommandLineMessages : public ::testing::Test {
  protected:
    void SetUp() override {
        // Without arguments vo gives its usage text on standard output. The cases expect that same
        // text inside standard error, so they follow a change of its wording.
        usage = test::shell(dir, "vo").out;
        // Two segments: the second starts at 13.375 s.
        wav = test::makeWav(test::WavShape(), test::tones(20 * 73728, 2, 7));
        test::writeFile(dir.file("a.wav"), wav);
        ASSERT_EQ(test::shell(dir, "vo a.wav").status, 0);
        compressed = test::readFile(dir.file("a.vo"));
        test::writeFile(dir.file("x.vo"), compressed);
        std::string flipped = compressed;
        // The damage starts at nine tenths of the file to land past the first segment, which holds
        // 16 of the 20 stereo frames (16 * 36864 / 44100 = 13.375 s). XOR with a nonzero value
        // changes each byte it touches, and the last 64 bytes stay as they were.
        for (size_t i = flipped.size() * 9 / 10; i < flipped.size() - 64; i += 97)
            flipped[i] ^= 0x5a;
        test::writeFile(dir.file("flip.vo"), flipped);
        test::writeFile(dir.file("cut.vo"), compressed.substr(0, compressed.size() - 1000));
        test::writeFile(dir.file("song.mp3"), "ID3\x03\x00\x00\x00\x00\x00\x00\xff\xfb\x90\x64");
        test::writeFile(dir.file("song.flac"), "fLaC\x00\x00\x00\x22");
        test::Id3v2Shape tag;
        tag.frames = {{"TIT2", "Take"}};
        test::writeFile(dir.file("tagged.wav"), test::id3v2Tag(tag) + wav);
        // The same bytes under both extensions: the refusal must come whether the name asks for
        // compressing or for restoring.
        test::writeFile(dir.file("tagged.vo"), test::id3v2Tag(tag) + wav);
        test::writeFile(dir.file("odd.wav"),
                        test::makeWav(test::WavShape(), test::tones(1001, 2, 3)));
        ASSERT_EQ(std::system(("mkdir '" + dir.file("src") + "'").c_str()), 0);
    }
    TempDir dir;
    std::string usage, wav, compressed;
};

TEST_F(CommandLineMessages, EachCommandLineGivesItsLinesAndStatus) {
    struct Case {
        const char* line;  // run in the folder, "vo" is the program
        std::string err;   // "<usage>" stands for the fixed error and the usage text
        int status;
    };
    const std::string tagged =
        " is a WAV file with an ID3v2 tag in front, which vo does not store: remove the tag "
        "to compress it.";
    // A refused command line ends with 255, a file that fails with 1. The odd.wav line ends with 1
    // as well, though it gives only warnings.
    const Case cases[] = {
        {"vo -threads=0 x.vo", "<usage>-threads=0: the thread count must be 1 to 256\n", 255},
        {"vo -foo x.vo", "<usage>-foo: unknown option (vo --help lists them)\n", 255},
        {"vo song.mp3", "<usage>song.mp3: not a WAV or .vo file (by its first bytes)\n", 255},
        {"vo -info song.flac", "<usage>song.flac: not a WAV or .vo file (by its first bytes)\n",
         255},
        {"vo src", "<usage>src: is a folder\n", 255},
        {"vo -threads=0 -foo src",
         "<usage>-threads=0: the thread count must be 1 to 256\n-foo: unknown option (vo --help "
         "lists them)\nsrc: is a folder\n",
         255},
        {"vo missing.wav",
         "\nError: cannot open wav file - missing.wav (No such file or directory)\n", 1},
        {"vo src/missing.vo", "\nFile missing.vo not found. (src/missing.vo)\n", 1},
        {"vo -overwrite flip.vo",
         "\nInternal error - probably due to corrupt input file. (flip.vo)\nError - flip.vo: "
         "damaged in segment 1 (13.375 s to 16.718 s); use -salvage to save the rest\n",
         1},
        {"vo -overwrite cut.vo",
         "\nError - file cut.vo is damaged: it is cut short (at least 1000 bytes missing).\n", 1},
        {"vo tagged.wav", "\nError - file tagged.wav" + tagged + "\n", 1},
        {"vo tagged.vo", "\nError - file tagged.vo" + tagged + "\n", 1},
        {"vo -overwrite x.vo - > /dev/null", "", 0},
        {"vo -overwrite a.wav a.wav.vo > /dev/null", "", 0},
        {"vo -delete -overwrite odd.wav > /dev/null",
         "Warning: wav file is stereo but has odd number of samples! (odd.wav)\nWarning: kept "
         "odd.wav: wav file is stereo but has odd number of samples.\n",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ShellResult r = test::shell(dir, c.line);
        std::string expected = c.err;
        // The mark is 7 characters long, so substr(7) keeps just the lines after it.
        if (expected.rfind("<usage>", 0) == 0)
            expected = kArgumentError + usage + expected.substr(7);
        EXPECT_EQ(r.err, expected);
        EXPECT_EQ(r.status, c.status);
    }
    // "-" after a file is standard output; a .vo name after a WAV is the output.
    EXPECT_TRUE(test::shell(dir, "vo x.vo -").out == wav);
    // The table's a.wav line wrote this file, so the check has to stay after the loop.
    EXPECT_TRUE(test::readFile(dir.file("a.wav.vo")) == compressed);
    EXPECT_TRUE(test::fileExists(dir.file("odd.wav")));
}

TEST_F(CommandLineMessages, TheDamageLineNamesWhatTestNames) {
    // The variable hides nothing here: a name before :: is looked up among namespaces and types
    // only, so test::shell still finds the namespace.
    const ShellResult test = test::shell(dir, "vo -test flip.vo");
    EXPECT_EQ(test.err,
              "flip.vo: Error - file flip.vo is damaged in segment 1 (13.375 s to 16.718 s).\n");
}

}  // namespace
}  // namespace vo
