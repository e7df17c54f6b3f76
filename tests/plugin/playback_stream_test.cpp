// The playback stream over real compressed files: blocks per frame, the end
// of the audio, positions, seek positions and failed opens.
#include "plugin/playback_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "drivers/drivers.h"
#include "support/damage_table.h"
#include "support/test_files.h"

namespace vo::plugin {
namespace {

// A block is 576 sample frames of two channels, so 1152 values. Mono blocks hold 1152 values too:
// 1162 mono samples come as 1152 and then 10.
constexpr int32_t blockFrames = 576;
constexpr size_t blockSamples = 1152;

// The values a block hands out.
using Block = std::vector<int32_t>;
Block valuesOf(const Frame& samples) { return Block(samples.begin(), samples.end()); }

class PlaybackStreamTest : public testing::Test {
  protected:
    // Each call writes the same in.wav and in.vo in dir, so a second call in one test replaces the
    // file that the first one returned.
    std::string compress(const Frame& samples, int channels, int sampleRate, bool seekable = true,
                         int32_t version = 3) {
        test::WavShape shape;
        shape.channels = channels;
        shape.sampleRate = sampleRate;
        const std::string wav = dir.file("in.wav");
        const std::string compressed = dir.file("in.vo");
        test::writeFile(wav, test::makeWav(shape, samples));
        RunOptions options;
        options.seekable = seekable;
        options.version = version;
        // Needed because a test may compress more than once, as the version loop does, and in.vo
        // then already exists.
        options.overwrite = true;
        encodeFile(wav, compressed, options, RunSinks{quiet, quiet});
        return compressed;
    }

    // Reads blocks until the stream ends; returns each block's samples.
    static std::vector<Block> readAll(PlaybackStream& stream) {
        std::vector<Block> blocks;
        Block block(blockSamples);
        int32_t length = 0;
        while (stream.readBlock(block.data(), length, blockFrames) != nullptr) {
            // The stream may not hand out an empty block: the end is told by a null return alone.
            EXPECT_GT(length, 0);
            blocks.emplace_back(block.begin(), block.begin() + length);
            // Stops a stream that never ends. The longest one here has about 2500 blocks, and
            // leaving this way keeps length above 0, so the check after the loop fails.
            if (blocks.size() > 10000) break;
        }
        // The call that returned null must also have set length to 0.
        EXPECT_EQ(length, 0);
        return blocks;
    }

    static Block joined(const std::vector<Block>& blocks) {
        Block all;
        for (const Block& b : blocks) all.insert(all.end(), b.begin(), b.end());
        return all;
    }

