// Little-endian loads and stores against known bytes, and the WAV data-size
// rule at its edges.
#include "common/byte_order.h"

#include <gtest/gtest.h>

#include <array>

namespace vo {
namespace {

TEST(ByteOrder, LoadsAndStoresLowByteFirst) {
    const uint8_t bytes[4] = {0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(loadLe32(bytes), 0x12345678u);
    EXPECT_EQ(loadLe16(bytes), 0x5678u);
    const char high[4] = {'\xFF', '\xFE', '\x80', '\x81'};
    EXPECT_EQ(loadLe32(high), 0x8180FEFFu);  // no sign extension from char
    EXPECT_EQ(loadLe16(high), 0xFEFFu);

    std::array<uint8_t, 4> out{};
    storeLe32(out.data(), 0x81020304u);
    EXPECT_EQ(out, (std::array<uint8_t, 4>{0x04, 0x03, 0x02, 0x81}));
    storeLe16(out.data(), 0xABCDu);
    EXPECT_EQ(out, (std::array<uint8_t, 4>{0xCD, 0xAB, 0x02, 0x81}));
}

TEST(ByteOrder, SamplesRoundTripThroughTheirBytes) {
    const int16_t samples[4] = {0, -1, 32767, -32768};
    uint8_t bytes[8];
    storeSamplesLe(bytes, samples, 4);
    const uint8_t expected[8] = {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x80};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], expected[i]) << i;
    int16_t back[4];
    loadSamplesLe(back, bytes, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(back[i], samples[i]) << i;
}

TEST(ByteOrder, WavDataSizeIsTwoBytesPerSample) {
    EXPECT_EQ(wavDataSize(0), 0u);
    EXPECT_EQ(wavDataSize(73729), 147458u);
    // The largest count a compressed file stores still fits 32 bits.
    EXPECT_EQ(wavDataSize(2147483647), 4294967294u);
    EXPECT_EQ(wavSampleCount(147458), 73729);
    EXPECT_EQ(wavSampleCount(147459), 73729);  // the odd byte is no sample
    EXPECT_EQ(wavSampleCount(1), 0);
}

}  // namespace
}  // namespace vo
