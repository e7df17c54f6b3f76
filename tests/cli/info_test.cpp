// vo -info: the fields of compressed files of every kind and of WAV files,
// as "key: value" lines and as JSON that a JSON reader accepts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_vo.h"
#include "support/test_files.h"
#include "support/version2_writer.h"

namespace vo {
namespace {

using test::chunk;
using test::le32;

// Runs vo -info on small files built afresh for each test and compares what it prints with values
// known from how the files were made. SetUp writes WAV files, compresses them with vo itself, then
// derives a version 2 file and a tagged one. The tests read text output through info() and JSON
// through json(), which pipes it into Python so that a real parser judges it. Tests that need a
// failing exit status, or special files, call the shell helper directly.
class Info : public ::testing::Test {
  protected:
    void SetUp() override {
        test::WavShape mono;
        mono.channels = 1;
        mono.sampleRate = 22050;
        test::writeFile(dir.file("mono.wav"), test::makeWav(mono, test::tones(22050 * 2, 1, 3)));
        test::WavShape listed;
        // The explicit length 6 keeps the terminating zero of "Title", which a plain literal would
        // drop. The chunk size is then 4 + (8 + 6) + (8 + 4) = 30, the figure the tests expect for
        // LIST.
        listed.chunksBefore = {chunk(
            "LIST", "INFOINAM" + le32(6) + std::string("Title\0", 6) + "IART" + le32(4) + "Band")};
        listed.chunksAfter = {chunk("LIST", "INFOICMT" + le32(4) + "note")};
        // The first argument counts samples over both channels: 2646000 / 2 / 44100 gives the
        // 30.000 seconds expected below.
        const Frame stereo = test::tones(2 * 44100 * 30, 2, 4);  // 36 frames, 3 segments
        test::writeFile(dir.file("list.wav"), test::makeWav(listed, stereo));
        // The && chain gives status 0 only if all three runs succeed. A failure here ends SetUp
        // and keeps the test body from running. The last run names its output so that list.vo
        // stays as the seekable version.
        ASSERT_EQ(test::shell(dir,
                              "vo -quiet mono.wav && vo -quiet list.wav && vo -quiet -noseek "
                              "list.wav noseek.vo")
                      .status,
                  0);
        // With no samples, the first 36 bytes are the 12 byte RIFF header and the 24 byte fmt
        // chunk, so the cut falls just before the data chunk.
        const std::string wav = test::makeWav(mono, {});
        test::writeVersion2(dir.file("v2.vo"), wav.substr(0, 36), test::tones(1000, 1, 5), true);
        test::Id3v2Shape tag;
        tag.frames = {{"TIT2", "Tagged"}, {"TPE1", "Someone"}};
        // The tag goes in front of the finished mono.vo, so this step must follow the compression
        // above. Its bytes count towards the expected compressed size.
        test::writeFile(dir.file("tagged.vo"),
                        test::id3v2Tag(tag) + test::readFile(dir.file("mono.vo")));
    }
    std::string info(const std::string& args) {
        // Any error output or nonzero status fails the test, so this helper suits only files that
        // vo accepts.
        const test::ShellResult r = test::shell(dir, "vo -info " + args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        return r.out;
    }
    // A JSON value read back by Python's json module: path is Python.
    std::string json(const std::string& name, const std::string& path) {
        // The path sits inside single quotes for the shell, so it must use double quotes for its
        // keys. The status is that of Python, the last command in the pipe; output that is not one
        // valid JSON document makes it fail.
        const test::ShellResult r = test::shell(
            dir, "vo -info -json " + name +
                     " | /usr/bin/python3 -c 'import json,sys; d=json.load(sys.stdin); print(" +
                     path + ")'");
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
    test::TempDir dir;
};

bool has(const std::string& text, const std::string& line) {
    // The added newline pins the end of the line, so "segments: 1" is not satisfied by "segments:
    // 12".
    return text.find(line + "\n") != std::string::npos;
}

TEST_F(Info, TextFieldsOfEveryKindOfFile) {
    // The compressed size depends on the encoder, so it is measured here, while the WAV size is
    // fixed: 44100 samples of 2 bytes plus 44 header bytes is 88244.
    const size_t monoSize = test::readFile(dir.file("mono.vo")).size();
    struct Case {
        const char* name;
        std::vector<std::string> lines;
    };
    for (const Case& c : {
             Case{"mono.vo",
                  {"file: mono.vo", "format: vo", "version: 3", "channels: 1", "sample rate: 22050",
                   "bits per sample: 16", "samples: 44100", "duration: 2.000", "seekable: yes",
                   "segments: 1", "compressed size: " + std::to_string(monoSize), "wav size: 88244",
                   "streamed wav: no", "header chunk: fmt  16", "tag: none"}},
             Case{"list.vo",
                  {"channels: 2", "samples: 2646000", "duration: 30.000", "seekable: yes",
                   "segments: 3", "header chunk: fmt  16", "header chunk: LIST 30",
                   "trailer chunk: LIST 16", "info INAM: Title", "info IART: Band",
                   "info ICMT: note"}},
             Case{"noseek.vo", {"seekable: no", "segments: 1", "samples: 2646000"}},
             Case{"v2.vo", {"version: 2", "samples: 1000", "seekable: yes", "trailer size: 0"}},
             Case{"tagged.vo",
                  {"samples: 44100", "tag: ID3v2.3", "tag title: Tagged", "tag artist: Someone",
                   "compressed size: " +
                       std::to_string(test::readFile(dir.file("tagged.vo")).size())}},
             Case{"list.wav",
                  {"format: wav", "channels: 2", "samples: 2646000", "storable: yes",
                   "header chunk: LIST 30", "trailer chunk: LIST 16", "info INAM: Title"}},
         }) {
        SCOPED_TRACE(c.name);
        const std::string out = info(c.name);
        for (const std::string& line : c.lines) EXPECT_TRUE(has(out, line)) << line << "\n" << out;
        // Scripts read it: no banner.
        EXPECT_EQ(out.rfind("file: ", 0), 0u);
    }
    // The ratio is the compressed size against the WAV size.
    const std::string out = info("list.vo");
    EXPECT_NE(out.find("ratio: "), std::string::npos);
}

TEST_F(Info, JsonHoldsTheSameFields) {
    if (std::system("test -x /usr/bin/python3") != 0) GTEST_SKIP() << "no /usr/bin/python3";
    // Python prints a JSON true as True, so this also shows that seekable is a boolean and not the
    // text "yes".
    EXPECT_EQ(
        json("mono.vo", "d[\"channels\"], d[\"sample_rate\"], d[\"seekable\"], d[\"version\"]"),
        "1 22050 True 3\n");
    // The info entries come in file order, those of the header chunks before the one from the
    // trailer. The id 'fmt ' keeps its trailing space.
    EXPECT_EQ(
        json("list.vo", "d[\"segments\"], [c[\"id\"] for c in d[\"header_chunks\"]], d[\"info\"]"),
        "3 ['fmt ', 'LIST'] {'INAM': 'Title', 'IART': 'Band', 'ICMT': 'note'}\n");
    EXPECT_EQ(json("tagged.vo", "d[\"tag\"][\"kind\"], d[\"tag\"][\"title\"]"), "ID3v2.3 Tagged\n");
    // A file without a tag gives null, which Python prints as None.
    EXPECT_EQ(json("noseek.vo", "d[\"seekable\"], d[\"tag\"]"), "False None\n");
    EXPECT_EQ(json("v2.vo", "d[\"version\"], d[\"samples\"]"), "2 1000\n");
    // Unlike seekable, storable is a string in JSON.
    EXPECT_EQ(json("mono.wav", "d[\"format\"], d[\"storable\"]"), "wav yes\n");
    // One object per file.
    const test::ShellResult r = test::shell(dir, "vo -info -json mono.vo list.vo | wc -l");
    EXPECT_EQ(r.out, "2\n");
}

// Tag and chunk texts are the file's: terminal controls in them must reach
// the console as text, and JSON readers must get them back exactly.
TEST_F(Info, ControlCharactersFromTheFileAreEscaped) {
    // The sequences would set a terminal's title, clear its screen and move the cursor to the top
    // left, where the text after them could pass for a line of vo's own output.
    const std::string hostile = "\x1b]0;pwned\x07\x1b[2J\x1b[1;1H crc: 0xDEADBEEF\x7f";
    test::WavShape shape;
    // The text is 37 bytes long, so the zero after it is the pad byte to an even length and is not
    // counted in the size.
    shape.chunksBefore = {
        chunk("LIST", "INFOINAM" + le32(static_cast<uint32_t>(hostile.size())) + hostile + '\0')};
    test::writeFile(dir.file("hostile.wav"), test::makeWav(shape, test::tones(1000, 1, 2)));
    ASSERT_EQ(test::shell(dir, "vo -quiet hostile.wav").status, 0);
    test::Id3v2Shape tag;
    // The newline matters as well: printed raw, it would let a tag start an output line of its
    // own.
    tag.frames = {{"TIT2", "Song\x1b[31m\nred"}};
    test::writeFile(dir.file("hostile_tag.vo"),
                    test::id3v2Tag(tag) + test::readFile(dir.file("hostile.vo")));
    const std::string escaped = "\\x1b]0;pwned\\x07\\x1b[2J\\x1b[1;1H crc: 0xDEADBEEF\\x7f";
    for (const char* name : {"hostile.wav", "hostile.vo", "hostile_tag.vo"}) {
        SCOPED_TRACE(name);
        for (const char* json : {"", "-json "}) {
            const std::string out = info(json + std::string(name));
            // Newline is allowed because it separates the output lines. The cast keeps bytes from
            // 0x80 up from counting as negative where char is signed, and 0x7f needs its own test
            // because it lies above the control range.
            for (char c : out)
                EXPECT_TRUE(c == '\n' || (static_cast<uint8_t>(c) >= 0x20 && c != 0x7f))
                    << "byte " << int{static_cast<uint8_t>(c)} << " in\n"
                    << out;
            if (*json) {
                EXPECT_NE(out.find("\\u001b]0;pwned\\u0007"), std::string::npos) << out;
            } else {
                EXPECT_TRUE(has(out, "info INAM: " + escaped)) << out;
            }
        }
    }
    EXPECT_TRUE(has(info("hostile_tag.vo"), "tag title: Song\\x1b[31m\\x0ared"));
    // The skip comes only now so that the checks above also run on machines without Python.
    if (std::system("test -x /usr/bin/python3") != 0) GTEST_SKIP() << "no /usr/bin/python3";
    // ascii() escapes the decoded strings again, so the comparison sees exactly which characters
    // came back, the newline included.
    EXPECT_EQ(
        json("hostile_tag.vo", "ascii(d[\"info\"][\"INAM\"]), ascii(d[\"tag\"][\"title\"])"),
        "'\\x1b]0;pwned\\x07\\x1b[2J\\x1b[1;1H crc: 0xDEADBEEF\\x7f' 'Song\\x1b[31m\\nred'\n");
}

// An odd count of data bytes leaves one byte before the chunks that follow
// the samples, and a pad byte after it when the writer put one there.
TEST_F(Info, TrailerChunksAfterAnOddDataByte) {
    for (const bool pad : {true, false}) {
        SCOPED_TRACE(pad ? "with pad byte" : "without");
        test::WavShape shape;
        shape.chunksAfter = {std::string(pad ? "\x11\0" : "\x11") + chunk("note", "abcd") +
                             chunk("LIST", "INFOICMT" + le32(2) + "ok")};
        std::string wav = test::makeWav(shape, test::tones(2000, 2, 6));
        // One more data byte: the first byte after the samples.
        const size_t field = wav.find("data") + 4;
        // The 2000 samples take 4000 bytes. Claiming 4001 turns the 0x11 byte that follows them
        // into the last data byte, half a sample, and makes the count odd.
        wav.replace(field, 4, le32(4001));
        test::writeFile(dir.file("odd.wav"), wav);
        // The second pass finds odd.vo left by the first, hence -overwrite.
        ASSERT_EQ(test::shell(dir, "vo -quiet -overwrite odd.wav").status, 0);
        for (const char* name : {"odd.wav", "odd.vo"}) {
            const std::string out = info(name);
            EXPECT_TRUE(has(out, "trailer chunk: note 4")) << name << "\n" << out;
            EXPECT_TRUE(has(out, "info ICMT: ok")) << name << "\n" << out;
        }
    }
}

TEST_F(Info, BadFilesAreErrorsAndTheOthersStillShow) {
    test::writeFile(dir.file("junk.vo"), "not a compressed file");
    // The junk file comes first, so mono.vo is shown only if vo carries on after an error; the
    // exit status must still report the failure.
    const test::ShellResult r = test::shell(dir, "vo -info junk.vo mono.vo missing.wav");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error - file junk.vo does not appear to be in .vo format!"),
              std::string::npos);
    EXPECT_NE(r.err.find("Error: cannot open wav file - missing.wav"), std::string::npos);
    EXPECT_TRUE(has(r.out, "file: mono.vo"));
}

}  // namespace
}  // namespace vo
