// The table 2^0 ... 2^31 as signed 32-bit values (2^31 reads as INT32_MIN),
// used by the coders for escape divisors and by the stages for their gains.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>

namespace vo {

namespace detail {
constexpr std::array<int32_t, 32> makePowersOfTwo() {
    std::array<int32_t, 32> table{};
    for (int i = 0; i < 32; ++i) table[i] = static_cast<int32_t>(static_cast<uint32_t>(1) << i);
    return table;
}
}  // namespace detail

// Built at compile time, so it exists before the first file and is safe to
// read from any thread.
inline constexpr std::array<int32_t, 32> powersOfTwo = detail::makePowersOfTwo();

// REQUIRES: 0 <= i <= 31.
inline int32_t powerOfTwo(int i) {
    assert(i >= 0 && i < 32);
    return powersOfTwo[static_cast<size_t>(i)];
}

}  // namespace vo
