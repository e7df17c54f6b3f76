#include "transforms/xy_convertor.h"

#include <gtest/gtest.h>

#include <sstream>

#include "diagnostics/diagnostics.h"
#include "support/test_files.h"

namespace vo {
namespace {

// x is right minus left, wrapped to 16 bits, and y is left plus half of the wrapped x, rounded
// toward zero. For 100, 104 that is x = 4 and y = 100 + 2 = 102; going back, left is 102 - 2 and
// right is 100 + 4.
struct PairCase {
    int16_t left, right;
    int16_t x, y;
};

// A fresh converter converts its first pair.
TEST(XYConvertor, ConvertsAFreshPairToDifferenceAndMid) {
    const PairCase cases[] = {
        {100, 104, 4, 102},
        {-3, -6, -3, -4},                 // H = -3 / 2 = -1, toward zero
        {-16384, 16384, -32768, -32768},  // the difference 32768 wraps
        {-20000, 20000, -25536, -32768},  // 40000 wraps; H = -12768
        {32767, -32768, 1, 32767},
        {7, 7, 0, 7},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << ", " << c.right);
        // New objects for every case, because an unequal pair would switch conversion off for the
        // next one.
        XYConvertor encoder(2);
        Frame frame = {c.left, c.right};
        encoder.transformFast(frame);
        EXPECT_EQ(frame, (Frame{c.x, c.y}));
        XYConvertor decoder(2);
        decoder.inverseTransformFast(frame);
        EXPECT_EQ(frame, (Frame{c.left, c.right}));
        XYConvertorV2 encoderV2(2);
        frame = {c.left, c.right};
        encoderV2.transformFast(frame);
        EXPECT_EQ(frame, (Frame{c.x, c.y}));
    }
}

TEST(XYConvertor, OneUnequalPairSwitchesTheNextPairOff) {
    XYConvertor encoder(2);
    // Converted, the second pair would read 4, 7 and the third 0, 6; seeing them unchanged proves
    // the switch was off.
    Frame frame = {100, 104, 5, 9, 6, 6};
    encoder.transformFast(frame);
    EXPECT_EQ(frame, (Frame{4, 102, 5, 9, 6, 6}));
    EXPECT_EQ(encoder.switchState(), -1);  // -1, -2, then one equal pair: -1
}

TEST(XYConvertor, EqualPairsHoldTheStateAtOne) {
    XYConvertor encoder(2);
    // An equal pair converts to 0 and its own value. After four of them the state is still 1, so
    // it does not count upward without limit.
    Frame frame = {5, 5, -9, -9, 0, 0, 32767, 32767};
    encoder.transformFast(frame);
    EXPECT_EQ(frame, (Frame{0, 5, 0, -9, 0, 0, 0, 32767}));
    EXPECT_EQ(encoder.switchState(), 1);
}

// From the resting state -256, the first 255 equal pairs pass unchanged and
// the 256th is converted; the inverse switches at the same pair because it
// follows the restored pairs.
TEST(XYConvertor, SwitchesBackOnAfter255EqualPairs) {
    Frame input;
    // Neighbouring values make 300 unequal pairs, enough to bring the switch down to its resting
    // state.
    for (int i = 0; i < 300; ++i) {
        input.push_back(static_cast<int16_t>(i));
        input.push_back(static_cast<int16_t>(i + 1));
    }
    // The values change from pair to pair and, except for the first, are not zero, so a converted
    // pair can be told from one passed through.
    for (int i = 0; i < 257; ++i) {
        input.push_back(static_cast<int16_t>(-i));
        input.push_back(static_cast<int16_t>(-i));
    }
    XYConvertor encoder(2);
    Frame coded = input;
    encoder.transformFast(coded);
    // 300 unequal pairs of two elements come before the first equal pair.
    const size_t firstEqual = 600;
    EXPECT_EQ(coded[0], 1);  // the first pair of a fresh converter is converted
    // The range skips the converted first pair and ends at element 600 + 510 = 1110, covering 299
    // unequal and 255 equal pairs.
    EXPECT_TRUE(
        std::equal(coded.begin() + 2, coded.begin() + firstEqual + 2 * 255, input.begin() + 2));
    EXPECT_EQ(coded[firstEqual + 2 * 255], 0);
    EXPECT_EQ(coded[firstEqual + 2 * 255 + 1], -255);
    // The pair after the switch-over is converted too; passed through, it would start with -256.
    EXPECT_EQ(coded[firstEqual + 2 * 256], 0);

    XYConvertor decoder(2);
    decoder.inverseTransformFast(coded);
    EXPECT_EQ(coded, input);
    EXPECT_EQ(decoder.switchState(), encoder.switchState());
}

TEST(XYConvertor, MonoLeavesEverythingAlone) {
    const Frame input = {1, 2, 3};
    XYConvertor mono(1);
    XYConvertorV2 monoV2(1);
    Frame frame = input;
    mono.transformFast(frame);
    mono.inverseTransformFast(frame);
    monoV2.transformFast(frame);
    monoV2.inverseTransformFast(frame);
    EXPECT_EQ(frame, input);
    // With one channel the switch is not advanced either, so it keeps its initial value.
    EXPECT_EQ(mono.switchState(), 0);
    EXPECT_EQ(monoV2.switchState(), 0.0);
}

// An odd count is reported under -debug, processes every full pair and leaves
// the last element alone; without -debug it prints nothing.
TEST(XYConvertor, OddCountIsReportedAndTheLastElementKept) {
    // The same text is expected from both directions and both classes, so the name in it does not
    // tell which call reported the odd count.
    const std::string text =
        "\nAssert Failed! - XYConvertor::transformFast - uneven number of samples!\n";
    for (bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        std::ostringstream out;
        Diagnostics diagnostics(&out);
        Diagnostics* d = debug ? &diagnostics : nullptr;

        XYConvertor encoder(2, d);
        Frame frame = {100, 104, 9};
        encoder.transformFast(frame);
        EXPECT_EQ(frame, (Frame{4, 102, 9}));
        XYConvertor decoder(2, d);
        decoder.inverseTransformFast(frame);
        EXPECT_EQ(frame, (Frame{100, 104, 9}));
        XYConvertorV2 encoderV2(2, d);
        encoderV2.transformFast(frame);
        EXPECT_EQ(frame, (Frame{4, 102, 9}));
        XYConvertorV2 decoderV2(2, d);
        decoderV2.inverseTransformFast(frame);
        EXPECT_EQ(frame, (Frame{100, 104, 9}));

        EXPECT_EQ(out.str(), debug ? text + text + text + text : "");
    }
}

TEST(XYConvertorV2, ConvertsWhileTheStateIsAboveMinusOne) {
    const std::pair<double, bool> cases[] = {{0.0, true},   {-0.5, true},  {-0.9999, true},
                                             {-1.0, false}, {-3.5, false}, {2.0, true}};
    for (const auto& [state, converts] : cases) {
        SCOPED_TRACE(state);
        XYConvertorV2 encoder(2);
        encoder.setSwitchState(state);
        Frame frame = {100, 104};
        encoder.transformFast(frame);
        EXPECT_EQ(frame, converts ? (Frame{4, 102}) : (Frame{100, 104}));
        // The decoder must start from the encoder's state. A fresh one would take the unconverted
        // 100, 104 for a difference and a middle value and return 54, 154.
        XYConvertorV2 decoder(2);
        decoder.setSwitchState(state);
        decoder.inverseTransformFast(frame);
        EXPECT_EQ(frame, (Frame{100, 104}));
    }
}

// The decaying state in plain IEEE doubles, each product rounded before the
// addition: a fused multiply-add or extended precision ends elsewhere
// (-0x1.3bf427f9e846dp+8 with fused multiply-adds).
TEST(XYConvertorV2, StateDecaysInPlainDoublePrecision) {
    Frame input;
    for (int i = 0; i < 1000; ++i) {
        input.push_back(static_cast<int16_t>(i));
        // Every third pair is equal, so the state is pushed both ways and rounding differences can
        // build up.
        input.push_back(static_cast<int16_t>(i % 3 == 0 ? i : i + 1));
    }
    XYConvertorV2 encoder(2);
    Frame coded = input;
    encoder.transformFast(coded);
    // The comparison is exact on purpose: the value with fused multiply-adds differs only in the
    // last hexadecimal digit, which a tolerance would hide.
    EXPECT_EQ(encoder.switchState(), -0x1.3bf427f9e846ep+8);
    XYConvertorV2 decoder(2);
    decoder.inverseTransformFast(coded);
    EXPECT_EQ(coded, input);
    EXPECT_EQ(decoder.switchState(), encoder.switchState());
}

TEST(XYConvertor, RoundTripsAnyMaterial) {
    Frame input = test::noise(20000, 3);
    // Stretches of near-mono material so that the switch moves both ways.
    for (size_t i = 4000; i < 12000; i += 2) input[i + 1] = i % 64 < 60 ? input[i] : 0;
    XYConvertor encoder(2);
    XYConvertor decoder(2);
    XYConvertorV2 encoderV2(2);
    XYConvertorV2 decoderV2(2);
    // The converters are kept over all three rounds, so later rounds start from whatever switch
    // state the previous one left.
    for (int frame = 0; frame < 3; ++frame) {
        Frame coded = input;
        encoder.transformFast(coded);
        // Guards against a round trip that succeeds merely because nothing was converted.
        EXPECT_NE(coded, input);
        decoder.inverseTransformFast(coded);
        EXPECT_EQ(coded, input);
        coded = input;
        encoderV2.transformFast(coded);
        decoderV2.inverseTransformFast(coded);
        EXPECT_EQ(coded, input);
    }
}

FormatRules xyRules(bool rounded, bool antiPhase, bool difference = false, bool silent = false) {
    FormatRules rules;
    rules.roundedSwitch = rounded;
    rules.antiPhase = antiPhase;
    rules.differenceWithoutSide = difference;
    rules.silentWithoutSide = silent;
    return rules;
}

// Material that moves every switch: noise, dual mono with a few near-equal
// pairs, anti-phase pairs, and a silent channel.
Frame switchingMaterial(uint32_t seed) {
    Frame s = test::noise(24000, seed, 20000);
    for (size_t i = 4000; i < 10000; i += 2) s[i + 1] = toInt16(s[i] + (i % 96 == 0 ? 2 : 0));
    for (size_t i = 12000; i < 18000; i += 2) s[i + 1] = toInt16(-s[i] - (i % 80 == 0 ? 1 : 0));
    for (size_t i = 20000; i < 22000; i += 2) s[i + 1] = 0;
    s[13000] = -32768;  // its negation wraps
    s[13001] = -32768;
    return s;
}

// With none of its rules on, the rule convertor is the plain one.
TEST(RuleXYConvertor, WithoutRulesConvertsAsThePlainOne) {
    XYConvertor plain(2);
    RuleXYConvertor ruled(2, FormatRules{});
    for (uint32_t f = 0; f < 3; ++f) {
        Frame a = switchingMaterial(f + 1);
        Frame b = a;
        plain.transformFast(a);
        ruled.transformFast(b);
        ASSERT_EQ(a, b) << f;
        EXPECT_EQ(plain.switchState(), ruled.switchState());
    }
}

// The rounded switch climbs past 1 on a run of similar pairs (|R - L| <= 2),
// so one dissimilar pair no longer turns the conversion off.
TEST(RuleXYConvertor, RoundedSwitchClimbsOnNearEqualPairs) {
    struct Step {
        int16_t left, right;
        int32_t state;  // after the pair
        bool converted;
    };
    const Step steps[] = {
        {5, 5, 1, true},   {5, 7, 2, true},   {5, 3, 3, true},    {5, 8, 2, true},
        {5, 5, 3, true},   {5, 5, 4, true},   {9, 100, 3, true},  {9, 200, 2, true},
        {9, 300, 1, true}, {9, 400, 0, true}, {9, 500, -1, true}, {9, 600, -2, false},
    };
    RuleXYConvertor xy(2, xyRules(true, false));
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.left << ", " << s.right);
        Frame pair = {s.left, s.right};
        xy.transformFast(pair);
        EXPECT_EQ(xy.switchState(), s.state);
        EXPECT_EQ(pair != Frame({s.left, s.right}), s.converted);
    }
}

