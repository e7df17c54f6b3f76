// WAV files whose sizes do not describe their samples, as users have them:
// recordings cut short (the header claims more data than the file holds),
// files streamed by ffmpeg and sox (placeholder sizes) restored with
// -fix-sizes, and data chunks of odd length. Each is run through the vo
// program, by file and through pipes, and compared byte for byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/run_vo.h"
#include "support/test_files.h"

namespace vo {
namespace {

using test::chunk;
using test::le32;
using test::readFile;
using test::writeFile;
using ::testing::HasSubstr;
using Result = test::ShellResult;

bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

class SourceSizes : public ::testing::Test {
  protected:
    Result run(const std::string& line) { return test::shell(dir, line); }
    std::string file(const std::string& name) const { return readFile(dir.file(name)); }

    test::TempDir dir;
};

// 20 frames of stereo (two segments), a LIST chunk before the data and
// nothing after it, so that every cut falls into the data.
std::string longWav() {
    test::WavShape shape;
    shape.chunksBefore = {chunk("LIST", "INFOINAM" + le32(4) + "Take")};
    return test::makeWav(shape, test::tones(20 * 73728, 2, 21));
}

TEST_F(SourceSizes, ACutRecordingIsCompressedAsItIsAndRestoresToTheCutFile) {
    const std::string whole = longWav();
    const size_t data = whole.find("data") + 8;  // the first sample byte
    struct Cut {
        const char* where;
        size_t at;
    };
    const std::vector<Cut> cuts = {
        {"inside the header's LIST chunk", whole.find("LIST") + 12},
        {"inside the data chunk header", data - 3},
        {"just after the data chunk header", data},
        {"mid-frame on an odd byte", data + 2 * 1000 + 1},
        {"mid-frame", data + 2 * 5000},
        {"mid-segment", data + 2 * (7 * 73728 + 123)},
        {"in the second segment", data + 2 * (17 * 73728 + 11) + 1},
        {"one byte short", whole.size() - 1},
    };
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.where);
        const std::string cut = whole.substr(0, c.at);
        writeFile(dir.file("cut.wav"), cut);
        const std::string missing = std::to_string(whole.size() - c.at);
        // Inside the header the count is what the RIFF size claims beyond
        // the end; in the data, what the data size does (the same here).
        const bool inHeader = c.at < data;
        Result r = run("vo -quiet -overwrite cut.wav cut.vo");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_THAT(r.err,
                    HasSubstr(inHeader ? "Warning: cut.wav is cut short inside its header, before "
                                         "its first sample: " +
                                             missing +
                                             " bytes of what its RIFF size claims are missing; "
                                             "the header bytes there are stored, and restoring "
                                             "gives the cut file back.\n"
                                       : "Warning: cut.wav is cut short: " + missing +
                                             " bytes of its data chunk are missing; the " +
                                             std::to_string(c.at - data) +
                                             " bytes there are compressed, and restoring gives "
                                             "the cut file back.\n"));
        // Standard input is spooled, so its end is known as a file's is.
        r = run("cat cut.wav | vo -quiet -overwrite - pipe.vo");
        EXPECT_EQ(r.status, 0);
        EXPECT_THAT(r.err, HasSubstr("standard input is cut short" +
                                     std::string(inHeader ? " inside its header, before its "
                                                            "first sample: "
                                                          : ": ") +
                                     missing + " bytes"));
        EXPECT_EQ(file("pipe.vo"), file("cut.vo"));

        // The restore stops where the original stopped, by file and by pipe,
        // and on one thread as on many.
        ASSERT_EQ(run("vo -quiet -overwrite cut.vo back.wav").status, 0);
        EXPECT_EQ(file("back.wav"), cut);
        ASSERT_EQ(run("cat cut.vo | vo -console -threads=1 > piped.wav").status, 0);
        EXPECT_EQ(file("piped.wav"), cut);
        ASSERT_EQ(run("vo -quiet -salvage -overwrite cut.vo salvaged.wav").status, 0);
        EXPECT_EQ(file("salvaged.wav"), cut);

