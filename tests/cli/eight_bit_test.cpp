// 8-bit WAV files through the vo program: written as format version 4 (with a
// note unless -v4 is given), restored byte for byte by every road, damage
// and truncation refused. (libvo's reads of them: libvo_samples_test.cpp.)
#include <gtest/gtest.h>

#include <string>

#include "support/run_vo.h"
#include "support/test_files.h"

namespace vo {
namespace {

using Result = test::ShellResult;

// An 8-bit WAV of count samples: tones around 128 with full-scale spikes
// (0 and 255) and a silent stretch of more than a frame (every byte 128),
// then a LIST chunk after the samples.
std::string eightBitWav(int channels, size_t count) {
    const Frame tones = test::tones(count, channels, 7);
    std::string bytes(count, '\x80');
    for (size_t i = 0; i < count; ++i) {
        if (i >= 200000 && i < 300000) continue;
        int u = (tones[i] >> 8) + 128;
        if (i % 9973 == 0) u = i % 2 ? 0 : 255;
        bytes[i] = static_cast<char>(u);
    }
    test::WavShape shape;
    shape.channels = channels;
    shape.bitsPerSample = 8;
    shape.extraDataBytes = bytes;
    shape.chunksAfter = {test::chunk("LIST", "INFOINAM" + test::le32(4) + "abc")};
    return test::makeWav(shape, Frame());
}

const std::string kNote =
    " has 8-bit samples, which format version 3 cannot hold; it is written "
    "as format version 4.\n";

struct RoundTrip {
    int channels;
    size_t count;  // 1300000: two segments when seekable (17 frames)
    const char* options;
};

class EightBitRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(EightBitRoundTrip, VersionFourRestoresEveryByte) {
    const RoundTrip c = GetParam();
    test::TempDir dir;
    const std::string wav = eightBitWav(c.channels, c.count);
    test::writeFile(dir.file("a.wav"), wav);
    const Result enc = test::shell(dir, std::string("vo ") + c.options + " a.wav");
    ASSERT_EQ(enc.status, 0) << enc.err;
    EXPECT_EQ(enc.err, "");
    EXPECT_NE(enc.out.find("Note: a.wav" + kNote), std::string::npos) << enc.out;
    const std::string coded = test::readFile(dir.file("a.vo"));
    ASSERT_EQ(coded.compare(0, 4, "VO04"), 0);
    // Smaller than the samples: the cascade sees the 8-bit values, not
    // 16-bit ones with a zero low byte.
    if (c.count > 1000) {
        EXPECT_LT(coded.size(), c.count / 2);
    }

    const Result dec =
        test::shell(dir, std::string("vo ") + c.options + " a.vo back.wav && vo -test a.vo");
    ASSERT_EQ(dec.status, 0) << dec.err;
    EXPECT_EQ(test::readFile(dir.file("back.wav")), wav);
    EXPECT_NE(dec.out.find("a.vo: OK"), std::string::npos) << dec.out;

    // Through pipes both ways, and -verify.
    const Result piped = test::shell(
        dir, std::string("cat a.wav | vo -console ") + c.options +
                 " - > p.vo && vo -console - < p.vo > p.wav && vo -overwrite -verify a.wav");
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(test::readFile(dir.file("p.vo")), coded);
    EXPECT_EQ(test::readFile(dir.file("p.wav")), wav);
}

INSTANTIATE_TEST_SUITE_P(Layouts, EightBitRoundTrip,
                         testing::Values(RoundTrip{2, 1300000, ""},
                                         RoundTrip{2, 1300000, "-noseek"},
                                         RoundTrip{2, 1300000, "-threads=4"},
                                         RoundTrip{2, 1300000, "-noseek -threads=4"},
                                         RoundTrip{1, 1300001, ""},
                                         RoundTrip{1, 1300001, "-noseek -threads=4"},
                                         RoundTrip{1, 1, ""}, RoundTrip{2, 0, ""}));

// -v3 cannot be followed for 8-bit samples: the file is written as version 4
// (the same bytes as with no version asked for) and the note says that the
// version asked for was not used, and why.
TEST(EightBit, VersionThreeAskedForIsWrittenAsFourAndSaysSo) {
    test::TempDir dir;
    test::writeFile(dir.file("a.wav"), eightBitWav(1, 5000));
    const Result r = test::shell(dir, "vo a.wav && mv a.vo first.vo && vo -v3 a.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Note: a.wav has 8-bit samples, which format version 3 cannot hold; it "
                         "is written as format version 4, not the version 3 asked for.\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(test::readFile(dir.file("a.vo")), test::readFile(dir.file("first.vo")));
}

TEST(EightBit, VersionFourAskedForGivesNoNoteAndTheSameBytes) {
    test::TempDir dir;
    test::writeFile(dir.file("a.wav"), eightBitWav(2, 100000));
    const Result r = test::shell(dir, "vo a.wav && mv a.vo first.vo && vo -v4 a.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find(kNote), r.out.rfind(kNote)) << "one note, for the run without -v4";
    EXPECT_EQ(test::readFile(dir.file("a.vo")), test::readFile(dir.file("first.vo")));
    // -info counts 1-byte samples.
    const Result info = test::shell(dir, "vo -info a.vo");
    EXPECT_NE(info.out.find("bits per sample: 8\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("samples: 100000\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find(
                  "wav size: " + std::to_string(test::readFile(dir.file("a.wav")).size()) + "\n"),
              std::string::npos)
        << info.out;
}

// A damaged or truncated 8-bit file fails with the file named, and no WAV
// file is left behind.
TEST(EightBit, DamageAndTruncationAreErrors) {
    test::TempDir dir;
    test::writeFile(dir.file("a.wav"), eightBitWav(2, 1300000));
    ASSERT_EQ(test::shell(dir, "vo -noseek a.wav").status, 0);
    const std::string coded = test::readFile(dir.file("a.vo"));
    std::string damaged = coded;
    for (size_t i = coded.size() / 2; i < coded.size() / 2 + 64; ++i) damaged[i] ^= 0x5A;
    test::writeFile(dir.file("d.vo"), damaged);
    test::writeFile(dir.file("t.vo"), coded.substr(0, coded.size() / 3));
    for (const char* name : {"d", "t"}) {
        const Result r = test::shell(dir, std::string("vo ") + name + ".vo");
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_NE(r.err.find(std::string(name) + ".vo"), std::string::npos) << r.err;
        EXPECT_FALSE(test::fileExists(dir.file(std::string(name) + ".wav"))) << name;
        const Result t = test::shell(dir, std::string("vo -test ") + name + ".vo");
        EXPECT_NE(t.status, 0) << name;
    }
}

// Depths the codec does not code yet keep the fixed refusal, and nothing is
// written.
TEST(EightBit, OtherDepthsAreStillRefused) {
    test::TempDir dir;
    test::WavShape shape;
    shape.bitsPerSample = 32;
    shape.extraDataBytes = std::string(600, '\x01');
    test::writeFile(dir.file("w.wav"), test::makeWav(shape, Frame()));
    const Result r = test::shell(dir, "vo -v4 w.wav");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error - file w.wav has 32-bit samples; Vo currently only supports 16-bit "
                         "PCM WAV files!"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(test::fileExists(dir.file("w.vo")));
}

}  // namespace
}  // namespace vo
