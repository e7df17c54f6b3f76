// The recorded segment bounds hold on every decoding path: a trailer offset
// that has moved into the last segment (or a segment that does not end where
// the next one is recorded to begin) is damage, found with the same message
// and exit status on one thread and on several, from a named file and from
// standard input, and never restored as if the coded bytes were trailing
// chunks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "codec/codec_test_support.h"
#include "codec/compressed_file.h"
#include "support/run_vo.h"
#include "vo/vo.h"

namespace vo::test {
namespace {

using ::testing::HasSubstr;

class SegmentBounds : public CodecTest {
  protected:
    // The file with its trailer offset field set to value.
    std::string withTrailerOffset(const std::string& good, int64_t value) {
        CompressedFile file(path("good.vo"));
        const size_t field = static_cast<size_t>(file.seekTable[0]) - 4;
        std::string bad = good;
        bad.replace(field, 4, le32(static_cast<uint32_t>(value)));
        return bad;
    }
};

TEST_F(SegmentBounds, ATrailerOffsetInsideTheLastSegmentFailsAlikeOnEveryPath) {
    options.threads = 1;
    // A trailing chunk after the samples, so that a wrong trailer offset
    // would have bytes to give back.
    WavShape shape;
    shape.chunksAfter.push_back(chunk("LIST", std::string(40, 'x')));
    const std::string good =
        encode(makeWav(shape, tones(samplesForFrames(18), 2, 9)), "good", true);
    CompressedFile file(path("good.vo"));
    const int64_t last = file.seekTable.back();
    const int64_t trailer = file.trailerOffset;
    const int64_t size = static_cast<int64_t>(good.size());
    struct Case {
        const char* title;
        int64_t offset;
    };
    for (const Case& c :
         {Case{"one byte after the last segment start", last + 1},
          Case{"the middle of the last segment", (last + trailer) / 2},
          Case{"1000 bytes early", trailer - 1000}, Case{"one byte early", trailer - 1},
          Case{"the last byte of the file", size - 1}}) {
        SCOPED_TRACE(c.title);
        writeFile(path("bad.vo"), withTrailerOffset(good, c.offset));
        std::string expected;
        for (const char* line :
             {"vo -test -threads=1 bad.vo", "vo -test -threads=2 bad.vo",
              "vo -test -threads=8 bad.vo", "vo -test -console -threads=1 < bad.vo",
              "vo -test -console -threads=8 < bad.vo"}) {
            SCOPED_TRACE(line);
            const ShellResult r = shell(dir, line);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out.find(": OK"), std::string::npos) << r.out;
            // The last segment is the damaged one, whatever the input's name.
            std::string message = r.err.substr(r.err.find(": ") + 2);
            const size_t name = message.find("standard input");
            if (name != std::string::npos) message.replace(name, 14, "bad.vo");
            EXPECT_THAT(message, HasSubstr("bad.vo is damaged in segment 1 ("));
            if (expected.empty()) expected = message;
            EXPECT_EQ(message, expected);
        }
        std::string decodeMessage;
        for (const char* line :
             {"vo -overwrite -threads=1 bad.vo out.wav", "vo -overwrite -threads=8 bad.vo out.wav",
              "vo -console -threads=8 < bad.vo > out.wav"}) {
            SCOPED_TRACE(line);
            const ShellResult r = shell(dir, line);
            EXPECT_EQ(r.status, 1);
            // The coder's error, or the reader's when the frames run on
            // far past the shortened segment.
            EXPECT_TRUE(r.err.rfind("\nInternal error - probably due to corrupt input file.", 0) ==
                            0 ||
                        r.err.rfind("\nError - unexpected end of file.", 0) == 0)
                << r.err;
            // The same message, the name aside.
            std::string message = r.err;
            for (size_t name = message.find("standard input"); name != std::string::npos;
                 name = message.find("standard input"))
                message.replace(name, 14, "bad.vo");
            if (decodeMessage.empty()) decodeMessage = message;
            EXPECT_EQ(message, decodeMessage);
            std::remove(path("out.wav").c_str());
        }
        EXPECT_EQ(shell(dir, "vo -threads=1 bad.vo none.wav").status, 1);
        EXPECT_FALSE(fileExists(path("none.wav")));
        // libvo reads the same frames and fails on the same damage.
        vo_decoder* d = vo_decoder_create();
        ASSERT_EQ(vo_decoder_open_file(d, path("bad.vo").c_str()), VO_OK);
        Frame block(100000);
        size_t got = 0;
        vo_status status = VO_OK;
        while ((status = vo_decoder_read(d, block.data(), block.size(), &got)) == VO_OK &&
               got > 0) {
        }
        EXPECT_EQ(status, VO_ERR_CORRUPT);
        // The same text, with the file's name as the library was given it.
        std::string named = decodeMessage.substr(1, decodeMessage.size() - 2);
        for (size_t at = named.find("bad.vo"); at != std::string::npos;
             at = named.find("bad.vo", at + path("bad.vo").size()))
            named.replace(at, 6, path("bad.vo"));
        EXPECT_EQ(vo_decoder_error(d), named);
        vo_decoder_destroy(d);
    }
}

TEST_F(SegmentBounds, ASeekEntryMovedIntoItsSegmentFailsAlikeOnEveryPath) {
    options.threads = 1;
    WavShape mono;
    mono.channels = 1;
    const std::string good = encode(makeWav(mono, tones(samplesForFrames(40), 1, 4)), "good", true);
    CompressedFile file(path("good.vo"));
    // Entry 2 one byte late: segment 1 then ends one byte after its coded
    // bytes, and segment 2 starts one byte into its own.
    const size_t field = static_cast<size_t>(file.seekTable[0]) - 4 - 4 * 1;
    std::string bad = good;
    bad.replace(field, 4, le32(static_cast<uint32_t>(file.seekTable[2] + 1)));
    writeFile(path("bad.vo"), bad);
    const ShellResult one = shell(dir, "vo -test -threads=1 bad.vo");
    const ShellResult eight = shell(dir, "vo -test -threads=8 bad.vo");
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(eight.status, 1);
    EXPECT_EQ(one.err, eight.err);
    EXPECT_THAT(one.err, HasSubstr("is damaged in segment 1 ("));
    const ShellResult decodeOne = shell(dir, "vo -threads=1 bad.vo one.wav");
    const ShellResult decodeEight = shell(dir, "vo -threads=8 bad.vo eight.wav");
    EXPECT_EQ(decodeOne.status, 1);
    EXPECT_EQ(decodeEight.err, decodeOne.err);
    EXPECT_THAT(decodeOne.err, HasSubstr("corrupt input file"));
}

}  // namespace
}  // namespace vo::test
