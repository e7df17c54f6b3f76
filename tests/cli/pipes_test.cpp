// vo in pipes, as users feed it: standard input and output in both
// directions, WAV streams whose size fields hold no size (as ffmpeg and sox
// write them to a pipe), failing pipes, and the refusals that must come
// before any output exists. Every road is compared byte for byte with the
// file route.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/run_vo.h"
#include "support/test_files.h"

namespace vo {
namespace {

using test::chunk;
using test::le16;
using test::le32;
using test::readFile;
using test::writeFile;
using Result = test::ShellResult;

// Drives vo through shell pipelines and redirections and checks bytes, messages, exit status and
// the files left behind. The Pipes fixture compresses a song by file name into ref.vo, and piped
// runs are held against that reference or against the file route for the same input. Its run()
// points TMPDIR at a folder of the test's own, where expectNoSpoolLeft() then looks for leftovers.
// The Refusals test does without the fixture: it builds small WAV files from chosen format fields
// and checks the folder listing along with the message.
bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// 3 s of stereo music-like samples with a LIST chunk after the data.
std::string songWav() {
    test::WavShape shape;
    // Appending a literal stops at its first zero byte, so "Song!\0" adds 5 bytes and the explicit
    // one-byte string adds the zero. Together they make the 6 bytes that le32(6) announces.
    shape.chunksAfter = {chunk("LIST", "INFOINAM" + le32(6) + "Song!\0" + std::string(1, '\0'))};
    return test::makeWav(shape, test::tones(2 * 44100 * 3, 2, 7));
}

// The same WAV file with its "data" chunk size field (at offset 40 of a
// plain header) replaced, as a pipe writer leaves it.
std::string withDataField(std::string wav, uint32_t field) {
    // Offset 40 is 12 bytes of RIFF header, 24 of format chunk and 4 of "data". It holds only for
    // a 16-byte format body with no other chunk before the data.
    wav.replace(40, 4, le32(field));
    return wav;
}

class Pipes : public ::testing::Test {
  protected:
    void SetUp() override {
        writeFile(dir.file("song.wav"), songWav());
        ASSERT_EQ(test::shell(dir, "vo -quiet song.wav ref.vo").status, 0);
        ref = readFile(dir.file("ref.vo"));
    }
    // The exit status is that of the last command in the line, so in "cat x | vo ..." it is vo's.
    // TMPDIR is exported first, because an assignment in front of a pipeline would reach only its
    // first command.
    Result run(const std::string& line) {
        // Spool files go here, so the test sees that none is left.
        return test::shell(
            dir, "mkdir -p tmp && TMPDIR='" + dir.file("tmp") + "' && export TMPDIR && " + line);
    }
    // Call it after run(), which makes the folder.
    void expectNoSpoolLeft() { EXPECT_TRUE(test::listDir(dir.file("tmp")).empty()); }