    test::TempDir dir;
    std::ostringstream quiet;
};

TEST_F(PlaybackStreamTest, LastBlockOfTheAudioIsHandedOutWithItsRealLength) {
    // 100000 sample frames of stereo: frames of 73728, 73728 and 52544
    // samples, so 64 + 64 + 45 whole blocks and 704 samples.
    const Frame samples = test::tones(200000, 2, 7);
    PlaybackStream stream(compress(samples, 2, 44100));
    ASSERT_FALSE(stream.info().openFailed);

    Block block(blockSamples, 99);
    int32_t length = 0;
    ASSERT_NE(stream.readBlock(block.data(), length, blockFrames), nullptr);
    EXPECT_EQ(length, 1152);
    EXPECT_EQ(stream.positionMs(), 13);  // 1152 * 1000 / 88200

    // The first block was read by hand above, so readAll starts at the second one. The first goes
    // back in front to let the whole audio be compared.
    std::vector<Block> blocks = readAll(stream);
    blocks.insert(blocks.begin(), block);
    ASSERT_EQ(blocks.size(), 64u + 64u + 45u + 1u);
    EXPECT_EQ(blocks.back().size(), 704u);
    EXPECT_EQ(joined(blocks), valuesOf(samples));
    EXPECT_EQ(stream.positionMs(), 2267);  // 200000 samples

    // Once ended it stays ended.
    EXPECT_EQ(stream.readBlock(block.data(), length, blockFrames), nullptr);
    EXPECT_EQ(length, 0);
}

TEST_F(PlaybackStreamTest, ShortLastBlockIsZeroAfterItsSamples) {
    const Frame samples = test::tones(1152 + 10, 1, 3);
    PlaybackStream stream(compress(samples, 1, 8000));
    // Filled with 99 so that the zeros expected behind the 10 samples can only have been written
    // by readBlock.
    Block block(blockSamples, 99);
    int32_t length = 0;
    ASSERT_NE(stream.readBlock(block.data(), length, blockFrames), nullptr);
    ASSERT_NE(stream.readBlock(block.data(), length, blockFrames), nullptr);
    EXPECT_EQ(length, 10);
    EXPECT_EQ(Block(block.begin(), block.begin() + 10),
              Block(samples.begin() + 1152, samples.end()));
    EXPECT_EQ(Block(block.begin() + 10, block.end()), Block(blockSamples - 10, 0));
}

TEST_F(PlaybackStreamTest, FileOfWholeFramesEndsAfterItsLastBlock) {
    const Frame samples = test::tones(2 * 73728, 2, 5);
    PlaybackStream stream(compress(samples, 2, 44100));
    const std::vector<Block> blocks = readAll(stream);
    // 147456 values are exactly 128 blocks of 1152; a 129th, empty block would be an error.
    ASSERT_EQ(blocks.size(), 128u);
    EXPECT_EQ(joined(blocks), valuesOf(samples));
    EXPECT_EQ(stream.nextFrame(), 3);  // it asked for frame 2, which holds nothing
}

TEST_F(PlaybackStreamTest, StereoEndsOnAWholeSampleFrame) {
    // An odd sample count: the last lone sample is no whole frame.
    const Frame samples = test::tones(1152 + 1, 2, 9);
    // The wav data is 2306 bytes: 576 whole stereo frames of 4 bytes and 2 bytes left over. The
    // 576 frames fill one block, and the lone sample must not start a second one.
    PlaybackStream stream(compress(samples, 2, 44100));
    const std::vector<Block> blocks = readAll(stream);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0], Block(samples.begin(), samples.begin() + 1152));
}

TEST_F(PlaybackStreamTest, SeekAfterTheEndPlaysFromThereAgain) {
    // 80000 values take two frames, 73728 and 6272, so playing again from 0 has to go back over a
    // frame boundary as well as clear the ended state.
    const Frame samples = test::tones(80000, 2, 11);
    PlaybackStream stream(compress(samples, 2, 44100));
    EXPECT_EQ(joined(readAll(stream)), valuesOf(samples));
    stream.seekToSample(0);
    EXPECT_EQ(joined(readAll(stream)), valuesOf(samples));
}

// A version-4 file of two segments plays whole, and a seek into its second
// segment lands where it lands in the version-3 file and plays the same.
TEST_F(PlaybackStreamTest, Version4PlaysAndSeeksLikeVersion3) {
    // 18 frames, the last with 5000 values. With 16 frames to a segment, the second segment starts
    // at value 1179648 and holds two frames.
    Frame samples = test::tones(17 * 73728 + 5000, 2, 13);
    // Copies each left value over the right one. The count must be even, or the last i + 1 would
    // lie past the end.
    for (size_t i = 0; i < samples.size(); i += 2) samples[i + 1] = samples[i];  // dual mono
    std::vector<Block> afterSeek;
    for (const int32_t version : {3, 4}) {
        SCOPED_TRACE(version);
        PlaybackStream stream(compress(samples, 2, 44100, true, version));
        EXPECT_EQ(joined(readAll(stream)), valuesOf(samples));
        // The target is 100 values into the second segment, and the stream was read to its end
        // before, so the seek must also bring it back to life.
        stream.seekToSample(16 * 73728 + 100);  // over all channels
        afterSeek.push_back(joined(readAll(stream)));
    }
    // afterSeek[0] is from version 3 and afterSeek[1] from version 4. This check and the next keep
    // the final comparison from passing on two empty results or on two replays from the start.
    EXPECT_FALSE(afterSeek[1].empty());
    EXPECT_LT(afterSeek[1].size(), samples.size());  // it did start later
    EXPECT_EQ(afterSeek[1], afterSeek[0]);
}

