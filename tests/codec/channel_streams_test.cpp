// Files of more than two channels in version 4: the streams the channel mask
// gives, the stream table a reader accepts, and round trips through every
// coding path (threads, -noseek, partial sample frames, frame edges).
#include "codec/channel_streams.h"

#include <gtest/gtest.h>

#include "codec/codec_test_support.h"
#include "codec/compressed_file.h"
#include "common/byte_order.h"
#include "common/error.h"

namespace vo::test {
namespace {

TEST(PairedLayout, TheMaskPairsLeftAndRightOfEachPosition) {
    struct Case {
        int32_t channels;
        uint32_t mask;
        bool pairCentre;
        std::vector<ChannelStream> streams;
    };
    const Case cases[] = {
        {6, 0x3F, false, {{0, 1}, {2}, {3}, {4, 5}}},   // 5.1
        {6, 0, false, {{0, 1}, {2}, {3}, {4, 5}}},      // no mask: 5.1
        {6, 0x3F, true, {{0, 1}, {2, 3}, {4, 5}}},      // centre with LFE
        {6, 0x60F, false, {{0, 1}, {2}, {3}, {4, 5}}},  // 5.1 with side speakers
        {8, 0x63F, false, {{0, 1}, {2}, {3}, {4, 5}, {6, 7}}},
        {7, 0x70F, false, {{0, 1}, {2}, {3}, {4}, {5, 6}}},  // 6.1: back centre alone
        {4, 0x33, false, {{0, 1}, {2, 3}}},
        {4, 0, false, {{0, 1}, {2, 3}}},
        {3, 0x7, false, {{0, 1}, {2}}},
        {3, 0x5, false, {{0}, {1}, {2}}},           // left and centre: no pair
        {5, 0x3, false, {{0, 1}, {2}, {3}, {4}}},   // channels past the mask
        {5, 0x7003, false, {{0, 1}, {2, 4}, {3}}},  // top front L C R
        {4, 0xC0 | 0x3, false, {{0, 1}, {2, 3}}},   // front of centre
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, mask " + std::to_string(c.mask));
        const StreamLayout layout = pairedLayout(c.channels, c.mask, c.pairCentre);
        EXPECT_EQ(layout.streams, c.streams);
        EXPECT_EQ(layout.frameLength(), 36864 * c.channels);
        EXPECT_EQ(streamTableProblem(c.channels, layout.streams), "");
    }
    // Mono, stereo and more than eight channels stay one stream.
    for (const int32_t channels : {1, 2, 9}) {
        const StreamLayout layout = pairedLayout(channels, 0);
        EXPECT_FALSE(layout.split());
        EXPECT_EQ(layout.frameLength(), 73728);
    }
}

TEST(StreamTable, OnlyATableThatTakesEveryChannelOnceIsAccepted) {
    const std::pair<std::vector<ChannelStream>, std::string> cases[] = {
        {{{0, 1}, {2, 2}}, "channel 2 in two streams"},
        {{{0, 1}}, "a stream table that leaves a channel out"},
        {{{0, 1, 2}}, "a stream of 3 channels"},
        {{{0, 1}, {}}, "a stream of 0 channels"},
        {{{0, 1}, {3}}, "a stream of channel 3"},
    };
    for (const auto& [streams, problem] : cases) EXPECT_EQ(streamTableProblem(3, streams), problem);
    EXPECT_EQ(streamTableProblem(2, {{0, 1}}), "a stream table for 2 channels");
}

TEST(SplitFrame, PairsArePaddedAndAPartialSampleFrameComesBack) {
    const StreamLayout layout = pairedLayout(3, 0x7);  // {0, 1}, {2}
    // Two whole sample frames and the first channel of a third.
    const Frame frame{1, 2, 3, 4, 5, 6, 7};
    StreamFrames parts;
    splitFrame(layout, frame, parts);
    EXPECT_EQ(parts.parts[0], (Frame{1, 2, 4, 5, 7, 0}));
    EXPECT_EQ(parts.parts[1], (Frame{3, 6}));
    EXPECT_EQ(streamSampleCount(layout, 0, 7), 5);
    EXPECT_EQ(streamSampleCount(layout, 1, 7), 2);
    Frame back;
    joinFrame(layout, parts, 7, back);
    EXPECT_EQ(back, frame);
}

// An extensible WAV file with the channel mask.
std::string extensibleWav(int channels, uint32_t mask, const Frame& samples) {
    std::string body(40, '\0');
    storeLe16(&body[0], 0xFFFE);
    storeLe16(&body[2], static_cast<uint16_t>(channels));
    storeLe32(&body[4], 44100);
    storeLe32(&body[8], 44100u * 2u * static_cast<uint32_t>(channels));
    storeLe16(&body[12], static_cast<uint16_t>(2 * channels));
    storeLe16(&body[14], 16);
    storeLe16(&body[16], 22);
    storeLe16(&body[18], 16);
    storeLe32(&body[20], mask);
    const uint8_t pcm[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    body.replace(24, 16, reinterpret_cast<const char*>(pcm), 16);
    std::string data(2 * samples.size(), '\0');
    storeSamplesLe(reinterpret_cast<uint8_t*>(&data[0]), samples.data(), samples.size());
    std::string wav =
        "RIFF    WAVEfmt " + std::string(4, '\0') + body + "data" + std::string(4, '\0') + data;
    storeLe32(&wav[4], static_cast<uint32_t>(wav.size() - 8));
    storeLe32(&wav[16], 40);
    storeLe32(&wav[64], static_cast<uint32_t>(data.size()));
    return wav;
}

class ChannelStreamsTest : public CodecTest {};

TEST_F(ChannelStreamsTest, EveryLayoutRoundTripsOnEveryPathWithTheSameBytes) {
    struct Case {
        int channels;
        uint32_t mask;
        size_t samples;  // all channels counted
    };
    const size_t frame6 = 36864 * 6;
    const Case cases[] = {
        {6, 0x3F, 17 * frame6 + 6 * 1001},  // two segments, a short last frame
        {6, 0x3F, frame6},                  // exactly one frame
        {6, 0x3F, frame6 + 1},              // one sample into the next
        {6, 0x3F, 6 * 100 + 5},             // a partial sample frame at the end
        {4, 0x33, 4 * 5003},
        {3, 0, 3 * 4001 + 2},
        {5, 0x7003, 5 * 3001},
        {8, 0x63F, 8 * 2001},
        {6, 0x3F, 0},
    };
    int seed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.samples) +
                     " samples");
        // Channels that differ in level and content, some of them silent.
        Frame samples = tones(c.samples, c.channels, static_cast<uint32_t>(40 + seed));
        for (size_t i = 3; i < samples.size(); i += static_cast<size_t>(c.channels)) samples[i] = 0;
        const std::string wav = extensibleWav(c.channels, c.mask, samples);
        std::string first;
        for (const bool seekable : {true, false}) {
            for (const int32_t threads : {1, 4}) {
                const std::string name = "c" + std::to_string(seed++);
                options.threads = threads;
                const std::string vo = encode(wav, name, seekable);
                EXPECT_EQ(decode(name), wav);
                CompressedFile file(path(name + ".vo"));
                EXPECT_EQ(file.version, 4);
                EXPECT_EQ(file.layout.streams, pairedLayout(c.channels, c.mask).streams);
                EXPECT_EQ(file.totalSamples, static_cast<int64_t>(c.samples));
                if (seekable && threads == 1) first = vo;
                if (seekable) {
                    EXPECT_EQ(vo, first) << "threads " << threads;
                }
            }
        }
    }
}

TEST_F(ChannelStreamsTest, ADamagedStreamTableIsRefusedWithTheReason) {
    const std::string wav = extensibleWav(6, 0x3F, tones(6 * 1000, 6, 3));
    std::string vo = encode(wav);
    // The table follows the 48 stored header bytes, the escape and the count.
    const size_t table = 16 + 48 + 12;
    ASSERT_EQ(static_cast<uint8_t>(vo[table]), 4);
    vo[table + 5] = 0;  // the centre stream takes channel 0 again
    writeFile(path("bad.vo"), vo);
    try {
        CompressedFile file(path("bad.vo"));
        FAIL() << "opened";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Error - file " + path("bad.vo") +
                                             " is damaged: its stream table has channel 0 in "
                                             "two streams.");
    }
}

}  // namespace
}  // namespace vo::test
