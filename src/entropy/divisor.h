// Division by multiplication for the divisors the coders use over and over:
// the totals of the per-value symbols (the count of values left in a frame)
// and the divisors taken from the running levels.
//
// With r = ceil(2^63 / d), floor(n / d) == floor(n * r / 2^63) for every
// numerator n < 2^32 and every divisor 1 <= d < 2^31. Write r * d = 2^63 + e
// with 0 <= e < d, and n = q * d + m with 0 <= m < d; then
//     n * r / 2^63 = q + (m + n * e / 2^63) / d,
// and n * e < 2^32 * 2^31 = 2^63 keeps m + n * e / 2^63 below m + 1 <= d, so
// the floor is q. The quotients are therefore exactly those of the plain
// division, which is what targets without a 128-bit product use.
#pragma once

#include <cstdint>

namespace vo {

class Divisor {
  public:
    // REQUIRES: 1 <= d < 2^31.
    explicit Divisor(uint32_t d) : d_(d), reciprocal_(reciprocalOf(d)) {}
    // reciprocal must be reciprocalOf(d).
    Divisor(uint32_t d, uint64_t reciprocal) : d_(d), reciprocal_(reciprocal) {}

    uint32_t value() const { return d_; }

    // floor(n / value()).
    uint32_t divide(uint32_t n) const {
#if defined(__SIZEOF_INT128__)
        __extension__ using Wide = unsigned __int128;
        return static_cast<uint32_t>((static_cast<Wide>(n) * reciprocal_) >> 63);
#else
        return n / d_;
#endif
    }

    // ceil(2^63 / d).
    static uint64_t reciprocalOf(uint32_t d) { return ((uint64_t{1} << 63) - 1) / d + 1; }

  private:
    uint32_t d_;
    uint64_t reciprocal_;
};

// The reciprocals of 1 to limit - 1 (and the short ones for code numbers), built once per process
// on first use and read-only afterwards, so that coders in several threads can share them. The
// limit covers every level divisor, every escape divisor and every count of
// values left in a full frame; larger divisors are computed on the spot.
class DivisorTable {
  public:
    static constexpr uint32_t limit = uint32_t{1} << 17;

    DivisorTable();

    Divisor operator()(uint32_t d) const {
        return d < limit ? Divisor(d, reciprocals_[d]) : Divisor(d);
    }

    // floor(u / d) for a 16-bit numerator, with a 64-bit product only: with
    // s = ceil(2^32 / d) and s * d = 2^32 + e (0 <= e < d), the argument
    // above gives floor(u * s / 2^32) = floor(u / d) when u * e < 2^32, which
    // holds for u < 2^16 and d <= 2^16.
    static constexpr uint32_t smallLimit = uint32_t{1} << 16;
    uint32_t divideCode(uint32_t u, uint32_t d) const {
        return d < smallLimit ? static_cast<uint32_t>((u * small_[d]) >> 32) : u / d;
    }
    static uint64_t smallReciprocalOf(uint32_t d) { return ((uint64_t{1} << 32) - 1) / d + 1; }

  private:
    const uint64_t* reciprocals_;
    const uint64_t* small_;
};

}  // namespace vo