    test::TempDir dir;
    std::string ref;
};

TEST_F(Pipes, EveryRoadGivesTheBytesOfTheFileRoute) {
    struct Case {
        const char* line;
        const char* output;
    };
    for (const Case& c : {
             Case{"cat song.wav | vo -quiet - out.vo", "out.vo"},
             Case{"vo -console song.wav > out.vo", "out.vo"},
             Case{"cat song.wav | vo -console - > out.vo", "out.vo"},
             Case{"vo -console < song.wav > out.vo", "out.vo"},
             Case{"vo -console song.wav ignored.vo > out.vo", "out.vo"},
             Case{"vo -quiet -threads=1 - out.vo < song.wav", "out.vo"},
             // -verify reads the spooled copy again.
             Case{"cat song.wav | vo -quiet -verify - out.vo", "out.vo"},
         }) {
        SCOPED_TRACE(c.line);
        const Result r = run(c.line);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readFile(dir.file(c.output)), ref);
        // With -console the output name on the command line is passed over, so no file of that
        // name may appear.
        EXPECT_FALSE(test::fileExists(dir.file("ignored.vo")));
        expectNoSpoolLeft();
        // Without this, a later case that wrote nothing could pass on the file of the case before
        // it.
        std::remove(dir.file(c.output).c_str());
    }
    // -test reads standard input too.
    const Result tested = run("vo -test - < ref.vo");
    EXPECT_EQ(tested.status, 0);
    EXPECT_NE(tested.out.find("standard input: OK\n"), std::string::npos);
    // And back: from a pipe, to a pipe, the WAV file as it was.
    const std::string wav = readFile(dir.file("song.wav"));
    for (const char* line :
         {"cat ref.vo | vo -quiet - back.wav", "vo -console - < ref.vo > back.wav",
          "cat ref.vo | vo -console > back.wav"}) {
        SCOPED_TRACE(line);
        const Result r = run(line);
        EXPECT_EQ(r.status, 0) << r.err;
        // The whole file is compared, so the LIST chunk after the data must come back too.
        EXPECT_EQ(readFile(dir.file("back.wav")), wav);
        std::remove(dir.file("back.wav").c_str());
    }
}

TEST_F(Pipes, StreamedSizesAreReadToTheEndAndComeBackAsTheyWere) {
    const std::string song = readFile(dir.file("song.wav"));
    // Unlike song.wav this has no chunk after the data, so reading to the end of the file yields
    // samples only.
    const std::string plain = test::makeWav(test::WavShape(), test::tones(2 * 44100 * 3, 2, 7));
    struct Case {
        const char* title;
        std::string wav;
    };
    // The replace at offset 4 sets the RIFF size field, the one at 40 the data size. In the sox
    // case they differ by 0x24 = 36, the bytes between the end of the RIFF size field and the
    // first sample (4 + 24 + 8). The odd end case leaves the RIFF size as it was.
    const std::vector<Case> cases = {
        // ffmpeg: both size fields 0xFFFFFFFF.
        {"ffmpeg", withDataField(plain, 0xFFFFFFFFu).replace(4, 4, le32(0xFFFFFFFFu))},
        // sox: its placeholder, larger than what follows.
        {"sox", withDataField(plain, 0x7FFFF000u).replace(4, 4, le32(0x7FFFF024u))},
        {"zero sizes", withDataField(plain, 0).replace(4, 4, le32(0))},
        // An odd byte at the end travels as the trailer.
        {"odd end", withDataField(plain + "x", 0xFFFFFFFFu)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        writeFile(dir.file("in.wav"), c.wav);
        ASSERT_EQ(run("vo -quiet in.wav file.vo").status, 0);
        const Result r = run("cat in.wav | vo -quiet - pipe.vo");
        ASSERT_EQ(r.status, 0) << r.err;
        // Both routes got the same odd size fields, so the reference here is file.vo and not
        // ref.vo.
        EXPECT_EQ(readFile(dir.file("pipe.vo")), readFile(dir.file("file.vo")));
        // The samples were compressed, not carried as trailing bytes.
        EXPECT_LT(readFile(dir.file("pipe.vo")).size(), c.wav.size() * 3 / 4);
        ASSERT_EQ(
            run("vo -quiet pipe.vo back.wav && vo -quiet -verify -overwrite in.wav v.vo").status,
            0);
        // The size fields must come back as the writer left them, not corrected to the real
        // length.
        EXPECT_EQ(readFile(dir.file("back.wav")), c.wav);
        for (const char* f : {"in.wav", "file.vo", "pipe.vo", "back.wav", "v.vo"})
            std::remove(dir.file(f).c_str());
    }
    // A zero data size followed by whole chunks is an empty data chunk.
    writeFile(dir.file("empty.wav"), test::makeWav(
                                         [] {
                                             test::WavShape s;
                                             // The 8 bytes of this body are the 8 in the "LIST 8"
                                             // line expected below.
                                             s.chunksAfter = {chunk("LIST", "INFOabcd")};
                                             return s;
                                         }(),
                                         {}));
    ASSERT_EQ(run("vo -quiet empty.wav && vo -quiet -info empty.vo > info.txt").status, 0);
    EXPECT_NE(readFile(dir.file("info.txt")).find("samples: 0\n"), std::string::npos);
    EXPECT_NE(readFile(dir.file("info.txt")).find("trailer chunk: LIST 8\n"), std::string::npos);
}

TEST_F(Pipes, RealPipeWritersRoundTrip) {
    if (!have("ffmpeg") || !have("sox")) GTEST_SKIP() << "ffmpeg or sox missing";
    for (const char* writer : {"ffmpeg -v error -i song.wav -f wav -", "sox song.wav -t wav -"}) {
        SCOPED_TRACE(writer);
        // The writer runs twice, once into a file and once into the pipe, and the && chain stops
        // at the first step that fails. cmp reports a difference on standard output, which is why
        // the failure text below includes r.out.
        const Result r = run(std::string(writer) + " > piped.wav && " + writer +
                             " | vo -quiet - p.vo && vo -quiet piped.wav f.vo && cmp p.vo f.vo && "
                             "vo -quiet p.vo back.wav && cmp back.wav piped.wav");
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        expectNoSpoolLeft();
        for (const char* f : {"piped.wav", "p.vo", "f.vo", "back.wav"})
            std::remove(dir.file(f).c_str());
    }
}

TEST_F(Pipes, FailingPipeLeavesNoOutputAndExitsOne) {
    // A compressed stream cut short. (A WAV stream cut short is compressed
    // as it is, with a warning: source_sizes_test.cpp.)
    Result r = run("head -c 300 ref.vo | vo - out.wav");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(test::fileExists(dir.file("out.wav")));
    // Closed early: the reader goes after a few bytes.
    r = run("{ vo -console song.wav; echo $? > status; } | head -c 10 > /dev/null");
    EXPECT_EQ(readFile(dir.file("status")), "1\n");
    r = run("{ vo -console ref.vo; echo $? > status; } | head -c 10 > /dev/null");
    EXPECT_EQ(readFile(dir.file("status")), "1\n");
    // The shell creates out.vo before vo starts, so only the status and the message are checked
    // here, not whether the file exists.
    r = run("vo -verify -console song.wav > out.vo");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "\nError - standard output: -verify reads the new file back and needs a named "
              "output. (song.wav)\n");
    r = run("vo - out.vo < /dev/null");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "\nError - standard input: it is empty.\n");
    r = run("echo hello | vo -console -");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "\nError - standard input: neither a WAV file nor a compressed file.\n");
    r = run("vo - out.wav < song.wav");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "\nError - standard input: it holds a WAV file; name a .vo file as its output.\n");
    // Covers the last run and also the cut stream at the top, since both name out.wav.
    EXPECT_FALSE(test::fileExists(dir.file("out.wav")));
    expectNoSpoolLeft();
}

