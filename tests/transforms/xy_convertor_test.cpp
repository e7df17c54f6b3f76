/*
 * Checks the two converters that replace a left/right pair by its difference and middle value, and
 * the switch that turns this off for pairs that rarely match. Exact values are tested on fresh
 * converters first, then the switch state over runs of equal and unequal pairs, then whole round
 * trips. Encoding and decoding use separate converter objects, since each advances its own switch
 * state; the decoder stays in step by following the pairs it restores. XYConvertorV2 gives the
 * same values for a fresh pair but keeps its state as a double.
 */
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

}  // namespace
}  // namespace vo
