// Pieces of the residual model that both residual coders share: the mapping of
// samples to unsigned code numbers, the quotient histogram's size, the count
// tables in cumulative form, the cost table of the rate choice and the error
// a damaged stream raises. All of it is fixed by the file format.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vo::residual {

// The quotient histogram has 192 buckets; bucket 191 collects every quotient
// of 191 and more (the escape bucket).
constexpr uint32_t escapeBucket = 191;
constexpr size_t histogramSize = 192;

// Both levels of a fresh coder.
constexpr int32_t initialLevel = 16384;

// Bit lengths of escaped code numbers are sent in 5 bits; a 16-bit code number
// never needs more than 16.
constexpr uint32_t escapeLengthBits = 5;
constexpr uint32_t maxCodeBits = 16;
constexpr uint32_t maxCodeNumber = 65535;

// The largest frame the engine's totals allow (a total must stay <= 2^29).
constexpr int32_t maxFrameValues = (1 << 29) - 1;

// Code number of a sample: 0, 1, -1, 2, -2 ... map to 0, 1, 2, 3, 4 ..., and
// -32768 maps to 65535 (its place in that order would be 65536).
inline uint32_t codeNumber(int16_t sample) {
    const int32_t x = sample;
    if (x > 0) return static_cast<uint32_t>(2 * x - 1);
    if (x == -32768) return maxCodeNumber;
    return static_cast<uint32_t>(-2 * x);
}

// Inverse of codeNumber for u <= 65535; 65535 gives -32768 (its odd-number
// image 32768 reduced to 16 bits).
inline int16_t sampleFromCode(uint32_t u) {
    const int32_t x = (u & 1) ? static_cast<int32_t>(u >> 1) + 1 : -static_cast<int32_t>(u >> 1);
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(x)));
}

// The same for samples of bits (17 to 24) bits: code numbers up to
// 2^bits - 1, which -2^(bits-1) takes.
inline uint32_t wideCodeNumber(int32_t x, int32_t bits) {
    if (x > 0) return static_cast<uint32_t>(2 * x - 1);
    if (x == -(int32_t{1} << (bits - 1))) return (uint32_t{1} << bits) - 1;
    return static_cast<uint32_t>(-2 * x);
}

// Inverse of wideCodeNumber for u < 2^bits.
inline int32_t wideSampleFromCode(uint32_t u, int32_t bits) {
    if (u == (uint32_t{1} << bits) - 1) return -(int32_t{1} << (bits - 1));
    return (u & 1) ? static_cast<int32_t>(u >> 1) + 1 : -static_cast<int32_t>(u >> 1);
}

// Smallest b with u >> b == 0.
inline uint32_t bitLength(uint32_t u) {
    uint32_t b = 0;
    while (u >> b) ++b;
    return b;
}

// A histogram count is coded with row r of a count table when r values are
// left to be counted: cumulative[r][j] is the sum of the first j frequencies
// of the row, so count c has the interval [cumulative[r][c],
// cumulative[r][c + 1]) out of cumulative[r][r + 1].
struct CountTables {
    static constexpr size_t rows = 32;
    std::array<std::array<uint32_t, rows + 1>, rows> cumulative{};
};

// Builds the cumulative form of a frequency table whose row r lists the
// frequencies of the counts 0 to r (the rest of the row is unused).
template <size_t Rows>
constexpr CountTables makeCountTables(const uint16_t (&frequencies)[Rows][CountTables::rows + 1]) {
    CountTables tables{};
    for (size_t r = 1; r < Rows; ++r) {
        uint32_t sum = 0;
        tables.cumulative[r][0] = 0;
        for (size_t j = 0; j <= r; ++j) {
            sum += frequencies[r][j];
            tables.cumulative[r][j + 1] = sum;
        }
    }
    return tables;
}

// The cost table of the rate choice: entry i is the integer part of j^2 ln j
// with j = min(i, 400), and 0 for i = 0 and 1. Built once, on first use, in a
// thread-safe way; read-only afterwards.
using CostTable = std::array<int32_t, 65536>;
const CostTable& costTable();

// Throws Error with the message a damaged coded stream gives.
[[noreturn]] void corruptInput();

}  // namespace vo::residual