// A format chunk body: tag, channels, rate, byte rate, block align, bits.
std::string fmtBody(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t bits,
                    uint32_t blockAlign, uint32_t byteRate, const std::string& extra = "") {
    // The parameters end in bits, blockAlign, byteRate, but the file order is byteRate,
    // blockAlign, bits. All three are uint32_t, so a swapped argument compiles without complaint.
    // Without extra the body is 16 bytes.
    return le16(tag) + le16(channels) + le32(rate) + le32(byteRate) + le16(blockAlign) +
           le16(bits) + extra;
}

std::string wavWithFmt(const std::string& body, const std::string& magic = "RIFF") {
    const std::string samples(4000, '\x11');
    // The data size is written as a literal and must stay equal to the length of samples. The size
    // after the magic counts everything behind it: 4 + 24 + 8 + 4000 = 4036 for a 16-byte body.
    const std::string rest = "WAVE" + chunk("fmt ", body) + "data" + le32(4000) + samples;
    return magic + le32(static_cast<uint32_t>(rest.size())) + rest;
}

std::string extensible(uint32_t subTag, bool pcmGuid) {
    // The lengths are given because the first literal begins with zero bytes and would otherwise
    // become an empty string. The 14 bytes complete the 22 announced below: 2 + 4 + 2 + 14.
    const std::string tail =
        pcmGuid ? std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14)
                : std::string(14, '\x42');
    return fmtBody(0xFFFE, 2, 44100, 16, 4, 176400,
                   le16(22) + le16(16) + le32(3) + le16(subTag) + tail);
}