        const std::string note =
            inHeader
                ? " was made from a WAV file cut short inside its header: " + missing +
                      " bytes of what its RIFF size claims"
                : " was made from a WAV file cut short: " + missing + " bytes of its data chunk";
        r = run("vo -test cut.vo");
        EXPECT_EQ(r.status, 0);
        EXPECT_THAT(r.out, HasSubstr("cut.vo: OK\n"));
        EXPECT_THAT(r.err, HasSubstr("Warning: cut.vo" + note));
        r = run("vo -test - < cut.vo");
        EXPECT_EQ(r.status, 0);
        EXPECT_THAT(r.out, HasSubstr("standard input: OK\n"));
        EXPECT_THAT(r.err, HasSubstr("Warning: standard input" + note));
        r = run("vo -quiet -verify -overwrite cut.wav verified.vo");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_THAT(r.err, HasSubstr("cut.wav is cut short"));
        for (const char* name : {"cut.vo", "cut.wav"}) {
            r = run(std::string("vo -info ") + name);
            EXPECT_THAT(r.out, HasSubstr("cut source: yes\nmissing bytes: " + missing + "\n"));
        }
    }
}

TEST_F(SourceSizes, CutsThatCannotBeToldFromAWholeFileAreRefusedNamingTheFile) {
    // Inside the "fmt " chunk nothing says the samples are 16-bit PCM; cut
    // where a chunk ends, the header would read back as a whole one with an
    // empty data chunk; a chunk running past the end while the RIFF size
    // says the file is whole is a bad size, not a cut.
    const std::string whole = longWav();
    std::string badSize = whole;
    badSize.replace(badSize.find("LIST") + 4, 4, le32(0x7FFFFFF0));
    badSize.resize(badSize.find("LIST") + 40);
    badSize.replace(4, 4, le32(static_cast<uint32_t>(badSize.size() - 8)));
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    for (const Case& c :
         {Case{"inside the fmt chunk", whole.substr(0, 30),
               "Error: invalid .wav header for file - head.wav (the file ends before its "
               "\"data\" chunk)"},
          Case{"where the LIST chunk ends", whole.substr(0, whole.find("data")),
               "Error: invalid .wav header for file - head.wav (the file ends before its "
               "\"data\" chunk)"},
          Case{"a LIST size past the end", badSize,
               "Error: invalid .wav header for file - head.wav (chunk \"LIST\" runs past the end "
               "of the file)"}}) {
        SCOPED_TRACE(c.what);
        writeFile(dir.file("head.wav"), c.bytes);
        const Result r = run("vo -quiet head.wav");
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.err, HasSubstr(c.message));
        EXPECT_THAT(r.err, HasSubstr("head.wav"));
        EXPECT_FALSE(test::fileExists(dir.file("head.vo")));
    }
}

TEST_F(SourceSizes, OddLengthDataComesBackByteForByteOnEveryRoad) {
    test::WavShape shape;
    shape.extraDataBytes = "\x7E";
    shape.chunksAfter = {std::string(1, '\0'), chunk("LIST", "INFOICMT" + le32(2) + "ok")};
    const std::string wav = test::makeWav(shape, test::tones(3 * 73728 + 7, 2, 4));
    writeFile(dir.file("odd.wav"), wav);
    const Result r =
        run("vo -quiet odd.wav odd.vo && cat odd.wav | vo -quiet - pipe.vo && cmp odd.vo pipe.vo "
            "&& vo -quiet odd.vo back.wav && cat odd.vo | vo -console > piped.wav && "
            "vo -quiet -verify odd.wav verified.vo && vo -test odd.vo");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "Warning: wav file is stereo but has odd number of samples! (odd.wav)\n"
              "Warning: wav file is stereo but has odd number of samples! (standard input)\n"
              "Warning: wav file is stereo but has odd number of samples! (odd.wav)\n");
    EXPECT_EQ(file("back.wav"), wav);
    EXPECT_EQ(file("piped.wav"), wav);
}

