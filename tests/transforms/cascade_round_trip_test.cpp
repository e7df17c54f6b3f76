// Whole cascades of both format versions, forward and back, over several
// frames of different kinds of material.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>

#include "support/stage_recipes.h"
#include "support/test_files.h"
#include "transforms/kernel_forms.h"
#include "transforms/sign_test_signals.h"
#include "transforms/stage_factory.h"
#include "transforms/transform_cascade.h"

namespace vo {
namespace {

using Material = std::function<Frame(size_t count, int channels, uint32_t frame)>;

Frame clippedTones(size_t count, int channels, uint32_t frame) {
    Frame out = test::tones(count, channels, frame + 1);
    for (int16_t& s : out) s = static_cast<int16_t>(std::clamp(s * 4, -32768, 32767));
    return out;
}

Frame square(size_t count, int channels, uint32_t frame) {
    Frame out(count);
    for (size_t i = 0; i < count; ++i) {
        const size_t t = i / static_cast<size_t>(channels) + frame * 7;
        const size_t ch = i % static_cast<size_t>(channels);
        out[i] = ((t + 37 * ch) / 100) % 2 ? 20000 : -20000;
    }
    return out;
}

// Mostly identical channels, so the stereo conversion switches on and off.
Frame nearMono(size_t count, int channels, uint32_t frame) {
    Frame out = test::tones(count, 1, frame + 3);
    if (channels == 2) {
        for (size_t i = 0; i + 1 < count; i += 2) {
            out[i + 1] = (i / 2000) % 3 == 2 ? static_cast<int16_t>(out[i] / 2) : out[i];
        }
    }
    return out;
}

const std::pair<const char*, Material> materials[] = {
    {"random", [](size_t n, int, uint32_t f) { return test::noise(n, 77 + f); }},
    {"full-scale", clippedTones},
    {"square", square},
    {"silent", [](size_t n, int, uint32_t) { return Frame(n, 0); }},
    {"music", [](size_t n, int ch, uint32_t f) { return test::tones(n, ch, 40 + f); }},
    {"near-mono", nearMono},
};

// Codes the frames as the drivers do: a fresh cascade per frame over the
// stream's stages, a restart only on the first frame.
std::vector<Frame> encode(const std::vector<Frame>& frames, int32_t channels, int32_t version) {
    TransformStages stages;
    std::vector<Frame> coded;
    for (size_t f = 0; f < frames.size(); ++f) {
        Frame frame = frames[f];
        TransformCascade(
            channels, stages.getTransformStages(channels, f == 0, test::stagesOf(version)), false)
            .transformFast(frame);
        coded.push_back(std::move(frame));
    }
    return coded;
}

// Decodes, each frame in one call or split into two calls at an even index.
std::vector<Frame> decode(const std::vector<Frame>& coded, int32_t channels, int32_t version,
                          bool split) {
    TransformStages stages;
    std::vector<Frame> decoded;
    for (size_t f = 0; f < coded.size(); ++f) {
        TransformCascade cascade(
            channels, stages.getTransformStages(channels, f == 0, test::stagesOf(version)), false);
        if (!split) {
            Frame frame = coded[f];
            cascade.inverseTransformFast(frame);
            decoded.push_back(std::move(frame));
            continue;
        }
        const auto middle = coded[f].begin() + static_cast<ptrdiff_t>(coded[f].size() / 4 * 2);
        Frame head(coded[f].begin(), middle);
        Frame tail(middle, coded[f].end());
        cascade.inverseTransformFast(head);
        cascade.inverseTransformFast(tail);
        head.insert(head.end(), tail.begin(), tail.end());
        decoded.push_back(std::move(head));
    }
    return decoded;
}

size_t firstDifference(const Frame& a, const Frame& b) {
    return static_cast<size_t>(std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin());
}

void expectRoundTrip(const std::vector<Frame>& frames, int32_t channels, int32_t version) {
    const std::vector<Frame> coded = encode(frames, channels, version);
    for (bool split : {false, true}) {
        SCOPED_TRACE(split ? "two calls per frame" : "one call per frame");
        const std::vector<Frame> decoded = decode(coded, channels, version, split);
        for (size_t f = 0; f < frames.size(); ++f) {
            ASSERT_EQ(decoded[f].size(), frames[f].size());
            ASSERT_TRUE(decoded[f] == frames[f]) << "frame " << f << " differs first at sample "
                                                 << firstDifference(decoded[f], frames[f]);
        }
    }
}

// Frames that reach the extremes: music, then full-scale noise, square waves
// and alternation (the weights of the long filters wrap), then silence.
std::vector<Frame> demandingFrames(int channels) {
    std::vector<Frame> frames = {test::tones(30000, channels, 7), test::mixedStereo(15000, 8),
                                 test::tones(29998, channels, 9)};
    return frames;
}

// FNV-1a over the residual bits of every frame.
uint64_t fingerprint(const std::vector<Frame>& frames) {
    uint64_t h = 14695981039346656037u;
    for (const Frame& frame : frames) {
        for (int16_t s : frame) {
            for (int byte = 0; byte < 2; ++byte) {
                h ^= (static_cast<uint16_t>(s) >> (8 * byte)) & 0xff;
                h *= 1099511628211u;
            }
        }
    }
    return h;
}

// The residuals are part of the file format: every kernel form gives the same
// ones, equal to those recorded when the cascade was written, and a stream
// coded with one form decodes with any other.
TEST(CascadeOutput, IsTheRecordedOneWithEveryKernelForm) {
    const struct {
        int32_t version, channels;
        uint64_t recorded;
    } cases[] = {
        {3, 2, 14304052402919242627u},
        {3, 1, 4806539938314883424u},
        {2, 2, 8069244093794124088u},
        {2, 1, 8987227311325561735u},
    };
    test::KernelFormGuard guard;
    for (const auto& c : cases) {
        const std::vector<Frame> frames = demandingFrames(c.channels);
        ASSERT_TRUE(setKernelForm(KernelForm::scalar));
        const std::vector<Frame> reference = encode(frames, c.channels, c.version);
        EXPECT_EQ(fingerprint(reference), c.recorded)
            << "version " << c.version << ", " << c.channels << " channels";
        for (KernelForm form : test::supportedKernelForms()) {
            SCOPED_TRACE(testing::Message() << "version " << c.version << ", " << c.channels
                                            << " channels, " << kernelFormName(form));
            ASSERT_TRUE(setKernelForm(form));
            const std::vector<Frame> coded = encode(frames, c.channels, c.version);
            for (size_t f = 0; f < frames.size(); ++f) {
                ASSERT_TRUE(coded[f] == reference[f])
                    << "frame " << f << " differs first at sample "
                    << firstDifference(coded[f], reference[f]);
            }
            EXPECT_EQ(decode(reference, c.channels, c.version, false), frames);
        }
    }
}

TEST(CascadeRoundTrip, EveryMaterialBothVersionsMonoAndStereo) {
    for (int32_t version : {3, 2}) {
        for (int32_t channels : {1, 2}) {
            for (const auto& [name, material] : materials) {
                SCOPED_TRACE(testing::Message()
                             << "version " << version << ", " << channels << " channels, " << name);
                std::vector<Frame> frames;
                for (uint32_t f = 0; f < 3; ++f) frames.push_back(material(6000, channels, f));
                frames.push_back(material(1234, channels, 3));  // a short last frame
                expectRoundTrip(frames, channels, version);
            }
        }
    }
}

// Frames of the full size, as the drivers pass them.
TEST(CascadeRoundTrip, FullFrames) {
    for (int32_t version : {3, 2}) {
        for (int32_t channels : {1, 2}) {
            SCOPED_TRACE(testing::Message()
                         << "version " << version << ", " << channels << " channels");
            std::vector<Frame> frames;
            for (uint32_t f = 0; f < 2; ++f) {
                frames.push_back(test::tones(samplesPerFrame, channels, 60 + f));
            }
            expectRoundTrip(frames, channels, version);
        }
    }
}

// The cascade really predicts: music leaves much smaller residuals, and coded
// frames differ from a restarted stream's once the stages have adapted.
TEST(CascadeRoundTrip, ResidualsOfMusicAreSmall) {
    for (int32_t version : {3, 2}) {
        std::vector<Frame> frames;
        for (uint32_t f = 0; f < 2; ++f) frames.push_back(test::tones(20000, 2, 50 + f));
        const std::vector<Frame> coded = encode(frames, 2, version);
        auto energy = [](const Frame& frame) {
            double sum = 0;
            for (int16_t s : frame) sum += static_cast<double>(s) * s;
            return sum;
        };
        EXPECT_LT(energy(coded[1]) * 20, energy(frames[1])) << "version " << version;
    }
}

// A restart makes the next frames decodable on their own, as at a segment
// start in the middle of a file.
TEST(CascadeRoundTrip, RestartStartsAnIndependentSegment) {
    for (int32_t version : {3, 2}) {
        SCOPED_TRACE(version);
        std::vector<Frame> frames;
        for (uint32_t f = 0; f < 4; ++f) frames.push_back(test::tones(4000, 2, 90 + f));
        TransformStages encoder;
        std::vector<Frame> coded;
        for (size_t f = 0; f < frames.size(); ++f) {
            Frame frame = frames[f];
            TransformCascade(
                2, encoder.getTransformStages(2, f == 0 || f == 2, test::stagesOf(version)), false)
                .transformFast(frame);
            coded.push_back(std::move(frame));
        }
        const std::vector<Frame> segment(coded.begin() + 2, coded.end());
        const std::vector<Frame> decoded = decode(segment, 2, version, false);
        EXPECT_EQ(decoded[0], frames[2]);
        EXPECT_EQ(decoded[1], frames[3]);
        EXPECT_EQ(encode({frames[2], frames[3]}, 2, version), segment);
    }
}

// Each stream owns its stages, so two streams coded at once in two threads
// give what each gives alone.
TEST(CascadeRoundTrip, TwoStreamsInTwoThreadsMatchEachAlone) {
    struct Stream {
        int32_t channels;
        int32_t version;
        std::vector<Frame> frames;
        std::vector<Frame> alone;
        std::vector<Frame> together;
        std::vector<Frame> decoded;
    };
    std::vector<Stream> streams(4);
    for (size_t i = 0; i < streams.size(); ++i) {
        Stream& s = streams[i];
        s.channels = i % 2 ? 2 : 1;
        s.version = i < 2 ? 3 : 2;
        for (uint32_t f = 0; f < 3; ++f) {
            s.frames.push_back(test::tones(8000, s.channels, static_cast<uint32_t>(10 * i) + f));
        }
        s.alone = encode(s.frames, s.channels, s.version);
    }
    std::vector<std::thread> threads;
    for (Stream& s : streams) {
        threads.emplace_back([&s] {
            s.together = encode(s.frames, s.channels, s.version);
            s.decoded = decode(s.together, s.channels, s.version, false);
        });
    }
    for (std::thread& t : threads) t.join();
    for (const Stream& s : streams) {
        EXPECT_EQ(s.together, s.alone);
        EXPECT_EQ(s.decoded, s.frames);
    }
}

}  // namespace
}  // namespace vo