TEST_F(PlaybackStreamTest, FilesThatCannotBeOpenedHandOutNothing) {
    // A valid wav file that is not a compressed one, so the open fails on its content; missing.vo
    // fails because nothing is there.
    test::writeFile(dir.file("plain.wav"), test::makeWav(test::WavShape(), test::tones(100, 2, 1)));
    for (const std::string& name : {dir.file("missing.vo"), dir.file("plain.wav")}) {
        SCOPED_TRACE(name);
        PlaybackStream stream(name);
        EXPECT_TRUE(stream.info().openFailed);
        // A failed open still reports two channels, while the counts and the sample rate are 0.
        EXPECT_EQ(stream.info().channels, 2);
        EXPECT_EQ(stream.info().frameCount, 0);
        EXPECT_EQ(stream.info().totalSamples, 0);
        EXPECT_EQ(stream.info().sampleRate, 0);
        Block block(blockSamples);
        // Starts at a full block's length, so the 0 checked below must come from readBlock.
        int32_t length = 1152;
        EXPECT_EQ(stream.readBlock(block.data(), length, blockFrames), nullptr);
        EXPECT_EQ(length, 0);
    }
}

TEST_F(PlaybackStreamTest, InfoIsTheFilesHeaderAndTag) {
    const std::string name = compress(test::tones(1000, 1, 2), 1, 22050, false);
    std::string bytes = test::readFile(name);
    // The appended tag is 128 bytes: 3 for the mark, 30 for the title, 93 spaces, then one byte
    // each for track and genre. The title is padded with spaces, which the expected "Title" no
    // longer has.
    bytes += "TAG" + std::string("Title") + std::string(25, ' ') +
             std::string(30 + 30 + 4 + 29, ' ') + std::string(1, '\x03') + std::string(1, '\x11');
    test::writeFile(name, bytes);
    PlaybackStream stream(name);
    const StreamInfo& info = stream.info();
    EXPECT_FALSE(info.openFailed);
    EXPECT_FALSE(info.seekable);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.sampleRate, 22050);
    EXPECT_EQ(info.totalSamples, 1000);
    EXPECT_EQ(info.frameCount, 1);
    EXPECT_EQ(info.framesPerSegment, 16);
    // The same 73728 for this mono file as for stereo: a frame is counted in values over all
    // channels.
    EXPECT_EQ(info.samplesPerFrame, 73728);
    EXPECT_TRUE(info.tag.hasTag);
    EXPECT_STREQ(info.tag.title, "Title");
    // The track byte 3 comes out as text, whereas the genre stays a number.
    EXPECT_STREQ(info.tag.track, "3");
    EXPECT_EQ(info.tag.genre, 0x11);
}

// Describes a file whose frames are all full, without any file behind it. The sample count is
// 32-bit, which the small frame counts used here stay well within.
StreamInfo seekableInfo(int32_t frameCount) {
    StreamInfo info;
    info.seekable = true;
    info.channels = 2;
    info.sampleRate = 44100;
    info.frameCount = frameCount;
    info.totalSamples = frameCount * 73728;
    info.framesPerSegment = 16;
    info.samplesPerFrame = 73728;
    return info;
}

