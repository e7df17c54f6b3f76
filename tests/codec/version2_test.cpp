// Files of the older format version 2. Nothing in vo writes them; the fixtures
// come from the test-only writer in support/version2_writer.
#include <gtest/gtest.h>

#include "codec/codec_test_support.h"
#include "codec/compressed_file.h"
#include "support/version2_writer.h"

namespace vo::test {
namespace {

class Version2Test : public CodecTest,
                     public ::testing::WithParamInterface<std::tuple<int, int, bool>> {};

TEST_P(Version2Test, DecodesToTheSamplesAndHeaderWithoutTrailer) {
    const auto [channels, count, seekable] = GetParam();
    WavShape shape;
    shape.channels = channels;
    shape.sampleRate = 32000;
    const Frame samples = tones(static_cast<size_t>(count), channels, 77);
    const std::string wav = makeWav(shape, samples);
    writeVersion2(path("old.vo"), wav, samples, seekable);

    CompressedFile file(path("old.vo"));
    EXPECT_EQ(file.version, 2);
    EXPECT_EQ(file.seekTable[0], 45 + 4 * static_cast<int32_t>(file.seekTable.size() - 1));
    EXPECT_EQ(decode("old"), wav);
}

INSTANTIATE_TEST_SUITE_P(Files, Version2Test,
                         ::testing::Values(std::make_tuple(1, 5000, true),
                                           std::make_tuple(2, 6001, true),
                                           std::make_tuple(2, 16 * 73728 + 10, true),
                                           std::make_tuple(1, 2 * 73728 + 3, false),
                                           std::make_tuple(2, 0, true)));

TEST_F(CodecTest, Version2TrailerBytesAreNotWritten) {
    // A WAV file with a chunk after its data: version 2 keeps no trailer, so
    // the decoded file ends with the samples.
    WavShape shape;
    shape.channels = 1;
    shape.chunksAfter = {chunk("LIST", "tail")};
    const Frame samples = tones(3000, 1, 5);
    const std::string wav = makeWav(shape, samples);
    writeVersion2(path("old.vo"), wav, samples, true);
    const std::string decoded = decode("old");
    EXPECT_EQ(decoded, wav.substr(0, wav.size() - 12));
}

}  // namespace
}  // namespace vo::test
