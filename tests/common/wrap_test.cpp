/*
 * Pins down the edge results of wrapping 16-bit and 32-bit arithmetic and of the powers of two, up
 * to the one that lands on the sign bit.
 */
#include "common/wrap.h"

#include <gtest/gtest.h>

#include "common/powers_of_two.h"

namespace vo {
namespace {

TEST(Wrap, ReducesModulo65536AndWrapsAt32Bits) {
    EXPECT_EQ(toInt16(40000 - (-30000)), static_cast<int16_t>(70000 - 65536));
    EXPECT_EQ(toInt16(32768), -32768);
    EXPECT_EQ(addWrap(INT32_MAX, 1), INT32_MIN);
    EXPECT_EQ(subWrap(INT32_MIN, 1), INT32_MAX);
    // The product is 2^32, whose low 32 bits are all zero.
    EXPECT_EQ(mulWrap(65536, 65536), 0);
    EXPECT_EQ(subWrap16(-32768, 1), 32767);
}

TEST(PowersOfTwo, HoldsTwoToTheZeroThroughThirtyOne) {
    EXPECT_EQ(powerOfTwo(0), 1);
    EXPECT_EQ(powerOfTwo(12), 4096);
    EXPECT_EQ(powerOfTwo(30), 1 << 30);
    EXPECT_EQ(powerOfTwo(31), INT32_MIN);
}

}  // namespace
}  // namespace vo