// A data chunk whose size does not end on a whole sample when the file is
// whole is told from a cut by the stored trailer: a 16-bit file cut by its
// odd byte alone, and 8-bit files, whose samples are single bytes, cut
// anywhere in their data.
TEST_F(SourceSizes, ACutBeforeTheLastByteOfTheDataRestoresToTheCutFile) {
    test::WavShape odd;
    odd.extraDataBytes = "\x7E";
    const std::string oddWav = test::makeWav(odd, test::tones(2 * 1000, 2, 5));
    const auto eightBit = [](int channels, const std::string& samples) {
        const std::string fmt = std::string("\x01\x00", 2) + static_cast<char>(channels) + '\0' +
                                le32(8000) + le32(8000u * static_cast<uint32_t>(channels)) +
                                static_cast<char>(channels) + std::string("\x00\x08\x00", 3);
        return "RIFF" + le32(static_cast<uint32_t>(4 + 24 + 8 + samples.size())) + "WAVE" +
               chunk("fmt ", fmt) + "data" + le32(static_cast<uint32_t>(samples.size())) + samples;
    };
    std::string ramp;
    for (int i = 0; i < 999; ++i) ramp += static_cast<char>(128 + (i * 7) % 90);
    struct Case {
        const char* what;
        std::string whole;
        size_t cut;  // bytes taken off the end
    };
    const std::vector<Case> cases = {
        {"16-bit stereo cut by its odd byte", oddWav, 1},
        {"8-bit mono cut by one sample", eightBit(1, ramp), 1},
        {"8-bit stereo cut inside a sample frame", eightBit(2, ramp + "x"), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string cut = c.whole.substr(0, c.whole.size() - c.cut);
        writeFile(dir.file("cut.wav"), cut);
        const Result r =
            run("vo -quiet -overwrite cut.wav cut.vo && vo -test cut.vo && "
                "vo -quiet -overwrite cut.vo back.wav");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_THAT(r.err, HasSubstr("cut.wav is cut short: " + std::to_string(c.cut) + " bytes"));
        EXPECT_EQ(file("back.wav"), cut);
    }
}

// Python's wave module: frame count, rate, and the sample bytes, as hex.
std::string waveFacts(const test::TempDir& dir, const std::string& name) {
    const Result r =
        test::shell(dir,
                    "python3 -c \"import wave,sys; w=wave.open(sys.argv[1]); n=w.getnframes(); "
                    "print(n, w.getframerate(), w.readframes(n).hex())\" " +
                        name);
    return r.status == 0 ? r.out : "python3 failed: " + r.err;
}

TEST_F(SourceSizes, FixSizesGivesStreamedFilesSizesThatOtherToolsRead) {
    if (!have("ffmpeg") || !have("sox") || !have("soxi") || !have("python3"))
        GTEST_SKIP() << "ffmpeg, sox or python3 missing";
    test::WavShape shape;
    const std::string song = test::makeWav(shape, test::tones(2 * 44100 * 3, 2, 7));
    writeFile(dir.file("song.wav"), song);
    const std::string truth = waveFacts(dir, "song.wav");
    ASSERT_THAT(truth, HasSubstr("132300 44100 "));
    // sox writes its placeholder when it does not know the length ahead: a
    // raw stream from a pipe.
    for (const char* writer : {"ffmpeg -v error -i song.wav -f wav -",
                               "tail -c +45 song.wav | sox -V1 -t raw -r 44100 -c 2 -b 16 -e "
                               "signed-integer - -t wav -"}) {
        SCOPED_TRACE(writer);
        // Through cat: into a file the writer would go back to fix the sizes.
        Result r = run(std::string(writer) + " | cat > streamed.wav && " + writer +
                       " | vo -quiet -overwrite - s.vo && vo -info s.vo");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_THAT(r.out, HasSubstr("streamed wav: yes\nsizes: streamed sizes (restore with "
                                     "-fix-sizes for sizes that match the audio)\n"));
        // By default the stream's bytes come back as they were.
        ASSERT_EQ(run("vo -quiet -overwrite s.vo exact.wav && cmp exact.wav streamed.wav").status,
                  0);
        // With -fix-sizes, by file and through a pipe.
        ASSERT_EQ(run("vo -quiet -fix-sizes -overwrite s.vo fixed.wav").status, 0);
        ASSERT_EQ(run("cat s.vo | vo -fix-sizes -console > piped.wav").status, 0);
        EXPECT_EQ(file("piped.wav"), file("fixed.wav"));
        r = run("soxi -D fixed.wav");
        EXPECT_EQ(r.out, "3.000000\n") << r.err;
        EXPECT_EQ(waveFacts(dir, "fixed.wav"), truth);
        // Only the two size fields changed.
        const std::string exact = file("exact.wav");
        std::string fixed = file("fixed.wav");
        ASSERT_EQ(fixed.size(), exact.size());
        const size_t dataField = exact.rfind("data", exact.size() - 2 * 132300 * 2) + 4;
        EXPECT_EQ(fixed.substr(4, 4), le32(static_cast<uint32_t>(exact.size() - 8)));
        EXPECT_EQ(fixed.substr(dataField, 4), le32(2 * 264600));
        fixed.replace(4, 4, exact.substr(4, 4)).replace(dataField, 4, exact.substr(dataField, 4));
        EXPECT_EQ(fixed, exact);
    }
    // A file whose sizes were right is restored as it is, with or without
    // the option.
    ASSERT_EQ(run("vo -quiet song.wav && vo -quiet -fix-sizes song.vo again.wav").status, 0);
    EXPECT_EQ(file("again.wav"), song);
}

TEST_F(SourceSizes, FixSizesMendsACutFileAndIsRefusedWhereItCannotApply) {
    const std::string whole = longWav();
    const size_t cutAt = whole.find("data") + 8 + 4 * 3001 + 1;  // 3001 stereo frames
    writeFile(dir.file("cut.wav"), whole.substr(0, cutAt));
    Result r = run("vo -quiet cut.wav && vo -quiet -fix-sizes cut.vo fixed.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string fixed = file("fixed.wav");
    ASSERT_EQ(fixed.size(), cutAt);
    // The RIFF form and the data chunk hold the whole samples; the odd byte
    // follows outside them.
    EXPECT_EQ(fixed.substr(4, 4), le32(static_cast<uint32_t>(cutAt - 1 - 8)));
    EXPECT_EQ(fixed.substr(whole.find("data") + 4, 4), le32(4 * 3001));
    if (have("python3")) {
        EXPECT_THAT(waveFacts(dir, "fixed.wav"), HasSubstr("3001 44100 "));
    }

    // Compressing has no sizes to fix; -delete would lose the stored ones.
    r = run("vo -fix-sizes cut.wav other.vo");
    EXPECT_EQ(r.status, 255);
    EXPECT_THAT(r.err, HasSubstr("Error - invalid command-line arguments"));
    r = run("vo -fix-sizes -delete cut.vo other.wav");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err,
              "Error - -delete cannot be used with -fix-sizes: the output would not be the "
              "input's WAV file byte for byte.\n");
    EXPECT_TRUE(test::fileExists(dir.file("cut.vo")));
    EXPECT_FALSE(test::fileExists(dir.file("other.wav")));
}

// A compressed file cut short inside its trailer (the bytes after the
// samples) is damaged: -test says how many bytes are missing, and restoring
// fails with no output and the existing file as it was, by file and through
// a pipe, while -salvage writes what there is. The stored RIFF size tells
// the cut; what it cannot tell (a source that was cut already) stays sound
// with its note, and a cut into the coded data is "cut short" on both roads.
TEST_F(SourceSizes, ACompressedFileCutInsideItsTrailerIsDamaged) {
    const std::string list = chunk("LIST", "INFOINAM" + le32(30) + std::string(30, 't'));
    test::WavShape plain;
    plain.chunksAfter = {list};
    test::WavShape odd;
    odd.extraDataBytes = "\x7E";
    odd.chunksAfter = {std::string(1, '\0'), list};
    test::WavShape oddOnly;
    oddOnly.extraDataBytes = "\x7E";
    const std::string wav = test::makeWav(plain, test::tones(3000, 2, 5));
    const std::string oddWav = test::makeWav(odd, test::tones(3001, 2, 6));
    const std::string oddOnlyWav = test::makeWav(oddOnly, test::tones(3001, 1, 7));
    const std::string tag = "TAG" + std::string(125, 'x');
    // A WAV file whose own trailer ends with an ID3v1 tag that its RIFF size
    // counts, and one with a trailer longer than a tag.
    test::WavShape tagged;
    tagged.chunksAfter = {list, tag};
    const std::string taggedWav = test::makeWav(tagged, test::tones(3000, 2, 8));
    test::WavShape longTrailer;
    longTrailer.chunksAfter = {chunk("LIST", "INFOICMT" + le32(300) + std::string(300, 'c'))};
    const std::string longWav = test::makeWav(longTrailer, test::tones(3000, 2, 9));
    const std::string cutRecording = wav.substr(0, wav.find("data") + 8 + 4 * 1000);
    const std::string cutAfterSamples = wav.substr(0, wav.size() - 10);
    const size_t trailer = list.size();

    struct Case {
        const char* what;
        std::string wav;    // compressed with vo
        size_t cut;         // bytes then cut off the end of the .vo
        bool tagged;        // an ID3v1 tag then appended
        std::string error;  // -test's error without "Error - file NAME is damaged: ", or ""
        std::string note;   // -test's warning after "NAME was made from a WAV file cut short"
    };
    const std::string cutShort = "it is cut short (";
    const std::string salvage = " bytes missing); use -salvage to save the rest.";
    const std::vector<Case> cases = {
        {"whole", wav, 0, false, "", ""},
        {"one byte off the LIST chunk", wav, 1, false, cutShort + "1" + salvage, ""},
        {"inside the LIST chunk", wav, 20, false, cutShort + "20" + salvage, ""},
        {"at the trailer offset", wav, trailer, false, cutShort + std::to_string(trailer) + salvage,
         ""},
        {"odd data byte, whole", oddWav, 0, false, "", ""},
        {"odd data byte, cut in the LIST chunk", oddWav, 5, false, cutShort + "5" + salvage, ""},
        {"odd data byte alone, whole", oddOnlyWav, 0, false, "", ""},
        // Nothing after the samples tells this file from one made from a
        // source cut by its odd byte, which must restore: it is taken so.
        {"odd data byte alone, cut off", oddOnlyWav, 1, false, "",
         ": 1 bytes of its data chunk are missing"},
        {"ID3v1 tag at the end", wav, 0, true, "", ""},
        {"a WAV whose trailer ends with an ID3v1 tag", taggedWav, 0, false, "", ""},
        // An appended tag is part of the trailer that restoring writes, so
        // nothing tells a cut by less than its size, once a tag is put on,
        // from the WAV above, which must restore: it is taken so.
        {"ID3v1 tag put on a file cut in its trailer", wav, 10, true, "", ""},
        {"ID3v1 tag put on a file cut by more than the tag", longWav, 200, true,
         cutShort + "72" + salvage, ""},
        {"a cut recording", cutRecording, 0, false, "",
         ": " + std::to_string(wav.size() - cutRecording.size() - trailer) +
             " bytes of its data chunk are missing"},
        {"a cut recording cut again", cutRecording, 1, false,
         "it is cut short (at least 1 bytes missing).", ""},
        {"a WAV cut after its samples", cutAfterSamples, 0, false, "",
         " after its samples: 10 bytes of what its RIFF size claims are missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir.file("source.wav"), c.wav);
        ASSERT_EQ(run("vo -quiet -overwrite source.wav whole.vo").status, 0);
        std::string vo = file("whole.vo");
        vo = vo.substr(0, vo.size() - c.cut) + (c.tagged ? tag : "");
        writeFile(dir.file("f.vo"), vo);
        const std::string restored = c.wav.substr(0, c.wav.size() - c.cut) + (c.tagged ? tag : "");
        for (const std::string name : {"f.vo", "standard input"}) {
            SCOPED_TRACE(name);
            const std::string in = name == "f.vo" ? " f.vo" : " - < f.vo";
            Result r = run("vo -test" + in);
            if (c.error.empty()) {
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_THAT(r.out, HasSubstr(name + ": OK\n"));
                if (!c.note.empty()) {
                    EXPECT_THAT(r.err, HasSubstr("Warning: " + name +
                                                 " was made from a WAV file cut short" + c.note +
                                                 ", and restoring gives the cut file back.\n"));
                }
            } else {
                EXPECT_EQ(r.status, 1);
                EXPECT_THAT(r.err, HasSubstr("Error - file " + name + " is damaged: " + c.error));
            }
            writeFile(dir.file("out.wav"), "before");
            r = run("vo -quiet -overwrite" + in + " out.wav");
            if (c.error.empty()) {
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_TRUE(file("out.wav") == restored);
                continue;
            }
            EXPECT_EQ(r.status, 1);
            EXPECT_THAT(r.err, HasSubstr("Error - file " + name + " is damaged: " + c.error));
            EXPECT_EQ(file("out.wav"), "before");
            EXPECT_THAT(
                test::listDir(dir.path()),
                ::testing::UnorderedElementsAre("source.wav", "whole.vo", "f.vo", "out.wav"));
            if (c.error.compare(0, cutShort.size() + 3, cutShort + "at ") == 0) continue;
            r = run("vo -quiet -salvage -overwrite" + in + " salvaged.wav");
            EXPECT_EQ(r.status, 1);
            EXPECT_THAT(r.err, HasSubstr("Warning: " + name + " is cut short ("));
            EXPECT_TRUE(file("salvaged.wav") == restored);
            std::remove(dir.file("salvaged.wav").c_str());
        }
    }
    // A WAV cut after its samples with an odd data size could not be told
    // from a whole one whose compressed file was cut later: it is refused.
    writeFile(dir.file("odd.wav"), oddWav.substr(0, oddWav.size() - 10));
    const Result r = run("vo -quiet odd.wav");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("Error - file odd.wav is cut short after its samples (10 bytes "
                                 "of what its RIFF size claims are missing) and has an odd data "
                                 "size: vo cannot store it so that restoring gives the cut file "
                                 "back.\n"));
    EXPECT_FALSE(test::fileExists(dir.file("odd.vo")));
}

}  // namespace
}  // namespace vo
