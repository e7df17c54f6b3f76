// WAV files of 17 to 24 valid bits (and 16 or fewer in 3- or 4-byte
// containers) through the vo program: written as format version 4 with a
// note, restored byte for byte on every road, damage found and salvaged.
#include <gtest/gtest.h>

#include <string>

#include "support/run_vo.h"
#include "support/test_files.h"

namespace vo {
namespace {

using Result = test::ShellResult;

struct WideShape {
    int channels = 2;
    int containerBytes = 3;
    int validBits = 24;
    uint32_t mask = 0;  // written with the extensible header when not 0
    bool extensible = false;
    size_t count = 0;  // samples, all channels counted
    bool silent = false;
    std::string extraDataBytes;  // after the whole samples (a part sample)
};

std::string le(uint32_t v, int bytes) {
    std::string out;
    for (int b = 0; b < bytes; ++b) out.push_back(static_cast<char>(v >> (8 * b)));
    return out;
}

// Tones at the top of the valid bits with noise in the low ones, full-scale
// values (-2^(B-1) and 2^(B-1) - 1) now and then, and more than a frame of
// silence; each in its container with the padding bits zero.
std::string wideWav(const WideShape& s) {
    const int b = s.validBits;
    const Frame tones = test::tones(s.count, s.channels, 5);
    const Frame low = test::noise(s.count, 17);
    std::string data;
    for (size_t i = 0; i < s.count; ++i) {
        int64_t v = 0;
        if (!s.silent && !(i >= 200000 && i < 300000)) {
            v = b >= 16
                    ? int64_t{tones[i]} * (int64_t{1} << (b - 16)) + ((low[i] & 0x7FFF) >> (31 - b))
                    : tones[i] >> (16 - b);
            if (i % 7919 == 0) v = i % 2 ? -(int64_t{1} << (b - 1)) : (int64_t{1} << (b - 1)) - 1;
        }
        const int padding = 8 * s.containerBytes - b;
        data += le(static_cast<uint32_t>(v) << padding, s.containerBytes);
    }
    data += s.extraDataBytes;
    const int blockAlign = s.channels * s.containerBytes;
    std::string fmt = le(s.extensible ? 0xFFFE : 1, 2) + le(static_cast<uint32_t>(s.channels), 2) +
                      le(48000, 4) + le(static_cast<uint32_t>(48000 * blockAlign), 4) +
                      le(static_cast<uint32_t>(blockAlign), 2) +
                      le(static_cast<uint32_t>(8 * s.containerBytes), 2);
    if (s.extensible)
        fmt += le(22, 2) + le(static_cast<uint32_t>(b), 2) + le(s.mask, 4) +
               std::string("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16);
    const std::string body = "WAVE" + test::chunk("fmt ", fmt) + "data" +
                             le(static_cast<uint32_t>(data.size()), 4) + data +
                             (data.size() % 2 ? std::string(1, '\0') : std::string()) +
                             test::chunk("LIST", "INFOINAM" + le(4, 4) + "abc");
    return "RIFF" + le(static_cast<uint32_t>(body.size()), 4) + body;
}

WideShape shape(int channels, int container, int bits, size_t count, bool extensible = false,
                uint32_t mask = 0) {
    WideShape s;
    s.channels = channels;
    s.containerBytes = container;
    s.validBits = bits;
    s.count = count;
    s.extensible = extensible;
    s.mask = mask;
    return s;
}

struct RoundTrip {
    const char* name;
    WideShape shape;
    const char* options;
    const char* note;  // what follows "Note: a.wav" on the first line
};

class WideRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(WideRoundTrip, VersionFourRestoresEveryByte) {
    const RoundTrip c = GetParam();
    test::TempDir dir;
    const std::string wav = wideWav(c.shape);
    test::writeFile(dir.file("a.wav"), wav);
    const Result enc = test::shell(dir, std::string("vo ") + c.options + " a.wav");
    ASSERT_EQ(enc.status, 0) << enc.err;
    EXPECT_EQ(enc.err, "");
    EXPECT_NE(enc.out.find(std::string("Note: a.wav") + c.note), std::string::npos) << enc.out;
    const std::string coded = test::readFile(dir.file("a.vo"));
    ASSERT_EQ(coded.compare(0, 4, "VO04"), 0);
    // Smaller than the samples: the cascade sees the valid bits alone.
    if (c.shape.count > 100000) {
        EXPECT_LT(coded.size(), wav.size() * static_cast<size_t>(c.shape.validBits) /
                                    (8 * static_cast<size_t>(c.shape.containerBytes)));
    }

    const Result dec =
        test::shell(dir, std::string("vo ") + c.options + " a.vo back.wav && vo -test a.vo");
    ASSERT_EQ(dec.status, 0) << dec.err;
    EXPECT_TRUE(test::readFile(dir.file("back.wav")) == wav);
    EXPECT_NE(dec.out.find("a.vo: OK"), std::string::npos) << dec.out;

    // Through pipes both ways, and -verify.
    const Result piped = test::shell(
        dir, std::string("cat a.wav | vo -console ") + c.options +
                 " - > p.vo && vo -console - < p.vo > p.wav && vo -overwrite -verify a.wav");
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(test::readFile(dir.file("p.vo")) == coded);
    EXPECT_TRUE(test::readFile(dir.file("p.wav")) == wav);

    const Result info = test::shell(dir, "vo -info a.vo");
    EXPECT_NE(
        info.out.find("bits per sample: " + std::to_string(8 * c.shape.containerBytes) + "\n"),
        std::string::npos)
        << info.out;
    if (c.shape.extensible) {
        EXPECT_NE(info.out.find("valid bits: " + std::to_string(c.shape.validBits) + "\n"),
                  std::string::npos)
            << info.out;
    }
}

const char* const note24 =
    " has 24-bit samples, which format version 3 cannot hold; it is written as format version "
    "4.\n";

WideShape partSample() {
    WideShape s = shape(2, 3, 24, 300002);
    s.extraDataBytes = "\x01\x02";  // a data size that is no multiple of 3
    return s;
}

WideShape silence() {
    WideShape s = shape(2, 3, 24, 400000);
    s.silent = true;
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, WideRoundTrip,
    testing::Values(
        RoundTrip{"stereo", shape(2, 3, 24, 1300000), "", note24},
        RoundTrip{"stereo_noseek", shape(2, 3, 24, 1300000), "-noseek", note24},
        RoundTrip{"stereo_threads", shape(2, 3, 24, 1300000), "-threads=4", note24},
        RoundTrip{"stereo_noseek_threads", shape(2, 3, 24, 1300000), "-noseek -threads=4", note24},
        RoundTrip{"mono_odd", shape(1, 3, 24, 1300001), "-threads=3", note24},
        RoundTrip{"surround", shape(6, 3, 24, 6 * 120001, true, 0x3F), "-threads=4", note24},
        RoundTrip{"bits20_in_24", shape(2, 3, 20, 400000, true, 3), "",
                  " has 20-bit samples in 24-bit containers, which format version 3 cannot "
                  "hold; it is written as format version 4.\n"},
        RoundTrip{"bits24_in_32", shape(2, 4, 24, 400000, true, 3), "",
                  " has 24-bit samples in 32-bit containers, which format version 3 cannot "
                  "hold; it is written as format version 4.\n"},
        RoundTrip{"bits17_mono", shape(1, 3, 17, 400000, true, 4), "-threads=1",
                  " has 17-bit samples in 24-bit containers, which format version 3 cannot "
                  "hold; it is written as format version 4.\n"},
        RoundTrip{"bits16_in_24", shape(2, 3, 16, 400000, true, 3), "",
                  " has 16-bit samples in 24-bit containers, which format version 3 cannot "
                  "hold; it is written as format version 4.\n"},
        RoundTrip{"silence", silence(), "", note24},
        RoundTrip{"part_sample", partSample(), "", note24},
        RoundTrip{"one_sample", shape(1, 3, 24, 1), "", note24},
        RoundTrip{"no_samples", shape(2, 3, 24, 0), "", note24}),
    [](const testing::TestParamInfo<RoundTrip>& p) { return std::string(p.param.name); });

TEST(WideSamples, VersionFourAskedForGivesNoNoteAndTheSameBytes) {
    test::TempDir dir;
    test::writeFile(dir.file("a.wav"), wideWav(shape(2, 3, 24, 100000)));
    const Result r = test::shell(dir, "vo a.wav && mv a.vo first.vo && vo -v4 a.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find(note24), r.out.rfind(note24)) << "one note, for the run without -v4";
    EXPECT_TRUE(test::readFile(dir.file("a.vo")) == test::readFile(dir.file("first.vo")));
    // Version 3 asked for: version 4 all the same, with the note.
    const Result v3 = test::shell(dir, "vo -v3 -overwrite a.wav");
    ASSERT_EQ(v3.status, 0) << v3.err;
    EXPECT_NE(v3.out.find(" has 24-bit samples, which format version 3 cannot hold; it is "
                          "written as format version 4, not the version 3 asked for.\n"),
              std::string::npos)
        << v3.out;
    EXPECT_TRUE(test::readFile(dir.file("a.vo")) == test::readFile(dir.file("first.vo")));
}

// A WAV file cut short inside its 24-bit samples restores to the cut file.
TEST(WideSamples, ACutFileRestoresAsCut) {
    test::TempDir dir;
    const std::string wav = wideWav(shape(2, 3, 24, 300000));
    const std::string cut = wav.substr(0, 44 + 3 * 200001);
    test::writeFile(dir.file("c.wav"), cut);
    const Result r = test::shell(dir, "vo c.wav && vo c.vo back.wav && vo -test c.vo");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(test::readFile(dir.file("back.wav")) == cut);
}

// Damage in a segment fails with the file named and leaves no WAV file;
// -salvage gives the other segment back and silence of the damaged one's
// length.
TEST(WideSamples, DamageIsFoundAndSalvaged) {
    test::TempDir dir;
    const std::string wav = wideWav(shape(2, 3, 24, 1300000));
    test::writeFile(dir.file("a.wav"), wav);
    ASSERT_EQ(test::shell(dir, "vo a.wav").status, 0);
    std::string damaged = test::readFile(dir.file("a.vo"));
    const size_t at = damaged.size() - damaged.size() / 10;
    for (size_t i = at; i < at + 64; ++i) damaged[i] ^= 0x5A;
    test::writeFile(dir.file("d.vo"), damaged);
    const Result r = test::shell(dir, "vo d.vo");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("d.vo"), std::string::npos) << r.err;
    EXPECT_FALSE(test::fileExists(dir.file("d.wav")));
    EXPECT_NE(test::shell(dir, "vo -test d.vo").status, 0);

    const Result s = test::shell(dir, "vo -salvage d.vo s.wav");
    EXPECT_NE(s.err.find("d.vo"), std::string::npos) << s.err;
    const std::string salvaged = test::readFile(dir.file("s.wav"));
    ASSERT_EQ(salvaged.size(), wav.size());
    // The first segment (16 frames of 73728 samples) is whole.
    const size_t firstSegment = 44 + 3 * 16 * 73728;
    EXPECT_TRUE(salvaged.compare(0, firstSegment, wav, 0, firstSegment) == 0);
}

}  // namespace
}  // namespace vo
