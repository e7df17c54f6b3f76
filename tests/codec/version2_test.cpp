// Files of the older format version 2. Nothing in vo writes them, so this test
// carries its own writer: the version-2 stage list forward, the version-2
// residual coder, and the version-2 header (formatChunks fixed at 24 bytes, no
// length field, no trailer offset, no trailer).
#include <gtest/gtest.h>

#include "codec/codec_test_support.h"
#include "codec/vo_format.h"
#include "entropy/bitstream_fast.h"
#include "entropy/entropy_coder_v2.h"
#include "io/wav_file.h"
#include "transforms/stage_factory.h"
#include "transforms/transform_cascade.h"
#include "vo/compressed_file.h"

namespace vo::test {
namespace {

// Writes samples (with the WAV header bytes of a plain "fmt " chunk) as a
// version-2 file.
void writeVersion2(const std::string& name, const std::string& wav, const Frame& samples, bool seekable) {
    const std::string formatChunks = wav.substr(12, 24);
    const int32_t channels = channelCount(formatChunks);
    const int32_t n = static_cast<int32_t>(samples.size());
    const int32_t frames = frameCountFor(n);
    FileStream out(name, false);
    out.write("VO02", 4);
    out.write(wav.data() + 4, 8);
    out.write(formatChunks.data(), formatChunks.size());
    out.writeInt32(n);
    out.writeByte(seekable ? 1 : 0);
    uint32_t crc = 0xFFFFFFFF;
    updateCrc(crc, samples);
    out.writeInt32(static_cast<int32_t>(crc));
    const int64_t tablePos = out.tell();
    const int32_t entries = seekEntryCount(frames, seekable);
    for (int32_t i = 0; i < entries; ++i) out.writeInt32(0);
    // The first coded byte follows the seek entries directly.

    TransformStages stages;
    std::unique_ptr<BitstreamFast> bits;
    std::unique_ptr<EntropyCoderV2> coder;
    for (int32_t f = 0; f < frames; ++f) {
        const bool restart = isSegmentStart(f, seekable);
        if (restart && f > 0) {
            const int64_t pos = out.tell();
            out.seek(tablePos + 4 * (f / framesPerSegment - 1));
            out.writeInt32(static_cast<int32_t>(pos));
            out.seek(pos);
        }
        const size_t begin = static_cast<size_t>(f) * samplesPerFrame;
        Frame frame(samples.begin() + static_cast<std::ptrdiff_t>(begin),
                    samples.begin() + static_cast<std::ptrdiff_t>(std::min(samples.size(), begin + samplesPerFrame)));
        if (channels != 1 && frame.size() % 2 != 0) frame.push_back(0);
        TransformCascade cascade(channels, stages.getTransformStages(channels, restart, 2), false);
        cascade.transformFast(frame);
        if (!coder) {
            bits = std::make_unique<BitstreamFast>(out, false);
            coder = std::make_unique<EntropyCoderV2>(channels, *bits);
        }
        coder->encodeBlock(frame);
        if (f + 1 == frames || isSegmentStart(f + 1, seekable)) {
            coder->finishEncoding();
            bits->flush();
            coder.reset();
            bits.reset();
        }
    }
    out.commit();
}

class Version2Test : public CodecTest, public ::testing::WithParamInterface<std::tuple<int, int, bool>> {};

TEST_P(Version2Test, DecodesToTheSamplesAndHeaderWithoutTrailer) {
    const auto [channels, count, seekable] = GetParam();
    WavSpec spec;
    spec.channels = channels;
    spec.sampleRate = 32000;
    const Frame samples = tones(static_cast<size_t>(count), channels, 77);
    const std::string wav = makeWav(spec, samples);
    writeVersion2(path("old.vo"), wav, samples, seekable);

    CompressedFile file(path("old.vo"));
    EXPECT_EQ(file.version, 2);
    EXPECT_EQ(file.seekTable[0], 45 + 4 * static_cast<int32_t>(file.seekTable.size() - 1));
    EXPECT_EQ(decode("old"), wav);
}

INSTANTIATE_TEST_SUITE_P(Files, Version2Test,
                         ::testing::Values(std::make_tuple(1, 5000, true), std::make_tuple(2, 6001, true),
                                           std::make_tuple(2, 16 * 73728 + 10, true),
                                           std::make_tuple(1, 2 * 73728 + 3, false),
                                           std::make_tuple(2, 0, true)));

TEST_F(CodecTest, Version2TrailerBytesAreNotWritten) {
    // A WAV file with a chunk after its data: version 2 keeps no trailer, so
    // the decoded file ends with the samples.
    WavSpec spec;
    spec.channels = 1;
    spec.chunksAfter = {chunk("LIST", "tail")};
    const Frame samples = tones(3000, 1, 5);
    const std::string wav = makeWav(spec, samples);
    writeVersion2(path("old.vo"), wav, samples, true);
    const std::string decoded = decode("old");
    EXPECT_EQ(decoded, wav.substr(0, wav.size() - 12));
}

}  // namespace
}  // namespace vo::test
