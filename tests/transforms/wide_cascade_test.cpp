// The stage list for wide samples: at 16 bits it is the 16-bit list (on
// signals where that list wraps none of its sums), and at every width the
// inverse gives back what the forward pass took, frame after frame.
#include "transforms/wide_cascade.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/stage_recipes.h"
#include "support/test_files.h"
#include "transforms/stage_factory.h"
#include "transforms/transform_cascade.h"

namespace vo {
namespace {

using WideMaterial = std::function<WideFrame(size_t count, int channels, int bits, uint32_t f)>;

// 16-bit material widened: tones and hiss moved up to the top of W bits.
WideFrame scaledTones(size_t count, int channels, int bits, uint32_t f) {
    const Frame t = test::tones(count, channels, 11 + f);
    WideFrame out(t.begin(), t.end());
    for (int32_t& v : out) v = v * (1 << (bits - 16)) + (v & 3);
    return out;
}

// Channels that are the same, then opposite, then apart: both stereo
// switches turn on and off.
WideFrame phases(size_t count, int channels, int bits, uint32_t f) {
    WideFrame out = scaledTones(count, 1, bits, f);
    if (channels == 2)
        for (size_t i = 0; i + 1 < count; i += 2) {
            const size_t part = (i / 3000) % 3;
            out[i + 1] = part == 0 ? out[i] : part == 1 ? -out[i] : out[i] / 3;
        }
    return out;
}

WideFrame fullScale(size_t count, int, int bits, uint32_t f) {
    const int32_t top = (1 << (bits - 1)) - 1;
    const Frame n = test::noise(count, 5 + f);
    WideFrame out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = (i / 7 + f) % 3 == 0 ? (n[i] < 0 ? -top - 1 : top) : n[i] * (1 << (bits - 16));
    return out;
}

WideFrame randomFull(size_t count, int, int bits, uint32_t f) {
    const Frame hi = test::noise(count, 31 + f);
    const Frame lo = test::noise(count, 97 + f);
    WideFrame out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = hi[i] * (1 << (bits - 16)) + (static_cast<uint16_t>(lo[i]) >> (32 - bits));
    return out;
}

const std::pair<const char*, WideMaterial> materials[] = {
    {"tones", scaledTones},
    {"phases", phases},
    {"full-scale", fullScale},
    {"random", randomFull},
    {"silent", [](size_t n, int, int, uint32_t) { return WideFrame(n, 0); }},
};

TEST(WideCascade, InverseRestoresEveryWidthChannelCountAndMaterial) {
    for (const int bits : {17, 20, 24}) {
        for (const int channels : {1, 2}) {
            for (const auto& [name, material] : materials) {
                SCOPED_TRACE(std::string(name) + " " + std::to_string(bits) + " bits, " +
                             std::to_string(channels) + " channels");
                WideCascade encoder(channels, bits);
                WideCascade decoder(channels, bits);
                // Frames of different lengths, the last one short.
                for (uint32_t f = 0; f < 3; ++f) {
                    const size_t count = f == 2 ? 1002 : 6000;
                    const WideFrame samples = material(count, channels, bits, f);
                    WideFrame coded = samples;
                    FrameHead head;
                    encoder.forward(coded, head);
                    for (const int32_t r : coded) {
                        ASSERT_GE(r, -(1 << (bits - 1)));
                        ASSERT_LT(r, 1 << (bits - 1));
                    }
                    decoder.inverse(coded, head);
                    ASSERT_EQ(coded, samples) << "frame " << f;
                }
            }
        }
    }
}

// The W = 16 list against the 16-bit list of version 4, residual for
// residual and flag for flag, on material whose sums stay inside the
// 16-bit list's wrapping widths.
TEST(WideCascade, At16BitsGivesTheResidualsOfThe16BitList) {
    const std::pair<const char*, std::function<Frame(size_t, int, uint32_t)>> signals[] = {
        {"tones", [](size_t n, int ch, uint32_t f) { return test::tones(n, ch, 3 + f); }},
        {"phases",
         [](size_t n, int ch, uint32_t f) {
             const WideFrame w = phases(n, ch, 16, f);
             Frame out(w.begin(), w.end());
             return out;
         }},
        {"hiss", [](size_t n, int, uint32_t f) { return test::noise(n, 9 + f, 3000); }},
        {"silent then tones",
         [](size_t n, int ch, uint32_t f) {
             Frame out = test::tones(n, ch, 1);
             if (f == 1)
                 for (size_t i = 0; i < n; i += static_cast<size_t>(ch)) out[i] = 0;
             return out;
         }},
    };
    for (const int channels : {1, 2}) {
        for (const auto& [name, signal] : signals) {
            SCOPED_TRACE(std::string(name) + ", " + std::to_string(channels) + " channels");
            TransformStages stages;
            WideCascade wide(channels, 16);
            for (uint32_t f = 0; f < 4; ++f) {
                Frame frame = signal(20000, channels, f);
                WideFrame wideFrame(frame.begin(), frame.end());
                FrameHead head;
                TransformCascade(
                    channels, stages.getTransformStages(channels, f == 0, test::stagesOf(4)), false)
                    .transformFrame(frame, head);
                FrameHead wideHead;
                wide.forward(wideFrame, wideHead);
                EXPECT_EQ(wideHead.differenceNoSide, head.differenceNoSide) << "frame " << f;
                EXPECT_EQ(wideHead.silentNoSide[0], head.silentNoSide[0]) << "frame " << f;
                EXPECT_EQ(wideHead.silentNoSide[1], head.silentNoSide[1]) << "frame " << f;
                size_t differ = 0;
                for (size_t i = 0; i < frame.size() && differ == 0; ++i)
                    if (frame[i] != wideFrame[i]) differ = i + 1;
                ASSERT_EQ(differ, 0u) << "frame " << f << ": first difference at " << differ - 1;
            }
        }
    }
}

}  // namespace
}  // namespace vo
