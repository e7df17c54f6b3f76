// checkFile (decode, compare the CRC, write nothing) and verifyEncoding (a new
// compressed file against the WAV file it was made from).
#include <gtest/gtest.h>

#include "codec/codec_test_support.h"
#include "common/error.h"

namespace vo::test {
namespace {

// Encodes a generated WAV file to a.vo and then sets that file against a WAV file that is the same
// or differs in one place. Tests build their input with wavWith, compress it with the base
// fixture's encode and call verifyAgainst, which turns a thrown Error into its text. encode has to
// come first, since verifyAgainst reads the a.vo that it leaves in the fixture's directory.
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
        // The second round writes a.vo again, which encodeFile refuses without this.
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
    // The changed sample lies in the second of three frames, so a comparison that stopped after
    // the first 73728 samples would miss it.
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
    // a.vo stays as encoded above; each round replaces only other.wav.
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
    // The .wav and .vo of both names make four, so verifying leaves no further file behind.
    EXPECT_EQ(listDir(dir.path()).size(), 4u);
}

TEST_F(VerifyEncoding, CheckFileReadsEverythingAndWritesNothing) {
    encode(wavWith(tones(17 * 73728 + 3, 2, 6)));
    // Encoding printed its progress here; once cleared, the last check sees only what checkFile
    // prints.
    out.str("");
    const auto before = listDir(dir.path());
    EXPECT_TRUE(checkFile(path("a.vo"), options, sinks()));
    std::string bytes = readFile(path("a.vo"));
    // Offset 61 comes from 16 bytes up to the format chunks, 24 + 16 bytes of chunks, the 4-byte
    // sample count and the seekable byte. The samples still decode, so the result is false and not
    // an Error.
    bytes[21 + 40] ^= 0x10;  // the stored CRC
    writeFile(path("a.vo"), bytes);
    EXPECT_FALSE(checkFile(path("a.vo"), options, sinks()));
    EXPECT_EQ(listDir(dir.path()), before);
    EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace vo::test
