// The WAV header bytes of a compressed file are stored as they are and the
// CRC covers only the samples, so a file whose stored format is not what the
// encoder accepts is damaged: every reader refuses it, the same way, and
// -salvage too (silence cannot stand in for a header).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/compressed_file.h"
#include "support/run_vo.h"
#include "support/test_files.h"
#include "vo/vo.h"

namespace vo {
namespace {

using test::le16;
using test::le32;

TEST(StoredHeader, EditsTheEncoderWouldNotStoreAreDamage) {
    test::TempDir dir;
    test::writeFile(dir.file("in.wav"),
                    test::makeWav(test::WavShape(), test::tones(2 * 44100, 2, 3)));
    ASSERT_EQ(test::shell(dir, "vo -quiet in.wav good.vo").status, 0);
    const std::string good = test::readFile(dir.file("good.vo"));
    // The "fmt " chunk starts at 16: its size at 20, the body at 24.
    struct Edit {
        const char* title;
        size_t at;
        std::string bytes;
        const char* reason;
    };
    for (const Edit& e : {
             Edit{"format tag float", 24, le16(3), "has floating-point samples"},
             Edit{"format tag 0", 24, le16(0), "has samples in format 0, not PCM"},
             Edit{"no channels", 26, le16(0), "has no channels"},
             Edit{"rate 0", 28, le32(0), "has a sample rate of 0"},
             Edit{"byte rate", 32, le32(12345), "has a byte rate of 12345"},
             Edit{"block align", 36, le16(2), "has a block align of 2"},
             Edit{"bits", 38, le16(24), "has 24-bit samples"},
             Edit{"fmt size", 20, le32(18),
                  "the chunk sizes of its stored WAV header do not add up"},
         }) {
        SCOPED_TRACE(e.title);
        std::string bad = good;
        bad.replace(e.at, e.bytes.size(), e.bytes);
        test::writeFile(dir.file("bad.vo"), bad);
        const std::string message = "Error - file bad.vo is damaged: ";
        const test::ShellResult check = test::shell(dir, "vo -test bad.vo");
        EXPECT_EQ(check.status, 1);
        EXPECT_NE(check.err.find(message), std::string::npos) << check.err;
        EXPECT_NE(check.err.find(e.reason), std::string::npos) << check.err;
        const test::ShellResult decode = test::shell(dir, "vo bad.vo");
        EXPECT_EQ(decode.status, 1);
        EXPECT_FALSE(test::fileExists(dir.file("bad.wav")));
        const test::ShellResult salvage = test::shell(dir, "vo -salvage bad.vo");
        EXPECT_EQ(salvage.status, 1);
        EXPECT_NE(salvage.err.find(e.reason), std::string::npos) << salvage.err;
        EXPECT_FALSE(test::fileExists(dir.file("bad.wav")));
        vo_decoder* d = vo_decoder_create();
        EXPECT_EQ(vo_decoder_open_file(d, dir.file("bad.vo").c_str()), VO_ERR_CORRUPT);
        EXPECT_NE(std::string(vo_decoder_error(d)).find(e.reason), std::string::npos);
        vo_decoder_destroy(d);
    }
    // What the CRC does not cover and the checks let through is stored as it
    // is: the RIFF size field.
    std::string riff = good;
    riff.replace(4, 4, le32(7));
    test::writeFile(dir.file("riff.vo"), riff);
    EXPECT_EQ(test::shell(dir, "vo -test riff.vo").status, 0);
}

// Sample counts and header lengths that the file cannot hold: -salvage
// refuses them as -test does, instead of writing gigabytes of silence. The
// header length L is at 12 and the sample count at 16 + L (40 here).
TEST(StoredHeader, SalvageRefusesWhatTheFileCannotHold) {
    test::TempDir dir;
    test::writeFile(dir.file("in.wav"),
                    test::makeWav(test::WavShape(), test::tones(3 * 73728 + 5, 2, 4)));
    ASSERT_EQ(test::shell(dir, "vo -quiet in.wav seek.vo").status, 0);
    ASSERT_EQ(test::shell(dir, "vo -quiet -noseek in.wav noseek.vo").status, 0);
    test::writeFile(dir.file("short.wav"), test::makeWav(test::WavShape(), test::tones(100, 2, 4)));
    ASSERT_EQ(test::shell(dir, "vo -quiet -noseek short.wav short.vo").status, 0);
    struct Edit {
        const char* title;
        const char* file;
        size_t at;
        std::string bytes;
        const char* reason;
    };
    for (const Edit& e : {
             Edit{"largest count", "seek.vo", 40, le32(0x7FFFFFFF),
                  "the sample count is more than a WAV file can hold"},
             Edit{"largest count, no seek table", "noseek.vo", 40, le32(0x7FFFFFFF),
                  "the sample count is more than a WAV file can hold"},
             // 2^30 samples are 14564 frames: more than a file of a few
             // hundred bytes can code.
             Edit{"count past the coded bytes", "short.vo", 40, le32(1u << 30),
                  "the sample count does not fit the coded data"},
             Edit{"L = 0", "seek.vo", 12, le32(0), "is damaged"},
             Edit{"L = 1", "seek.vo", 12, le32(1), "is damaged"},
             Edit{"L = 23", "noseek.vo", 12, le32(23), "is damaged"},
         }) {
        SCOPED_TRACE(e.title);
        std::string bad = test::readFile(dir.file(e.file));
        bad.replace(e.at, e.bytes.size(), e.bytes);
        test::writeFile(dir.file("bad.vo"), bad);
        const test::ShellResult check = test::shell(dir, "vo -test bad.vo");
        EXPECT_EQ(check.status, 1);
        EXPECT_NE(check.err.find(e.reason), std::string::npos) << check.err;
        const test::ShellResult salvage = test::shell(dir, "vo -salvage bad.vo");
        EXPECT_EQ(salvage.status, 1);
        EXPECT_NE(salvage.err.find(e.reason), std::string::npos) << salvage.err;
        EXPECT_FALSE(test::fileExists(dir.file("bad.wav")));
    }
}

}  // namespace
}  // namespace vo
