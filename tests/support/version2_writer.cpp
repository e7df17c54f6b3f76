// The test-only version-2 writer (see version2_writer.h).
#include "support/version2_writer.h"

#include <memory>

#include "codec/vo_format.h"
#include "entropy/bitstream_fast.h"
#include "entropy/entropy_coder_v2.h"
#include "io/file_stream.h"
#include "io/wav_file.h"
#include "transforms/stage_factory.h"
#include "transforms/transform_cascade.h"

namespace vo::test {

void writeVersion2(const std::string& name, const std::string& wav, const Frame& samples,
                   bool seekable) {
    // Skips the 12-byte RIFF header and takes the chunk's 8-byte id and size plus its 16-byte
    // body.
    const std::string formatChunks = wav.substr(12, 24);
    const int32_t channels = channelCount(formatChunks);
    const int32_t n = static_cast<int32_t>(samples.size());
    const int32_t frames = frameCountFor(n, samplesPerFrame);
    FileStream out(name, false, true);  // replaces an existing file
    out.write("VO02", 4);
    // The RIFF size and "WAVE" follow unchanged; only the first four bytes of the WAV header are
    // replaced.
    out.write(wav.data() + 4, 8);
    out.write(formatChunks.data(), formatChunks.size());
    out.writeInt32(n);
    out.writeByte(seekable ? 1 : 0);
    uint32_t crc = 0xFFFFFFFF;
    updateCrc(crc, samples);
    out.writeInt32(static_cast<int32_t>(crc));
    const int64_t tablePos = out.tell();
    const int32_t entries = seekEntryCount(frames, seekable);
    // Zeros reserve the table, since a segment's position is known only once the segments before
    // it are coded.
    for (int32_t i = 0; i < entries; ++i) out.writeInt32(0);
    // The first coded byte follows the seek entries directly.

    TransformStages stages;
    std::unique_ptr<BitstreamFast> bits;
    std::unique_ptr<EntropyCoderV2> coder;
    for (int32_t f = 0; f < frames; ++f) {
        const bool restart = isSegmentStart(f, seekable);
        if (restart && f > 0) {
            const int64_t pos = out.tell();
            // The first segment gets no entry, so segment k fills entry k - 1: f = 2 *
            // framesPerSegment writes at tablePos + 4.
            out.seek(tablePos + 4 * (f / framesPerSegment - 1));
            out.writeInt32(static_cast<int32_t>(pos));
            out.seek(pos);
        }
        const size_t begin = static_cast<size_t>(f) * samplesPerFrame;
        Frame frame(samples.begin() + static_cast<std::ptrdiff_t>(begin),
                    samples.begin() + static_cast<std::ptrdiff_t>(
                                          std::min(samples.size(), begin + samplesPerFrame)));
        // An odd stereo frame gets a zero so that both channels have equally many samples; n in
        // the header still counts the unpadded input.
        if (channels != 1 && frame.size() % 2 != 0) frame.push_back(0);
        // The cascade is new for each frame, but stages outlives the loop, so adaptation can carry
        // over until a restart.
        TransformCascade cascade(
            channels,
            stages.getTransformStages(channels, restart, StageRecipe{StageList::version2, {}}),
            false);
        cascade.transformFast(frame);
        if (!coder) {
            bits = std::make_unique<BitstreamFast>(static_cast<ByteSink&>(out));
            coder = std::make_unique<EntropyCoderV2>(channels, *bits);
        }
        coder->encodeBlock(frame);
        // The segment's last bytes must reach out before the next pass calls tell(), or the seek
        // entry would point too early. The coder goes before bits, which it was given by
        // reference, and the next frame then builds a new pair.
        if (f + 1 == frames || isSegmentStart(f + 1, seekable)) {
            coder->finishEncoding();
            bits->flush();
            coder.reset();
            bits.reset();
        }
    }
    out.commit();
}

}  // namespace vo::test