// While the first switch is off, pairs with R near -L turn the second one
// on, and the conversion then works on (L, -R).
TEST(RuleXYConvertor, AntiPhasePairsAreConvertedNegated) {
    RuleXYConvertor xy(2, xyRules(true, true));
    Frame pairs = {100, -100, 50, -50, 50, -51, 7, 7};
    xy.transformFast(pairs);
    // (100, -100) by the first switch: X = -200, Y = 0; the first switch is
    // then -1 and the second 1, so (50, -50) goes as (50, 50): (0, 50). The
    // equal pair (7, 7) comes while the first switch is at -3: it too goes
    // negated, as (7, -7).
    EXPECT_EQ(pairs, Frame({-200, 0, 0, 50, 1, 50, -14, 0}));
    EXPECT_EQ(xy.switchState(), -2);
    EXPECT_EQ(xy.antiPhaseState(), 2);
    // Without the rule the same pairs after the first pass unchanged.
    RuleXYConvertor plain(2, xyRules(true, false));
    Frame same = {100, -100, 50, -50};
    plain.transformFast(same);
    EXPECT_EQ(same, Frame({-200, 0, 50, -50}));
}

TEST(RuleXYConvertor, EveryRuleSetRoundTrips) {
    for (int mask = 0; mask < 16; ++mask) {
        SCOPED_TRACE(mask);
        const FormatRules rules = xyRules(mask & 1, mask & 2, mask & 4, mask & 8);
        RuleXYConvertor encoder(2, rules);
        RuleXYConvertor decoder(2, rules);
        for (uint32_t f = 0; f < 3; ++f) {
            const Frame input = switchingMaterial(f + 7);
            Frame coded = input;
            FrameHead head;
            encoder.beginFrame(head, true);
            encoder.transformFast(coded);
            FrameHead read = head;
            decoder.beginFrame(read, false);
            decoder.inverseTransformFast(coded);
            ASSERT_EQ(coded, input) << f;
            EXPECT_EQ(decoder.switchState(), encoder.switchState());
            EXPECT_EQ(decoder.antiPhaseState(), encoder.antiPhaseState());
        }
    }
}

