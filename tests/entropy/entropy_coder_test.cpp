// Both residual coders: the exact segments of small frames, the cost table,
// the escape boundary, the switch from uniform histogram counts to count
// tables, the level bounds, the silent-channel paths, and round trips of long
// random segments.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "common/error.h"
#include "diagnostics/diagnostics.h"
#include "entropy/coder_harness.h"
#include "entropy/entropy_coder_v2.h"
#include "entropy/entropy_coder_v3.h"
#include "entropy/residual_model.h"

namespace vo {
namespace {

using test::decodeFrames;
using test::encodeFrames;
using test::hex;

std::vector<int32_t> sizesOf(const std::vector<Frame>& frames) {
    std::vector<int32_t> sizes;
    for (const Frame& f : frames) sizes.push_back(static_cast<int32_t>(f.size()));
    return sizes;
}

// Codes frames with one coder and reads them back with a fresh one, with
// arbitrary bytes after the segment (the next segment of a file).
template <class Coder>
std::vector<Frame> roundTrip(int32_t channels, const std::vector<Frame>& frames, uint32_t seed) {
    std::string bytes = encodeFrames<Coder>(channels, frames);
    test::Random random(seed);
    const size_t extra = random.below(5000);
    for (size_t i = 0; i < extra; ++i) bytes.push_back(static_cast<char>(random.next()));
    return decodeFrames<Coder>(channels, bytes, sizesOf(frames));
}

// Compares frame by frame and reports the first differing sample.
void expectSameFrames(const std::vector<Frame>& actual, const std::vector<Frame>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t f = 0; f < expected.size(); ++f) {
        ASSERT_EQ(actual[f].size(), expected[f].size()) << "frame " << f;
        for (size_t i = 0; i < expected[f].size(); ++i) {
            ASSERT_EQ(actual[f][i], expected[f][i]) << "frame " << f << " sample " << i;
        }
    }
}

// --------------------------------------------------------- known segments

struct KnownSegment {
    int version;
    int32_t channels;
    std::vector<Frame> frames;
    const char* bytes;
};

void PrintTo(const KnownSegment& c, std::ostream* os) {
    *os << "version " << c.version << ", " << c.channels << " channels: " << c.bytes;
}

class KnownSegments : public ::testing::TestWithParam<KnownSegment> {};

TEST_P(KnownSegments, AreProducedExactlyAndDecodeBack) {
    const KnownSegment& c = GetParam();
    const std::string bytes = c.version == 3 ? encodeFrames<EntropyCoderV3>(c.channels, c.frames)
                                             : encodeFrames<EntropyCoderV2>(c.channels, c.frames);
    EXPECT_EQ(hex(bytes), c.bytes);

    // Read back, also with the bytes of a following segment behind it.
    for (const std::string& tail : {std::string(), std::string("\xFF\x81\x7E\x00\xC3\x3C", 6)}) {
        const std::string input = bytes + tail;
        const std::vector<Frame> decoded =
            c.version == 3 ? decodeFrames<EntropyCoderV3>(c.channels, input, sizesOf(c.frames))
                           : decodeFrames<EntropyCoderV2>(c.channels, input, sizesOf(c.frames));
        expectSameFrames(decoded, c.frames);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Segments, KnownSegments,
    ::testing::Values(KnownSegment{3, 1, {{0, 0, 0, 0}}, "A0 00"},
                      KnownSegment{3, 2, {{0, 0, 0, 0}}, "D0 00"},
                      KnownSegment{3, 1, {{}}, "A0 00"}, KnownSegment{3, 2, {{}}, "D0 00"},
                      // Code numbers 1, 2, 3, 0; every cost is 0, so rate 1.
                      KnownSegment{3, 1, {{1, -1, 2, 0}}, "1F DF EC 2C D2 80 00"},
                      // Left silent: the right values are coded as a one-channel frame.
                      KnownSegment{3, 2, {{0, 5, 0, -3}}, "8F C5 20 30 00"},
                      // The last two values escape (quotient 264 at divisor 248).
                      KnownSegment{3,
                                   2,
                                   {{7, -7, 0, 1, -32768, 32767}},
                                   "0F AC 20 E5 60 00 08 2B AD FC 00 E2 D4 82 F3 D8 4C 80 00"},
                      KnownSegment{2, 1, {{0, 0, 0, 0}}, "A0 00"},
                      KnownSegment{2, 2, {{0, 0, 0, 0}}, "D0 00"},
                      KnownSegment{2, 1, {{1, -1, 2, 0}}, "7E 4C CF 63 BC 00"},
                      KnownSegment{2, 2, {{0, 5, 0, -3}}, "BF 1E E8 80 00"},
                      KnownSegment{2,
                                   2,
                                   {{7, -7, 0, 1, -32768, 32767}},
                                   "3F 2B E8 A4 80 2E FA 59 79 E7 02 E3 8E 31 BD EF 00"},
                      // Other channel counts code one silence flag.
                      KnownSegment{3, 3, {{0, 0, 0}}, "A0 00"}));

// --------------------------------------------------------- model details

TEST(CostTable, EntriesAreTruncatedSquaresTimesLogsUpTo400) {
    const residual::CostTable& cost = residual::costTable();
    EXPECT_EQ(cost[0], 0);
    EXPECT_EQ(cost[1], 0);
    EXPECT_EQ(cost[2], 2);
    EXPECT_EQ(cost[3], 9);
    EXPECT_EQ(cost[10], 230);
    EXPECT_EQ(cost[399], 953448);
    EXPECT_EQ(cost[400], 958634);
    EXPECT_EQ(cost[65535], 958634);
}

TEST(CodeNumbers, MapSamplesBothWays) {
    struct Pair {
        int16_t sample;
        uint32_t code;
    };
    for (const Pair& p : {Pair{0, 0}, Pair{1, 1}, Pair{-1, 2}, Pair{2, 3}, Pair{-2, 4},
                          Pair{32767, 65533}, Pair{-32767, 65534}, Pair{-32768, 65535}}) {
        EXPECT_EQ(residual::codeNumber(p.sample), p.code) << p.sample;
        EXPECT_EQ(residual::sampleFromCode(p.code), p.sample) << p.code;
    }
}

// A fresh coder's first value meets the divisor 16384 >> 6 = 256: code number
// 48640 (sample -24320) has quotient 190 and is coded directly, 48896 (sample
// -24448) has quotient 191 and escapes.
template <class Coder>
void checkEscapeBoundary() {
    for (int16_t sample : {int16_t{-24320}, int16_t{-24448}}) {
        SCOPED_TRACE(sample);
        Diagnostics diagnostics;
        const std::vector<Frame> frames = {{sample}};
        const std::string bytes = encodeFrames<Coder>(1, frames, &diagnostics);
        const bool escaped = sample == -24448;
        EXPECT_EQ(diagnostics.hasStatistic("Entropy Encoder overflow"), escaped);
        EXPECT_EQ(diagnostics.statistic("Entropy Encoder overflow"), escaped ? 1.0 : 0.0);
        expectSameFrames(decodeFrames<Coder>(1, bytes, {1}), frames);
        // Without diagnostics the same bytes come out.
        EXPECT_EQ(encodeFrames<Coder>(1, frames), bytes);
    }
    // Every escape counts once, and the counts add up over segments.
    Diagnostics diagnostics;
    encodeFrames<Coder>(2, {{7, -7, 0, 1, -32768, 32767}}, &diagnostics);
    EXPECT_EQ(diagnostics.statistic("Entropy Encoder overflow"), 2.0);
    encodeFrames<Coder>(2, {{-24448, -24448}}, &diagnostics);
    EXPECT_EQ(diagnostics.statistic("Entropy Encoder overflow"), 4.0);
}

TEST(EscapeBoundary, Quotient190IsCodedDirectlyAnd191Escapes) {
    checkEscapeBoundary<EntropyCoderV3>();
    checkEscapeBoundary<EntropyCoderV2>();
}

// Reads the start of a one-channel frame [x, 0, ..., 0] of n values with the
// bare engine: its bucket 0 holds n - 1 values, so the first histogram count
// shows which coding the count got.
struct HistogramStart {
    uint32_t flag = 99, rate = 99, target = 0;
};

template <class Coder>
HistogramStart readHistogramStart(size_t n, uint32_t firstTotal, bool hasRate) {
    Frame frame(n, 0);
    frame[0] = -150;  // code number 300, quotient 1 at the first divisor 256
    const std::string bytes = encodeFrames<Coder>(1, {frame});
    expectSameFrames(decodeFrames<Coder>(1, bytes, {static_cast<int32_t>(n)}), {frame});
    HistogramStart start;
    test::readSegment(bytes, [&](BitstreamFast& bits) {
        bits.startDecoding();
        start.flag = bits.decodeTargetPow2(1);
        bits.decodeUpdate(start.flag, start.flag + 1);
        if (hasRate) {
            start.rate = bits.decodeTargetPow2(2);
            bits.decodeUpdate(start.rate, start.rate + 1);
        }
        start.target = bits.decodeTarget(firstTotal);
    });
    return start;
}

TEST(HistogramCounts, Version3SwitchesToCountTablesBelow32) {
    // 32 values left: uniform over 0..32, the count itself is the target.
    HistogramStart uniform = readHistogramStart<EntropyCoderV3>(32, 33, true);
    EXPECT_EQ(uniform.flag, 0u);
    EXPECT_EQ(uniform.rate, 0u);
    EXPECT_EQ(uniform.target, 31u);
    // 31 values left: row 31 (total 266), count 30 lies in [264, 265).
    HistogramStart table = readHistogramStart<EntropyCoderV3>(31, 266, true);
    EXPECT_EQ(table.target, 264u);
}

TEST(HistogramCounts, Version2SwitchesToCountTablesBelow10) {
    HistogramStart uniform = readHistogramStart<EntropyCoderV2>(10, 11, false);
    EXPECT_EQ(uniform.flag, 0u);
    EXPECT_EQ(uniform.target, 9u);
    // Row 9 (total 176): count 8 lies in [174, 175).
    HistogramStart table = readHistogramStart<EntropyCoderV2>(9, 176, false);
    EXPECT_EQ(table.target, 174u);
}

// 31 zeros and one -32768, repeated over a whole frame: the rate-4 cost sum
// reaches 2,208,692,736, past 2^31, while rate 1 costs least (321,544,702).
TEST(RateChoice, CostSumsDoNotWrap) {
    Frame frame(samplesPerFrame, 0);
    for (size_t i = 31; i < frame.size(); i += 32) frame[i] = -32768;
    const std::string bytes = encodeFrames<EntropyCoderV3>(1, {frame});
    test::readSegment(bytes, [&](BitstreamFast& bits) {
        bits.startDecoding();
        const uint32_t flag = bits.decodeTargetPow2(1);
        EXPECT_EQ(flag, 0u);
        bits.decodeUpdate(flag, flag + 1);
        EXPECT_EQ(bits.decodeTargetPow2(2), 0u);  // rate 1
    });
    expectSameFrames(decodeFrames<EntropyCoderV3>(1, bytes, {samplesPerFrame}), {frame});
}

// From any level at or above 64 and below 2^21, no code number at any rate
// leaves that band (the update rises with u, so 0 and 65535 bound it).
TEST(Levels, Version3StaysBetween64And2To21) {
    for (int32_t level = 64; level < (1 << 21); ++level) {
        for (int32_t rate = 1; rate <= 4; ++rate) {
            const int32_t low = RulesV3::update(level, 0, rate);
            const int32_t high = RulesV3::update(level, 65535, rate);
            if (low < 64 || high >= (1 << 21)) {
                FAIL() << "level " << level << " rate " << rate << " gives " << low << ".." << high;
            }
        }
    }
}

TEST(Levels, Version3FloorHoldsInACodedSegment) {
    test::Random random(test::entropySeed());
    std::vector<Frame> frames = {test::residuals(8000, random, 3000, 100), Frame(20000, 0),
                                 test::residuals(8000, random, 2), Frame(20000, 0)};
    frames[1][0] = 1;  // not silent, so the zeros are coded
    frames[3][1] = -1;
    test::writeSegment([&](BitstreamFast& bits) {
        EntropyCoderV3 coder(2, bits);
        for (size_t f = 0; f < frames.size(); ++f) {
            coder.encodeBlock(frames[f]);
            EXPECT_GE(coder.level(0), 64) << "frame " << f;
            EXPECT_GE(coder.level(1), 64) << "frame " << f;
        }
        // Long runs of zeros leave the levels in their resting band.
        EXPECT_LE(coder.level(0), 79);
        EXPECT_LE(coder.level(1), 79);
        coder.finishEncoding();
        bits.flush();
    });
}

TEST(Levels, Version2FallsTo15AndTheDivisorStaysAt1) {
    // Runs of zeros, each after one value (a silent frame is not coded and
    // would change nothing).
    std::vector<Frame> coded = {Frame(3000, 0), {0, 90, -95, 1}, Frame(3000, 0)};
    coded[0][0] = 1000;
    coded[2][0] = 1;
    const std::string bytes = test::writeSegment([&](BitstreamFast& bits) {
        EntropyCoderV2 coder(1, bits);
        coder.encodeBlock(coded[0]);
        EXPECT_EQ(coder.level(0), 15);
        coder.encodeBlock(coded[1]);  // code numbers 179 and 189: bare quotients
        coder.encodeBlock(coded[2]);
        EXPECT_EQ(coder.level(0), 15);
        coder.finishEncoding();
        bits.flush();
    });
    test::readSegment(bytes, [&](BitstreamFast& bits) {
        EntropyCoderV2 coder(1, bits);
        coder.startDecoding();
        Frame out;
        for (const Frame& frame : coded) {
            coder.decodeBlock(out, static_cast<int32_t>(frame.size()));
            EXPECT_EQ(out, frame);
        }
        EXPECT_EQ(coder.level(0), 15);
    });
}

// In a frame with one silent channel, level 0 follows the coded channel even
// when that is the right one, and level 1 keeps its value; an all-silent
// frame changes neither.
template <class Coder>
void checkSilentChannelLevels() {
    const std::vector<Frame> frames = {
        {0, 900, 0, -700, 0, 1200, 0, 5},  // left silent
        {0, 0, 0, 0},                      // both silent
        {300, 0, -200, 0, 100, 0, 50, 0},  // right silent
        {40, -30, 20, -10, 0, 0, 7, 9},    // both coded
    };
    struct Levels {
        int32_t left, right;
    };
    std::vector<Levels> written;
    const std::string bytes = test::writeSegment([&](BitstreamFast& bits) {
        Coder coder(2, bits);
        for (const Frame& frame : frames) {
            coder.encodeBlock(frame);
            written.push_back({coder.level(0), coder.level(1)});
        }
        coder.finishEncoding();
        bits.flush();
    });
    EXPECT_NE(written[0].left, residual::initialLevel);
    EXPECT_EQ(written[0].right, residual::initialLevel);
    EXPECT_EQ(written[1].left, written[0].left);
    EXPECT_EQ(written[1].right, residual::initialLevel);
    EXPECT_NE(written[2].left, written[1].left);
    EXPECT_EQ(written[2].right, residual::initialLevel);
    EXPECT_NE(written[3].right, residual::initialLevel);

    test::readSegment(bytes, [&](BitstreamFast& bits) {
        Coder coder(2, bits);
        coder.startDecoding();
        Frame out;
        for (size_t f = 0; f < frames.size(); ++f) {
            coder.decodeBlock(out, static_cast<int32_t>(frames[f].size()));
            EXPECT_EQ(out, frames[f]) << "frame " << f;
            EXPECT_EQ(coder.level(0), written[f].left) << "frame " << f;
            EXPECT_EQ(coder.level(1), written[f].right) << "frame " << f;
        }
    });
}

TEST(SilentChannels, LevelsFollowOnlyTheCodedValues) {
    checkSilentChannelLevels<EntropyCoderV3>();
    checkSilentChannelLevels<EntropyCoderV2>();
}

TEST(SilentChannels, OddTwoChannelFrameIsRefused) {
    try {
        encodeFrames<EntropyCoderV3>(2, {{0, 5, 7}});
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(),
                     "Internal error - a two-channel frame must have an even number of samples.");
    }
    // A damaged file may ask for a frame of one sample whose flags say that
    // one channel is silent: the other then has no value to code.
    for (const Frame& frame : {Frame{5, 0}, Frame{0, 5}}) {
        const std::string bytes = encodeFrames<EntropyCoderV3>(2, {frame});
        try {
            decodeFrames<EntropyCoderV3>(2, bytes, {1});
            FAIL() << "no error";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "Internal error - probably due to corrupt input file.");
        }
    }
}

