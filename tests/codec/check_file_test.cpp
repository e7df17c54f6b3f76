// checkFile (decode, compare the CRC, write nothing) and verifyEncoding (a new
// compressed file against the WAV file it was made from); -test and decoding
// of a file cut inside its trailer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "codec/codec_test_support.h"
#include "common/byte_order.h"
#include "common/error.h"
#include "support/run_vo.h"

namespace vo::test {
namespace {

class VerifyEncoding : public CodecTest {
  protected:
    std::string wavWith(const Frame& samples, const std::string& after = "",
                        const std::string& extraData = "") {
        WavShape shape;
        shape.chunksBefore.push_back(chunk("LIST", "INFOabcd"));
        if (!after.empty()) shape.chunksAfter.push_back(after);
        shape.extraDataBytes = extraData;
        return makeWav(shape, samples);
    }

    // The message verifyEncoding throws for a.vo against wav, or "" when it
    // passes.
    std::string verifyAgainst(const std::string& wav) {
        writeFile(path("other.wav"), wav);
        try {
            verifyEncoding(path("a.vo"), "a.vo", path("other.wav"), options, nullptr);
        } catch (const Error& e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(VerifyEncoding, PassesForTheInputIncludingAnOddDataByte) {
    const Frame samples = tones(73728 + 999, 2, 5);
    for (const std::string& extra : {std::string(), std::string("\x42")}) {
        const std::string wav = wavWith(samples, chunk("cue ", "12345678"), extra);
        options.overwrite = true;
        encode(wav);
        EXPECT_EQ(verifyAgainst(wav), "") << extra.size();
    }
}

TEST_F(VerifyEncoding, AnyDifferenceFailsAndNamesWhatDiffers) {
    const Frame samples = tones(2 * 73728 + 10, 2, 9);
    const std::string wav = wavWith(samples, chunk("cue ", "12345678"));
    encode(wav);
    Frame changed = samples;
    changed[73728 + 5] ^= 1;
    std::string header = wav;
    header[40] ^= 1;  // inside the LIST chunk
    const struct {
        const char* what;
        std::string wav;
        const char* expected;
    } cases[] = {
        {"one sample", wavWith(changed, chunk("cue ", "12345678")), "samples"},
        {"header byte", header, "WAV header"},
        {"trailer", wavWith(samples, chunk("cue ", "12345679")), "bytes after the samples"},
        {"a byte more", wav + "x", "end of the file"},
        {"cut short", wav.substr(0, wav.size() - 3), "bytes after the samples"},
    };
    for (const auto& c : cases) {
        const std::string message = verifyAgainst(c.wav);
        EXPECT_EQ(message.rfind("Error - verification failed: a.vo does not decode to ", 0), 0u)
            << c.what << ": " << message;
        EXPECT_NE(message.find(std::string("(the ") + c.expected + " differ"), std::string::npos)
            << c.what << ": " << message;
    }
}

TEST_F(VerifyEncoding, EncodeFileWithVerifyWritesTheSameFile) {
    const std::string wav = wavWith(tones(3 * 73728, 1, 4));
    const std::string plain = encode(wav, "plain");
    options.verify = true;
    EXPECT_EQ(encode(wav, "verified"), plain);
    EXPECT_EQ(listDir(dir.path()).size(), 4u);
}

TEST_F(VerifyEncoding, CheckFileReadsEverythingAndWritesNothing) {
    encode(wavWith(tones(17 * 73728 + 3, 2, 6)));
    out.str("");
    const auto before = listDir(dir.path());
    EXPECT_TRUE(checkFile(path("a.vo"), options, sinks()));
    std::string bytes = readFile(path("a.vo"));
    bytes[21 + 40] ^= 0x10;  // the stored CRC
    writeFile(path("a.vo"), bytes);
    EXPECT_FALSE(checkFile(path("a.vo"), options, sinks()));
    EXPECT_EQ(listDir(dir.path()), before);
    EXPECT_EQ(out.str(), "");
}

// The samples decode and match their CRC, but the bytes after them end
// before the stored RIFF size says: -test refuses the file, from its name and
// from standard input, and decoding (also with -salvage) writes what there is
// with a warning and fails. A streamed RIFF size counts nothing to check, and
// an appended tag makes the trailer longer, not shorter.
TEST_F(CodecTest, ACutTrailerIsReported) {
    WavShape shape;
    shape.chunksAfter.push_back(chunk("LIST", std::string(30, 't')));
    const std::string wav = makeWav(shape, tones(1000, 2, 6));
    const std::string good = encode(wav, "good", true);
    // One frame: no seek entries, the trailer offset right after the CRC.
    const uint32_t trailer = loadLe32(good.data() + 16 + loadLe32(good.data() + 12) + 9);
    ASSERT_EQ(good.size() - trailer, 38u);
    struct Cut {
        const char* title;
        size_t size;
        const char* missing;
    };
    for (const Cut& c : {Cut{"inside the trailer", good.size() - 10, "10 of the 38"},
                         Cut{"at the trailer offset", trailer, "38 of the 38"}}) {
        SCOPED_TRACE(c.title);
        writeFile(path("cut.vo"), good.substr(0, c.size));
        const std::string reason = std::string("is damaged: its trailer is cut short (") +
                                   c.missing + " bytes after the samples are missing).";
        const ShellResult test = shell(dir, "vo -test cut.vo");
        EXPECT_EQ(test.status, 1);
        EXPECT_THAT(test.err, ::testing::HasSubstr("Error - file cut.vo " + reason));
        const ShellResult piped = shell(dir, "vo -test - < cut.vo");
        EXPECT_EQ(piped.status, 1);
        EXPECT_THAT(piped.err, ::testing::HasSubstr("Error - file standard input " + reason));
        for (const char* how :
             {"vo -overwrite cut.vo cut.wav", "vo -salvage -overwrite cut.vo cut.wav"}) {
            const ShellResult decode = shell(dir, how);
            EXPECT_EQ(decode.status, 1) << how;
            EXPECT_THAT(decode.err,
                        ::testing::HasSubstr("Warning: cut.vo: its trailer is cut short ("))
                << how;
            EXPECT_TRUE(readFile(path("cut.wav")) ==
                        wav.substr(0, wav.size() - (good.size() - c.size)))
                << how;
        }
    }
    std::string streamed = good.substr(0, good.size() - 10);
    streamed.replace(4, 4, le32(0xFFFFFFFF));
    writeFile(path("streamed.vo"), streamed);
    EXPECT_EQ(shell(dir, "vo -test streamed.vo").status, 0);
    writeFile(path("tagged.vo"), good + "TAG" + std::string(125, 'x'));
    EXPECT_EQ(shell(dir, "vo -test tagged.vo").status, 0);
}

}  // namespace
}  // namespace vo::test