TEST(Refusals, ComeBeforeAnyOutputAndNameTheFile) {
    struct Case {
        const char* title;
        std::string wav;
        const char* reason;
    };
    // The other fields are kept consistent so that the named one causes the refusal. The block
    // align case pairs 3 with a byte rate of 44100 * 3 = 132300, and the byte rate case keeps the
    // right block align of 4.
    const std::vector<Case> cases = {
        {"32-bit", wavWithFmt(fmtBody(1, 2, 44100, 32, 8, 352800)), "has 32-bit samples"},
        {"float", wavWithFmt(fmtBody(3, 2, 44100, 32, 8, 352800)), "has floating-point samples"},
        {"float 16", wavWithFmt(fmtBody(3, 2, 44100, 16, 4, 176400)), "has floating-point samples"},
        {"A-law", wavWithFmt(fmtBody(6, 2, 44100, 16, 4, 176400)),
         "has samples in format 6, not PCM"},
        {"tag 0", wavWithFmt(fmtBody(0, 2, 44100, 16, 4, 176400)),
         "has samples in format 0, not PCM"},
        {"tag FFFF", wavWithFmt(fmtBody(0xFFFF, 2, 44100, 16, 4, 176400)),
         "has samples in format 65535"},
        {"extensible float", wavWithFmt(extensible(3, true)), "has floating-point samples"},
        {"extensible garbage", wavWithFmt(extensible(1, false)),
         "has an extensible format chunk with an unknown subformat"},
        {"block align", wavWithFmt(fmtBody(1, 2, 44100, 16, 3, 132300)), "has a block align of 3"},
        {"byte rate", wavWithFmt(fmtBody(1, 2, 44100, 16, 4, 1000)), "has a byte rate of 1000"},
        {"no channels", wavWithFmt(fmtBody(1, 0, 44100, 16, 0, 0)), "has no channels"},
        {"rate 0", wavWithFmt(fmtBody(1, 2, 0, 16, 4, 0)), "has a sample rate of 0"},
        {"RF64", wavWithFmt(fmtBody(1, 2, 44100, 16, 4, 176400), "RF64"), "is an RF64 file"},
        {"BW64", wavWithFmt(fmtBody(1, 2, 44100, 16, 4, 176400), "BW64"), "is an BW64 file"},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        writeFile(dir.file("in.wav"), c.wav);
        const Result r = test::shell(dir, "vo in.wav");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("file in.wav " + std::string(c.reason)), std::string::npos) << r.err;
        // The listing must hold the input alone, which rules out an empty or partial in.vo as well
        // as a stray temporary file. It also shows that the input is still there.
        EXPECT_EQ(test::listDir(dir.path()), std::vector<std::string>{"in.wav"});
    }
    // Names that say the other kind, and directories.
    writeFile(dir.file("song.wav"), songWav());
    // Moves a compressed file to a .wav name and copies a WAV file to a .vo name, so name and
    // content disagree in both directions.
    ASSERT_EQ(test::shell(dir,
                          "vo -quiet song.wav && mv song.vo fake.wav && cp song.wav fake.vo && "
                          "mkdir dir.wav dir.vo")
                  .status,
              0);
    struct Name {
        const char* args;
        const char* message;
    };
    for (const Name& n : {
             Name{"fake.wav",
                  "Error - file fake.wav is a compressed file, not a WAV file: give it "
                  "a .vo name to restore it."},
             Name{"fake.vo",
                  "Error - file fake.vo is a WAV file, not a compressed file: give it a "
                  ".wav name to compress it."},
             Name{"dir.wav", "Error - dir.wav is a directory, not a WAV file."},
             Name{"dir.vo", "Error - dir.vo is a directory, not a compressed file."},
             Name{"-test dir.vo", "dir.vo: Error - dir.vo is a directory, not a compressed file."},
         }) {
        SCOPED_TRACE(n.args);
        // The folder now holds several files, so the listing is taken before each run and compared
        // afterwards. It compares names, not contents.
        const std::vector<std::string> before = test::listDir(dir.path());
        const Result r = test::shell(dir, std::string("vo ") + n.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(n.message), std::string::npos) << r.err;
        EXPECT_EQ(test::listDir(dir.path()), before);
    }
}

}  // namespace
}  // namespace vo
