// Pairs of 24-bit channels that one channel determines (R = L, R = -L, one
// channel silent) or that share their low bits (R - L has more zero low bits
// than R) are coded as one channel or as (L, R - L): the pair costs about
// what its one channel does, and every byte comes back, on every road.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/run_vo.h"
#include "support/test_files.h"

namespace vo {
namespace {

using Result = test::ShellResult;

constexpr size_t framePairs = 36864;  // a stereo frame's sample pairs
constexpr int32_t lowest = -(1 << 23);

std::string le(uint32_t v, int bytes) {
    std::string out;
    for (int b = 0; b < bytes; ++b) out.push_back(static_cast<char>(v >> (8 * b)));
    return out;
}

// A 24-bit PCM WAV file of the interleaved samples.
std::string wav24(const std::vector<int32_t>& samples, int channels) {
    std::string data;
    for (int32_t v : samples) data += le(static_cast<uint32_t>(v), 3);
    const int blockAlign = 3 * channels;
    const std::string fmt = le(1, 2) + le(static_cast<uint32_t>(channels), 2) + le(48000, 4) +
                            le(static_cast<uint32_t>(48000 * blockAlign), 4) +
                            le(static_cast<uint32_t>(blockAlign), 2) + le(24, 2);
    const std::string body = "WAVE" + test::chunk("fmt ", fmt) + "data" +
                             le(static_cast<uint32_t>(data.size()), 4) + data +
                             (data.size() % 2 ? std::string(1, '\0') : std::string());
    return "RIFF" + le(static_cast<uint32_t>(body.size()), 4) + body;
}

// Music-like 24-bit values of channel c: tones in the top 16 bits, noise in
// the low 8, and now and then the extreme values.
std::vector<int32_t> music(size_t pairs, uint32_t seed) {
    const Frame tones = test::tones(pairs, 1, seed);
    const Frame low = test::noise(pairs, seed + 1, 127);
    std::vector<int32_t> out(pairs);
    for (size_t i = 0; i < pairs; ++i) {
        out[i] = int32_t{tones[i]} * 256 + low[i];
        if (i % 6007 == 5) out[i] = i % 2 ? lowest : (1 << 23) - 1;
    }
    return out;
}

int32_t reduce24(int64_t v) {
    const int64_t low = v & 0xFFFFFF;
    return static_cast<int32_t>(low >= 0x800000 ? low - 0x1000000 : low);
}

// Pair i of a fixture from the two channels' values.
using PairRule = std::function<void(size_t i, int32_t& l, int32_t& r)>;

std::vector<int32_t> pairs(size_t count, const PairRule& rule) {
    std::vector<int32_t> out(2 * count);
    for (size_t i = 0; i < count; ++i) rule(i, out[2 * i], out[2 * i + 1]);
    return out;
}

const size_t longPairs = 3 * framePairs + 1001;
const std::vector<int32_t>& musicL() {
    static const std::vector<int32_t> m = music(17 * framePairs + 1001, 3);
    return m;
}
const std::vector<int32_t>& musicR() {
    static const std::vector<int32_t> m = music(17 * framePairs + 1001, 11);
    return m;
}

struct Fixture {
    const char* name;
    size_t pairs;
    PairRule rule;
    // The pair must cost no more than this channel alone as a mono file
    // (0 L, 1 R), plus 1 %; -1: no such bound.
    int alone;
};

class PairKinds : public testing::TestWithParam<Fixture> {};

TEST_P(PairKinds, RestoreEveryByteAndCostAboutOneChannel) {
    const Fixture f = GetParam();
    test::TempDir dir;
    const std::vector<int32_t> samples = pairs(f.pairs, f.rule);
    const std::string wav = wav24(samples, 2);
    test::writeFile(dir.file("a.wav"), wav);
    // Segments on one thread and on four, one segment (-noseek) as a stream.
    const Result r = test::shell(
        dir,
        "vo -quiet a.wav && vo -quiet -threads=4 a.wav t.vo && vo -quiet -noseek a.wav n.vo && "
        "vo -quiet a.vo back.wav && vo -quiet t.vo tback.wav && vo -quiet n.vo nback.wav && "
        "vo -test a.vo n.vo");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string coded = test::readFile(dir.file("a.vo"));
    EXPECT_TRUE(test::readFile(dir.file("t.vo")) == coded) << "threads change no byte";
    EXPECT_TRUE(test::readFile(dir.file("back.wav")) == wav);
    EXPECT_TRUE(test::readFile(dir.file("tback.wav")) == wav);
    EXPECT_TRUE(test::readFile(dir.file("nback.wav")) == wav);

    if (f.alone < 0) return;
    std::vector<int32_t> one(f.pairs);
    for (size_t i = 0; i < f.pairs; ++i) one[i] = samples[2 * i + static_cast<size_t>(f.alone)];
    test::writeFile(dir.file("m.wav"), wav24(one, 1));
    ASSERT_EQ(test::shell(dir, "vo -quiet m.wav").status, 0);
    const size_t mono = test::readFile(dir.file("m.vo")).size();
    EXPECT_LE(coded.size(), mono + mono / 100) << "mono file " << mono;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, PairKinds,
    testing::Values(Fixture{"dual_mono", longPairs,
                            [](size_t i, int32_t& l, int32_t& r) { l = r = musicL()[i]; }, 0},
                    // -(-2^23) is -2^23 again in 24 bits.
                    Fixture{"anti_phase", longPairs,
                            [](size_t i, int32_t& l, int32_t& r) {
                                l = musicL()[i];
                                r = reduce24(-int64_t{l});
                            },
                            0},
                    Fixture{"right_silent", longPairs,
                            [](size_t i, int32_t& l, int32_t& r) {
                                l = musicL()[i];
                                r = 0;
                            },
                            0},
                    Fixture{"left_silent", longPairs,
                            [](size_t i, int32_t& l, int32_t& r) {
                                l = 0;
                                r = musicR()[i];
                            },
                            1},
                    // Two frames of dual mono, then stereo: the segment's stereo list
                    // starts at its third frame.
                    Fixture{"mono_then_stereo", longPairs,
                            [](size_t i, int32_t& l, int32_t& r) {
                                l = musicL()[i];
                                r = i < 2 * framePairs ? l : musicR()[i];
                            },
                            -1},
                    // Stereo, then dual mono: frames 1 to 15 stay pair frames, the
                    // second segment (frames 16 and 17) is one-channel.
                    Fixture{"stereo_then_mono", 17 * framePairs + 1001,
                            [](size_t i, int32_t& l, int32_t& r) {
                                l = musicL()[i];
                                r = i < framePairs ? musicR()[i] : l;
                            },
                            -1},
                    // The kinds may change from frame to frame of a one-channel segment.
                    Fixture{"kinds_by_frame", longPairs,
                            [](size_t i, int32_t& l, int32_t& r) {
                                const int32_t v = musicL()[i];
                                switch (i / framePairs) {
                                    case 0:
                                        l = v, r = 0;
                                        break;
                                    case 1:
                                        l = v, r = reduce24(-int64_t{v});
                                        break;
                                    case 2:
                                        l = 0, r = v;
                                        break;
                                    default:
                                        l = r = v;
                                }
                            },
                            -1}),
    [](const testing::TestParamInfo<Fixture>& p) { return std::string(p.param.name); });

// Music at -6 dB with 7 zero low bits, and one noise in both channels: R - L
// keeps 7 zero low bits, and the pair is coded as (L, R - L).
TEST(PairKinds, ASharedNoiseFloorCostsAboutOneNoisyChannel) {
    test::TempDir dir;
    const Frame shared = test::noise(longPairs, 41, 60);
    const Frame other = test::noise(longPairs, 43, 60);
    const auto floor = [&](const Frame& second) {
        return pairs(longPairs, [&](size_t i, int32_t& l, int32_t& r) {
            l = (musicL()[i] >> 8) * 128 + shared[i];
            r = (musicR()[i] >> 8) * 128 + second[i];
        });
    };
    const std::string same = wav24(floor(shared), 2), apart = wav24(floor(other), 2);
    test::writeFile(dir.file("same.wav"), same);
    test::writeFile(dir.file("apart.wav"), apart);
    const Result r = test::shell(dir,
                                 "vo -quiet same.wav && vo -quiet apart.wav && vo -quiet same.vo "
                                 "back.wav && vo -quiet -noseek same.wav n.vo && vo -test n.vo");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(test::readFile(dir.file("back.wav")) == same);
    // The noise of one channel saved: 7 bits of 24 in every other value.
    const size_t withShared = test::readFile(dir.file("same.vo")).size();
    const size_t withApart = test::readFile(dir.file("apart.vo")).size();
    EXPECT_LT(withShared, withApart - withApart / 8) << withShared << " against " << withApart;
}

}  // namespace
}  // namespace vo
