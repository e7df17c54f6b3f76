// Division by multiplication must give the plain quotients, or every coded
// byte after the first difference changes.
#include "entropy/divisor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace vo {
namespace {

// The fast quotients and the plain one are all nondecreasing in the
// numerator, so they agree on [0, top] when they agree at 0, at top and on
// both sides of every multiple of d up to top.
template <class Divide>
::testing::AssertionResult agreesUpTo(uint32_t d, uint32_t top, Divide divide) {
    auto check = [&](uint32_t n) { return divide(n) == n / d; };
    if (!check(0) || !check(top)) return ::testing::AssertionFailure() << "d = " << d;
    for (uint64_t multiple = d; multiple <= top; multiple += d) {
        const auto n = static_cast<uint32_t>(multiple);
        if (!check(n - 1) || !check(n)) {
            return ::testing::AssertionFailure() << "d = " << d << ", n = " << n;
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult agreesUpTo(const Divisor& divisor, uint32_t top) {
    return agreesUpTo(divisor.value(), top, [&](uint32_t n) { return divisor.divide(n); });
}

TEST(Divisor, TableGivesPlainQuotientsOfEveryCodeNumber) {
    const DivisorTable table;
    for (uint32_t d = 1; d < DivisorTable::limit; ++d) {
        ASSERT_TRUE(agreesUpTo(table(d), 65535));
        ASSERT_TRUE(agreesUpTo(d, 65535, [&](uint32_t u) { return table.divideCode(u, d); }));
    }
}

TEST(Divisor, TableGivesPlainQuotientsOfIntervalWidths) {
    // Interval widths run up to 2^31; the quotient by any table entry is
    // checked at the top of the 32-bit range, around the largest multiples
    // and at random numerators.
    const DivisorTable table;
    std::mt19937 random(7);
    for (uint32_t d = 1; d < DivisorTable::limit; ++d) {
        const Divisor divisor = table(d);
        const uint32_t largest = UINT32_MAX / d * d;
        for (uint32_t n : {UINT32_MAX, UINT32_MAX - 1, largest, largest - 1, 1u << 31,
                           (1u << 31) - 1, (1u << 29) + 1}) {
            ASSERT_EQ(divisor.divide(n), n / d) << "d = " << d << ", n = " << n;
        }
        for (int i = 0; i < 16; ++i) {
            const uint32_t n = random();
            ASSERT_EQ(divisor.divide(n), n / d) << "d = " << d << ", n = " << n;
        }
    }
}

TEST(Divisor, DivisorsBeyondTheTableAreExactToo) {
    const DivisorTable table;
    std::mt19937 random(11);
    for (int i = 0; i < 200000; ++i) {
        const uint32_t d = DivisorTable::limit + random() % ((1u << 31) - DivisorTable::limit);
        const uint32_t n = i % 4 == 0 ? UINT32_MAX - random() % d : random();
        ASSERT_EQ(table(d).divide(n), n / d) << "d = " << d << ", n = " << n;
    }
    for (uint32_t d : {DivisorTable::limit, (1u << 29) - 1, 1u << 29, (1u << 31) - 1}) {
        ASSERT_TRUE(agreesUpTo(table(d), UINT32_MAX));
    }
}

}  // namespace
}  // namespace vo