// ------------------------------------------------------ split histograms

// Version 4's coder: a frame that codes both of two channels may give each
// channel a histogram of its own.
class SplitCoder : public EntropyCoder {
  public:
    SplitCoder(int32_t channels, BitstreamFast& bits, Diagnostics* diagnostics = nullptr)
        : coder_(channels, bits, diagnostics, true) {}
    void finishEncoding() override { coder_.finishEncoding(); }
    void encodeBlock(const Frame& samples) override { coder_.encodeBlock(samples); }
    void decodeBlock(Frame& out, int32_t count) override { coder_.decodeBlock(out, count); }
    void startDecoding() override { coder_.startDecoding(); }

  private:
    EntropyCoderV3 coder_;
};

// Two channels of unlike values (a difference channel of dither beside
// music) want a histogram each; two alike channels keep the shared one and
// pay only the flag. Either way the frames decode back.
TEST(SplitHistograms, ChosenWhenTheChannelsDifferAndOtherwiseCostOnlyTheFlag) {
    struct Case {
        const char* name;
        int32_t small;  // the first channel's largest magnitude
        int32_t large;  // the second channel's
        bool smaller;   // the split coder must win clearly
    };
    for (const Case& c :
         {Case{"unlike channels", 2, 3000, true}, Case{"alike channels", 3000, 3000, false}}) {
        SCOPED_TRACE(c.name);
        test::Random random(77);
        std::vector<Frame> frames;
        for (size_t n : {size_t{73728}, size_t{4096}, size_t{2}}) {
            Frame f(n);
            for (size_t i = 0; i < n; ++i) {
                const int32_t m = (i & 1) ? c.large : c.small;
                f[i] = static_cast<int16_t>(static_cast<int32_t>(random.below(2 * m + 1)) - m);
            }
            f[0] = 1;  // neither channel silent
            f[1] = 1;
            frames.push_back(f);
        }
        const std::string joint = encodeFrames<EntropyCoderV3>(2, frames);
        const std::string split = encodeFrames<SplitCoder>(2, frames);
        if (c.smaller) {
            EXPECT_LT(split.size() * 100, joint.size() * 99);
        } else {
            EXPECT_LE(split.size(), joint.size() + 1);
        }
        expectSameFrames(decodeFrames<SplitCoder>(2, split, sizesOf(frames)), frames);
    }
}

