// Format version 4: the frame head, and whole files of the material each of
// its rules is for, written and read on every path (seekable and -noseek,
// one and two threads).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "codec/codec_test_support.h"
#include "codec/compressed_file.h"
#include "codec/format_version.h"
#include "codec/frame_head.h"
#include "common/wrap.h"

namespace vo {
namespace {

using test::CodecTest;

FormatRules wastedOnly() {
    FormatRules rules;
    rules.wastedBits = true;
    return rules;
}

TEST(FrameHead, WastedBitsAreCountedPerChannelAndShiftedBack) {
    struct Case {
        const char* name;
        int32_t channels;
        Frame samples;
        uint8_t first, second;
        Frame shifted;
    };
    const Case cases[] = {
        {"per channel", 2, {4, 6, 8, -12, -4, 2}, 2, 1, {1, 3, 2, -6, -1, 1}},
        {"odd samples waste nothing", 2, {3, 8, 5, 16}, 0, 3, {3, 1, 5, 2}},
        {"a silent channel counts 0", 2, {0, 8, 0, 24}, 0, 3, {0, 1, 0, 3}},
        {"the most negative sample", 1, {-32768, -32768}, 15, 0, {-1, -1}},
        {"mono", 1, {2, -6, 10}, 1, 0, {1, -3, 5}},
        {"more channels share one count", 3, {4, 8, 12, 16, 20, 2}, 1, 0, {2, 4, 6, 8, 10, 1}},
        {"all zero", 2, {0, 0, 0, 0}, 0, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frame samples = c.samples;
        FrameHead head;
        head.differenceNoSide = true;  // a fresh head starts from the defaults
        startFrameHead(wastedOnly(), c.channels, samples, head);
        EXPECT_FALSE(head.differenceNoSide);
        EXPECT_EQ(head.wasted[0], c.first);
        EXPECT_EQ(head.wasted[1], c.second);
        EXPECT_EQ(samples, c.shifted);
        finishFrameHead(wastedOnly(), c.channels, samples, head);
        EXPECT_EQ(samples, c.samples);
        // Without the rule nothing is counted or shifted.
        Frame untouched = c.samples;
        startFrameHead(FormatRules{}, c.channels, untouched, head);
        EXPECT_EQ(untouched, c.samples);
        EXPECT_EQ(head.wasted[0] + head.wasted[1], 0);
    }
}

// Material for each rule, as interleaved samples of the given channels.
struct Material {
    const char* name;
    int32_t channels;
    std::function<Frame(size_t frames)> make;
    bool ruleMaterial;  // v4 is meant to be smaller than v3 on it
};

size_t samplesOf(size_t frames, int32_t channels) {
    return static_cast<size_t>(test::samplesForFrames(static_cast<int>(frames), 2 * 501)) / 2 *
           static_cast<size_t>(channels);
}

Frame stereoFrom(size_t frames, const std::function<int16_t(int16_t left, size_t i)>& right) {
    Frame s = test::tones(samplesOf(frames, 2), 2, 17);
    for (size_t i = 0; i < s.size(); i += 2) s[i + 1] = right(s[i], i);
    return s;
}

std::vector<Material> materials() {
    return {
        {"dual mono", 2,
         [](size_t f) { return stereoFrom(f, [](int16_t l, size_t) { return l; }); }, true},
        {"dithered near-mono", 2,
         [](size_t f) {
             return stereoFrom(f, [](int16_t l, size_t i) {
                 return toInt16(l + static_cast<int32_t>((i * 2654435761u) >> 30) - 1);
             });
         },
         true},
        {"anti-phase", 2,
         [](size_t f) { return stereoFrom(f, [](int16_t l, size_t) { return toInt16(-l); }); },
         true},
        {"one silent channel", 2,
         [](size_t f) {
             // Noise that is smoothed like music: the side input of the
             // silent channel would make its predictions wander.
             Frame s = test::noise(samplesOf(f, 2), 31, 6000);
             int32_t smooth = 0;
             for (size_t i = 0; i < s.size(); i += 2) {
                 smooth = (smooth * 7 + s[i]) / 8;
                 s[i] = toInt16(smooth);
                 s[i + 1] = 0;
             }
             return s;
         },
         true},
        {"all even, mono", 1,
         [](size_t f) {
             Frame s = test::tones(samplesOf(f, 1), 1, 23);
             for (int16_t& v : s) v = static_cast<int16_t>(v & ~1);
             return s;
         },
         true},
        {"ordinary stereo", 2, [](size_t f) { return test::tones(samplesOf(f, 2), 2, 29); }, false},
    };
}

class Version4 : public CodecTest {
  protected:
    std::string encodeAs(int32_t version, const std::string& wav, const std::string& name,
                         bool seekable, int32_t threads) {
        options.version = version;
        options.threads = threads;
        const std::string bytes = encode(wav, name, seekable);
        options.version = defaultFormatVersion;
        return bytes;
    }
};

TEST_F(Version4, EveryRulesMaterialRoundTripsOnEveryPathAndShrinks) {
    options.overwrite = true;
    for (const Material& m : materials()) {
        for (const bool seekable : {true, false}) {
            SCOPED_TRACE(testing::Message() << m.name << (seekable ? "" : ", -noseek"));
            test::WavShape shape;
            shape.channels = m.channels;
            const std::string wav = test::makeWav(shape, m.make(3));
            const std::string v3 = encodeAs(3, wav, "v3", seekable, 1);
            const std::string v4 = encodeAs(4, wav, "v4", seekable, 1);
            ASSERT_EQ(v4.substr(0, 4), "VO04");
            EXPECT_TRUE(encodeAs(4, wav, "v4", seekable, 2) == v4) << "threads change the bytes";
            for (const int32_t threads : {1, 2}) {
                options.threads = threads;
                EXPECT_TRUE(decode("v4") == wav) << threads << " threads";
            }
            if (m.ruleMaterial) {
                EXPECT_LT(v4.size(), v3.size());
            } else {
                // A guard against a rule that harms ordinary material (the
                // corpus is the real measure).
                EXPECT_LE(v4.size(), v3.size() + v3.size() / 1000);
            }
        }
    }
}

// Segments of 16 frames restart every rule's state: a file of two segments
// decodes the same on the threads that decode segments apart.
TEST_F(Version4, SegmentsDecodeApart) {
    options.overwrite = true;
    for (const Material& m : materials()) {
        if (m.channels != 2 || !m.ruleMaterial) continue;
        SCOPED_TRACE(m.name);
        const std::string wav = test::makeWav(test::WavShape{}, m.make(17));
        const std::string v4 = encodeAs(4, wav, "v4", true, 1);
        EXPECT_TRUE(encodeAs(4, wav, "v4", true, 3) == v4);
        for (const int32_t threads : {1, 3}) {
            options.threads = threads;
            EXPECT_TRUE(decode("v4") == wav) << threads << " threads";
        }
        EXPECT_EQ(CompressedFile(path("v4.vo")).segmentCount(), 2);
    }
}

}  // namespace
}  // namespace vo