// Encoding, the convertor sets the head's side flags from what it saw before
// the frame; decoding, it leaves the head as the file gave it.
TEST(RuleXYConvertor, ChoosesTheSideFlagsOfTheNextFrame) {
    RuleXYConvertor xy(2, xyRules(true, true, true, true));
    FrameHead head;
    xy.beginFrame(head, true);
    EXPECT_FALSE(head.differenceNoSide);  // a fresh switch is at 0, not above
    EXPECT_FALSE(head.silentNoSide[0] || head.silentNoSide[1]);

    Frame dualMono = test::noise(2000, 4, 3000);
    for (size_t i = 0; i < dualMono.size(); i += 2) dualMono[i + 1] = dualMono[i];
    xy.transformFast(dualMono);  // the differences are all 0, the mids are not
    xy.beginFrame(head, true);
    EXPECT_TRUE(head.differenceNoSide);
    EXPECT_TRUE(head.silentNoSide[0]);
    EXPECT_FALSE(head.silentNoSide[1]);

    FrameHead fromFile;
    xy.beginFrame(fromFile, false);
    EXPECT_FALSE(fromFile.differenceNoSide || fromFile.silentNoSide[0]);

    Frame stereo = test::noise(2000, 5, 3000);
    xy.transformFast(stereo);
    xy.beginFrame(head, true);
    EXPECT_FALSE(head.differenceNoSide);
    EXPECT_FALSE(head.silentNoSide[0] || head.silentNoSide[1]);
}

}  // namespace
}  // namespace vo