// --------------------------------------------------------- round trips

enum class Signal { Small, Spiky, FullScale, LeftSilent, RightSilent, Mixed };

struct RoundTripCase {
    const char* name;
    int version;
    int32_t channels;
    Signal signal;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

std::string caseName(const ::testing::TestParamInfo<RoundTripCase>& info) {
    return info.param.name;
}

std::vector<Frame> makeSegment(const RoundTripCase& c, test::Random& random) {
    // Long and short frames (0 and 1 or 2 values among them), so the buffer
    // exchanges fall at many places within frames and between them.
    const std::vector<size_t> sizes = c.channels == 2
                                          ? std::vector<size_t>{73728, 2, 0, 4094, 30000, 73728}
                                          : std::vector<size_t>{73728, 1, 0, 3, 4097, 73727};
    std::vector<Frame> frames;
    for (size_t f = 0; f < sizes.size(); ++f) {
        const size_t n = sizes[f];
        Frame frame;
        switch (c.signal) {
            case Signal::Small:
                frame = test::residuals(n, random, 40);
                break;
            case Signal::Spiky:
                frame = test::residuals(n, random, 2000, 300);
                break;
            case Signal::FullScale:
                frame = test::noise(n, random.next(), 32767);
                for (size_t i = 0; i < n; i += 97) frame[i] = -32768;
                break;
            case Signal::LeftSilent:
            case Signal::RightSilent:
                frame = test::residuals(n, random, 300, 1000);
                for (size_t i = c.signal == Signal::LeftSilent ? 0 : 1; i < n; i += 2) frame[i] = 0;
                break;
            case Signal::Mixed:
                // Silent frames, one-silent frames and full frames in turn.
                frame = test::residuals(n, random, 500, 2000);
                if (f % 3 == 1) frame.assign(n, 0);
                if (f % 3 == 2 && c.channels == 2) {
                    for (size_t i = f & 1; i < n; i += 2) frame[i] = 0;
                }
                break;
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, LongRandomSegmentsComeBackExactly) {
    const RoundTripCase& c = GetParam();
    const uint32_t seed = test::entropySeed() ^ static_cast<uint32_t>(c.signal) * 7919u ^
                          static_cast<uint32_t>(c.channels * 31 + c.version);
    SCOPED_TRACE("seed " + std::to_string(seed) + " (VO_SEED replays)");
    test::Random random(seed);
    const std::vector<Frame> frames = makeSegment(c, random);
    const std::vector<Frame> decoded =
        c.version == 4   ? roundTrip<SplitCoder>(c.channels, frames, seed)
        : c.version == 3 ? roundTrip<EntropyCoderV3>(c.channels, frames, seed)
                         : roundTrip<EntropyCoderV2>(c.channels, frames, seed);
    expectSameFrames(decoded, frames);
}

INSTANTIATE_TEST_SUITE_P(
    Segments, RoundTrip,
    ::testing::Values(RoundTripCase{"V3MonoSmall", 3, 1, Signal::Small},
                      RoundTripCase{"V3MonoSpiky", 3, 1, Signal::Spiky},
                      RoundTripCase{"V3MonoFullScale", 3, 1, Signal::FullScale},
                      RoundTripCase{"V3MonoMixed", 3, 1, Signal::Mixed},
                      RoundTripCase{"V3StereoSmall", 3, 2, Signal::Small},
                      RoundTripCase{"V3StereoFullScale", 3, 2, Signal::FullScale},
                      RoundTripCase{"V3StereoLeftSilent", 3, 2, Signal::LeftSilent},
                      RoundTripCase{"V3StereoRightSilent", 3, 2, Signal::RightSilent},
                      RoundTripCase{"V3StereoMixed", 3, 2, Signal::Mixed},
                      RoundTripCase{"V3ThreeChannels", 3, 3, Signal::Spiky},
                      RoundTripCase{"V4StereoSpiky", 4, 2, Signal::Spiky},
                      RoundTripCase{"V4StereoMixed", 4, 2, Signal::Mixed},
                      RoundTripCase{"V2MonoSmall", 2, 1, Signal::Small},
                      RoundTripCase{"V2MonoFullScale", 2, 1, Signal::FullScale},
                      RoundTripCase{"V2MonoMixed", 2, 1, Signal::Mixed},
                      RoundTripCase{"V2StereoSpiky", 2, 2, Signal::Spiky},
                      RoundTripCase{"V2StereoLeftSilent", 2, 2, Signal::LeftSilent},
                      RoundTripCase{"V2StereoRightSilent", 2, 2, Signal::RightSilent},
                      RoundTripCase{"V2StereoMixed", 2, 2, Signal::Mixed}),
    caseName);

// Coding is deterministic and independent per coder: two coders interleaved
// frame by frame give the same bytes as each alone.
TEST(RoundTrip, InterleavedCodersDoNotShareState) {
    test::Random random(test::entropySeed());
    const std::vector<Frame> a = {test::residuals(5000, random, 300, 500),
                                  test::residuals(5000, random, 30)};
    const std::vector<Frame> b = {test::residuals(6000, random, 3000, 50),
                                  test::residuals(4000, random, 3)};
    const std::string aloneA = encodeFrames<EntropyCoderV3>(2, a);
    const std::string aloneB = encodeFrames<EntropyCoderV3>(2, b);
    std::string togetherB;
    const std::string togetherA = test::writeSegment([&](BitstreamFast& bitsA) {
        togetherB = test::writeSegment([&](BitstreamFast& bitsB) {
            EntropyCoderV3 coderA(2, bitsA);
            EntropyCoderV3 coderB(2, bitsB);
            for (size_t f = 0; f < a.size(); ++f) {
                coderA.encodeBlock(a[f]);
                coderB.encodeBlock(b[f]);
            }
            coderA.finishEncoding();
            coderB.finishEncoding();
            bitsB.flush();
            bitsA.flush();
        });
    });
    EXPECT_EQ(togetherA, aloneA);
    EXPECT_EQ(togetherB, aloneB);
}

}  // namespace
}  // namespace vo
