#include "transforms/sign_tables.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <utility>

namespace vo {
namespace {

// d is the input, and the other fields are the results expected from the four sign functions for
// it.
struct SignCase {
    int32_t d;
    int32_t t1, t2, longS, h;
};

// The thresholds of every sign table, from both sides.
TEST(SignTables, ValuesAtEveryThreshold) {
    const SignCase cases[] = {
        {0, 0, 0, 0, 0},          {1, -1, -1, -4, -1},     {-1, 1, 0, 4, 1},
        {400, -1, -1, -4, -1},    {401, -1, -1, -8, -1},   {-700, 1, 0, 8, 1},
        {-701, 1, 0, 12, 1},      {1024, -1, -1, -12, -1}, {1025, -2, -1, -12, -2},
        {-1024, 1, 0, 12, 1},     {-1025, 2, 1, 12, 2},    {1224, -2, -1, -12, -2},
        {1225, -2, -1, -16, -2},  {3000, -2, -1, -16, -2}, {-3001, 3, 1, 16, 2},
        {4096, -3, -2, -16, -2},  {4097, -3, -2, -20, -2}, {5000, -3, -2, -20, -2},
        {5001, -4, -2, -20, -2},  {-5001, 4, 2, 20, 2},    {16384, -4, -2, -20, -2},
        {16385, -4, -2, -24, -2}, {-32768, 4, 2, 24, 2},   {65535, -4, -2, -24, -2},
        {-131072, 4, 2, 24, 2},
    };
    for (const SignCase& c : cases) {
        SCOPED_TRACE(c.d);
        EXPECT_EQ(differenceSign(c.d), c.t1);
        // This is the difference sign shifted right by one, rounding down: 3001 and -3001 have
        // difference signs -3 and 3, which become -2 and 1.
        EXPECT_EQ(sampleSign(c.d), c.t2);
        EXPECT_EQ(longSign(c.d), c.longS);
        EXPECT_EQ(signV2(c.d), c.h);
    }
}

// The mirrored sample sign table halves T1 away from zero for positive t too,
// so it is odd: T2'(-d) = -T2'(d), where T2 maps 1 to -1 and -1 to 0.
TEST(SignTables, MirroredSampleSignIsOddAndHalvesT1) {
    const std::pair<int32_t, int32_t> cases[] = {
        {0, 0},     {1, -1},    {-1, 1},    {1024, -1}, {-1024, 1},  {1025, -1},  {-1025, 1},
        {3001, -2}, {-3001, 2}, {5001, -2}, {-5001, 2}, {-32768, 2}, {65535, -2},
    };
    for (const auto& [d, t2] : cases) EXPECT_EQ(mirroredSampleSign(d), t2) << d;
    for (int32_t d = -140000; d <= 140000; ++d) {
        ASSERT_EQ(mirroredSampleSign(-d), -mirroredSampleSign(d)) << d;
        if (d > 0) {  // only t > 0 differs
            ASSERT_EQ(mirroredSampleSign(d), sampleSign(d)) << d;
        }
    }
}

TEST(SignTables, StepsAtEveryThreshold) {
    // Negative quotients are included because the step depends on the magnitude alone; the caller
    // applies the sign.
    const int32_t q[] = {0, 1, 2, 3, 4, 7, 8, 15, 16, 63, 64, 4095, -1, -2, -4, -8, -16, -64};
    const int32_t m[] = {1, 1, 2, 2, 4, 4, 8, 8, 10, 10, 16, 16, 1, 2, 4, 8, 10, 16};
    const int32_t l[] = {1, 2, 2, 2, 3, 3, 4, 4, 6, 6, 8, 8, 2, 2, 3, 4, 6, 8};
    for (size_t i = 0; i < sizeof q / sizeof q[0]; ++i) {
        SCOPED_TRACE(q[i]);
        EXPECT_EQ(shortStep(q[i]), m[i]);
        EXPECT_EQ(longStep(q[i]), l[i]);
    }
}

// The steps are taken without dividing; they must agree with the quotient's
// table entry for every error and divisor, at the thresholds and around them.
TEST(SignTables, DivisionFreeStepsMatchTheQuotient) {
    for (int32_t divisor : {32, 33, 40, 64, 97, 1000, 4127, 65567}) {
        for (int32_t t : {0, 1, 2, 4, 8, 16, 64, 65, 200}) {
            for (int32_t delta : {-1, 0, 1}) {
                for (int32_t sign : {1, -1}) {
                    // Lands just below, on and just above a multiple of the divisor. For divisor
                    // 33 and t = 4 the errors 131, 132 and 133 have quotients 3, 4 and 4, so the
                    // short step goes from 2 to 4. The largest product is about 13 million and
                    // fits in 32 bits.
                    const int32_t e = sign * (t * divisor + delta);
                    SCOPED_TRACE(testing::Message() << "e=" << e << " divisor=" << divisor);
                    // Integer division truncates toward zero, so -131 / 33 is -3 and negative
                    // errors mirror positive ones.
                    EXPECT_EQ(shortStepOf(e, divisor), shortStep(e / divisor));
                    EXPECT_EQ(longStepOf(e, divisor), longStep(e / divisor));
                }
            }
        }
    }
    // The magnitude of INT32_MIN does not fit in int32_t, so plain negation would overflow.
    EXPECT_EQ(longStepOf(INT32_MIN, 32), 8);
}

TEST(SignTables, OlderStepTable) {
    const int32_t d[] = {0,    -1,    1,    128,  129,   -129,  512,   513,   1024,
                         1025, -1025, 4096, 4097, -4097, 16384, 16385, 20000, -20000};
    // Growth is uneven at the top: past 4096 and 16384 one is added whatever the sign, so 16385
    // gives -8 + 2 = -6, but -20000 gives 8 + 2 = 10.
    const int32_t g[] = {1, 1, -1, -1, -2, 2, -2, -4, -4, -8, 8, -8, -7, 9, -7, -6, -6, 10};
    for (size_t i = 0; i < sizeof d / sizeof d[0]; ++i) {
        SCOPED_TRACE(d[i]);
        EXPECT_EQ(stepV2(d[i]), g[i]);
    }
    // Errors far outside the stored range take the values at its ends.
    EXPECT_EQ(stepV2(INT32_MAX), stepV2(131071));
    EXPECT_EQ(stepV2(INT32_MIN), stepV2(-131072));
    EXPECT_EQ(stepV2(INT32_MIN), 10);
}

}  // namespace
}  // namespace vo