TEST(SeekFrame, GoesToTheNearestSegmentStartAtOrBelowUnlessInTheLastThird) {
    // 40 frames have segment starts at frames 0, 16 and 32. A segment is 1179648 values and its
    // last third begins at 786432, so 786431 goes back to frame 0 and 786432 on to frame 16.
    // Negative targets go to 0.
    const StreamInfo info = seekableInfo(40);
    struct Case {
        int32_t target;
        int32_t frame;
    } cases[] = {
        {0, 0},
        {786431, 0},
        {786432, 16},
        {1179648, 16},
        {1179648 + 786431, 16},
        {1179648 + 786432, 32},
        {-5, 0},
        {-2000000, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(seekFrame(info, c.target), c.frame) << c.target;
}

TEST(SeekFrame, NeverGoesPastTheLastSegmentStart) {
    // Frame 32 would be past the end of 20 frames: the last segment start is 16.
    EXPECT_EQ(seekFrame(seekableInfo(20), 2 * 1179648), 16);
    // With 17 frames, frame 16 is both the last frame and a segment start, so a target far past
    // the end lands there.
    EXPECT_EQ(seekFrame(seekableInfo(17), 2000000000), 16);
    // The target is in the last third of the only segment. Frame 16 would be next, but 16 frames
    // end at frame 15, so the result is 0.
    EXPECT_EQ(seekFrame(seekableInfo(16), 786432), 0);
    EXPECT_EQ(seekFrame(seekableInfo(0), 786432), 0);
    StreamInfo withoutTable = seekableInfo(40);
    withoutTable.seekable = false;
    // The target is exactly the start of the second segment, yet without a seek table the only
    // place to go is frame 0.
    EXPECT_EQ(seekFrame(withoutTable, 1179648), 0);
}

// The damage table: a file with a seek table plays on after a damaged
// segment, which comes as silence of its length; one without ends there.
TEST_F(PlaybackStreamTest, DamagePlaysAsSilenceUpToTheNextSegment) {
    struct Source {
        int channels;
        int frames;
        bool seekable;
    };
    // 40 frames make three segments (16, 16 and 8), so the middle cases exist there; 20 frames
    // make two (16 and 4).
    for (const Source& s : {Source{2, 40, true}, Source{1, 20, true}, Source{1, 20, false}}) {
        SCOPED_TRACE(std::to_string(s.channels) + " channels, " + std::to_string(s.frames) +
                     (s.seekable ? " frames" : " frames, no seek table"));
        // All frames but the last are full, and the last one holds 1000 values, so the silence
        // also has to fit a segment that ends in a short frame.
        const Frame samples =
            test::tones(static_cast<size_t>(s.frames - 1) * 73728 + 1000, s.channels, 5);
        std::remove(dir.file("in.vo").c_str());
        const std::string good = compress(samples, s.channels, 44100, s.seekable);
        for (const test::DamageCase& c : test::damageTable(good)) {
            // The truncated and seek_entry cases do not pass a strict open, so there would be
            // nothing to play.
            if (c.headerDamaged) continue;
            SCOPED_TRACE(c.name);
            test::writeFile(dir.file("bad.vo"), c.bytes);
            PlaybackStream stream(dir.file("bad.vo"));
            ASSERT_FALSE(stream.info().openFailed);
            const Block values = joined(readAll(stream));
            // The comparing functions take a Frame, so the 32-bit block values are copied into
            // one.
            const Frame played(values.begin(), values.end());
            if (s.seekable) {
                // Checks the total length too, so silence that is too short or too long fails
                // here.
                EXPECT_EQ(test::compareOutsideSegments(samples, played, c.segments), "");
                // The other half of the check: each damaged segment must really differ. Damage
                // that went unnoticed would leave the list shorter.
                EXPECT_EQ(test::differingSegments(samples, played), c.segments);
            } else {
                // What precedes the damage plays; the audio ends at the damage.
                EXPECT_LT(played.size(), samples.size());
                // The earliest damage lies at the middle byte of the first segment, so at least
                // five whole frames must have played before it.
                EXPECT_GE(played.size(), 5u * 73728);
                EXPECT_TRUE(
                    std::equal(played.begin(), played.begin() + 5 * 73728, samples.begin()));
            }
        }
    }
}

TEST(LengthMs, IsTheDurationTruncated) {
    EXPECT_EQ(lengthMs(200000, 44100, 2), 2267);
    EXPECT_EQ(lengthMs(88200, 44100, 2), 1000);
    // A rate or channel count of 0 gives 0 instead of a division by zero.
    EXPECT_EQ(lengthMs(100, 0, 2), 0);
    EXPECT_EQ(lengthMs(100, 44100, 0), 0);
    EXPECT_EQ(lengthMs(2147483647, 1, 1), 2147483647);  // no overflow
}

}  // namespace
}  // namespace vo::plugin
