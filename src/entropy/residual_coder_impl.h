// Member definitions of ResidualCoder. Included only by the two coder .cpp
// files, each of which instantiates the template for its format version.
//
// The decoder checks every target against its total before using it. On a
// well-formed stream a target always lies below its total; a damaged stream
// can put it at or above (the engine leaves the top of each interval unused),
// and accepting such a target would move the code value out of the interval
// and let the damage grow into arbitrary totals. With every target checked,
// the histogram always sums to the remaining count, so the symbol search
// cannot run past bucket 191 and no count can go below zero.
#pragma once

#include <algorithm>
#include <cassert>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/error.h"
#include "diagnostics/diagnostics.h"
#include "entropy/divisor.h"
#include "entropy/residual_coder.h"
#include "transforms/kernels.h"

#ifdef VO_HAVE_X86_KERNELS
#include <immintrin.h>
#endif

namespace vo {

namespace residual {

// The sum of counts[s] over s < min(symbol, 16), without a branch that
// depends on the symbol; four lanes at a time where SSE2 is there.
inline uint32_t windowSum(const int32_t* counts, uint32_t symbol) {
#if defined(__SSE2__)
    const __m128i limit = _mm_set1_epi32(static_cast<int32_t>(symbol));  // at most 191
    __m128i index = _mm_setr_epi32(0, 1, 2, 3);
    const __m128i four = _mm_set1_epi32(4);
    __m128i sum = _mm_setzero_si128();
    for (int32_t s = 0; s < 16; s += 4) {
        const __m128i taken = _mm_cmplt_epi32(index, limit);
        sum = _mm_add_epi32(
            sum,
            _mm_and_si128(taken, _mm_loadu_si128(reinterpret_cast<const __m128i*>(counts + s))));
        index = _mm_add_epi32(index, four);
    }
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
#else
    uint32_t sum = 0;
    for (uint32_t s = 0; s < 16; ++s) {
        const uint32_t take = 0u - ((s - symbol) >> 31);  // all ones when s < symbol
        sum += static_cast<uint32_t>(counts[s]) & take;
    }
    return sum;
#endif
}

// log2(x) in 1/65536 bits, rounded down, for x >= 1: integer arithmetic, so
// that the encoder's choices do not depend on the machine's libm.
inline int64_t log2Q16(uint64_t x) {
    int32_t whole = 63;
    while ((x >> whole) == 0) --whole;
    // The mantissa in [2^31, 2^32): squared it stays below 2^64.
    uint64_t m = whole >= 31 ? x >> (whole - 31) : x << (31 - whole);
    int64_t result = int64_t{whole} << 16;
    for (int32_t bit = 15; bit >= 0; --bit) {
        m = (m * m) >> 31;
        if (m >= (uint64_t{1} << 32)) {
            m >>= 1;
            result += int64_t{1} << bit;
        }
    }
    return result;
}

#ifdef VO_HAVE_X86_KERNELS
// The number of k < 16 with prefix[k] * step <= offset. The prefix sums
// never decrease, so those k are 0 .. the result - 1. Every product is at
// most step times the values left, which fits in 32 bits unsigned.
[[gnu::target("avx2")]] inline uint32_t bucketsAtMost(const int32_t* prefix, uint32_t step,
                                                      uint32_t offset) {
    const __m256i by = _mm256_set1_epi32(static_cast<int32_t>(step));
    const __m256i limit = _mm256_set1_epi32(static_cast<int32_t>(offset));
    const __m256i low =
        _mm256_mullo_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(prefix)), by);
    const __m256i high =
        _mm256_mullo_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(prefix + 8)), by);
    const __m256i lowIn = _mm256_cmpeq_epi32(_mm256_min_epu32(low, limit), low);
    const __m256i highIn = _mm256_cmpeq_epi32(_mm256_min_epu32(high, limit), high);
    const uint32_t in =
        static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(lowIn))) |
        (static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(highIn))) << 8);
    return static_cast<uint32_t>(__builtin_ctz(~in));  // bit 16 of ~in is set
}

// prefix[k] -= 1 for every k >= symbol (k < 16): one value of bucket symbol
// was taken out.
[[gnu::target("avx2")]] inline void takeOut(int32_t* prefix, uint32_t symbol) {
    const __m256i before = _mm256_set1_epi32(static_cast<int32_t>(symbol) - 1);
    __m256i* p = reinterpret_cast<__m256i*>(prefix);
    // The comparison gives -1 where k > symbol - 1.
    p[0] = _mm256_add_epi32(p[0],
                            _mm256_cmpgt_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), before));
    p[1] = _mm256_add_epi32(
        p[1], _mm256_cmpgt_epi32(_mm256_setr_epi32(8, 9, 10, 11, 12, 13, 14, 15), before));
}
#endif

}  // namespace residual

template <class Rules, typename Sample>
ResidualCoder<Rules, Sample>::ResidualCoder(int32_t channels, BitstreamFast& bitstream,
                                            Diagnostics* diagnostics, bool splitHistograms,
                                            int32_t bits)
    : bits_(bitstream),
      diagnostics_(diagnostics),
      channels_(channels),
      splitHistograms_(splitHistograms),
      sampleBits_(bits),
      vectorSearch_(!wide && currentKernelForm() == KernelForm::avx2) {}

template <class Rules, typename Sample>
void ResidualCoder<Rules, Sample>::finishEncoding() {
    bits_.finishEncoding();
}

template <class Rules, typename Sample>
void ResidualCoder<Rules, Sample>::startDecoding() {
    bits_.startDecoding();
}

// ---------------------------------------------------------------- encoding

template <class Rules, typename Sample>
void ResidualCoder<Rules, Sample>::encodeBlock(const Values& samples) {
    const size_t size = samples.size();
    assert(size <= static_cast<size_t>(residual::maxFrameValues));

    if (channels_ == 2) {
        // A frame with one silent channel codes the other channel's size / 2
        // values; with an odd size one left value would have no place.
        require(size % 2 == 0, ErrorKind::internal,
                "Internal error - a two-channel frame must have an even number of samples.");
        bool silent[2] = {true, true};
        for (size_t i = 0; i < size; ++i) {
            if (samples[i] != 0) silent[i & 1] = false;
        }
        for (bool flag : silent) {
            const uint32_t bit = flag ? 1 : 0;
            bits_.encodeRangePow2(bit, bit + 1, 1);
        }
        if (silent[0] && silent[1]) return;

        if (silent[0] || silent[1]) {
            // The other channel is coded as a one-channel frame with level 0,
            // whichever channel it is; level 1 is left as it was.
            const size_t n = size / 2;
            const size_t first = silent[0] ? 1 : 0;
            codes_.resize(n);
            for (size_t j = 0; j < n; ++j) codes_[j] = codeOf(samples[2 * j + first]);
            encodeValues(static_cast<uint32_t>(n), 1);
            return;
        }
    } else {
        bool silent = true;
        for (const Sample s : samples) {
            if (s != 0) silent = false;
        }
        const uint32_t bit = silent ? 1 : 0;
        bits_.encodeRangePow2(bit, bit + 1, 1);
        if (silent) return;
    }

    codes_.resize(size);
    for (size_t i = 0; i < size; ++i) codes_[i] = codeOf(samples[i]);
    encodeValues(static_cast<uint32_t>(size), channels_);
}

template <class Rules, typename Sample>
void ResidualCoder<Rules, Sample>::encodeValues(uint32_t n, int32_t frameChannels) {
    int32_t rate = 1;
    if constexpr (Rules::hasRate) {
        rate = chooseRate(n, frameChannels);
        bits_.encodeRangePow2(static_cast<uint32_t>(rate - 1), static_cast<uint32_t>(rate), 2);
    }
    const bool twoLevels = frameChannels == 2;
    buildHistogram(n, twoLevels, rate);
    bool split = false;
    if (twoLevels && splitHistograms_) {
        split = splitPays(n);
        const uint32_t bit = split ? 1 : 0;
        bits_.encodeRangePow2(bit, bit + 1, 1);
    }
    std::array<uint32_t, 2> remaining{n, 0};
    if (split) {
        remaining = {(n + 1) / 2, n / 2};
        encodeHistogram(split_[0].data(), remaining[0]);
        encodeHistogram(split_[1].data(), remaining[1]);
    } else {
        encodeHistogram(histogram_.data(), n);
    }

    const DivisorTable divisors;
    uint32_t escapes = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const size_t channel = split ? (i & 1) : 0;
        int32_t* histogram = split ? split_[channel].data() : histogram_.data();
        const uint32_t u = codes_[i];
        uint32_t d = divisors_[i];
        const uint32_t q = quotients_[i];
        uint32_t m = u - q * d;

        const uint32_t symbol = q < residual::escapeBucket ? q : residual::escapeBucket;
        // Most symbols are small: the first buckets are summed without a
        // branch that depends on the symbol (the sum is off the engine's
        // critical path, a mispredicted loop exit is not).
        static_assert(searchWindow == 16, "windowSum sums 16 buckets");
        uint32_t cumLow = residual::windowSum(histogram, symbol);
        for (uint32_t s = searchWindow; s < symbol; ++s) {
            cumLow += static_cast<uint32_t>(histogram[s]);
        }
        // The histogram was counted from these very values, so this holds.
        if (histogram[symbol] <= 0) residual::corruptInput();
        bits_.encodeRange(cumLow, cumLow + static_cast<uint32_t>(histogram[symbol]),
                          divisors(remaining[channel]));
        --remaining[channel];
        if (q >= residual::escapeBucket) {
            // Escape: the bit length, then the whole code number as the
            // remainder.
            const uint32_t b = residual::bitLength(u);
            bits_.encodeRangePow2(b, b + 1, residual::escapeLengthBits);
            d = 1u << b;
            m = u;
            ++escapes;
        }
        --histogram[symbol];
        if (d > 1) bits_.encodeRange(m, m + 1, divisors(d));
    }
    if (escapes > 0 && diagnostics_)
        diagnostics_->addStatistic("Entropy Encoder overflow", static_cast<double>(escapes));
}

template <class Rules, typename Sample>
int32_t ResidualCoder<Rules, Sample>::chooseRate(uint32_t n, int32_t frameChannels) const {
    // Every rate is tried on copies of the levels; the sums are 64-bit
    // because a frame of large quotients can pass 2^31 at one rate.
    const residual::CostTable& cost = residual::costTable();
    const DivisorTable divisors;
    std::array<std::array<int32_t, 2>, 4> copies;
    copies.fill(level_);
    std::array<int64_t, 4> sums{};
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t u = codes_[i];
        size_t channel = 0;
        if (frameChannels == 2) {
            channel = i & 1;
        } else if (frameChannels > 2) {
            channel = i % static_cast<uint32_t>(frameChannels) != 0 ? 1 : 0;
        }
        for (size_t k = 0; k < 4; ++k) {
            int32_t& level = copies[k][channel];
            sums[k] += cost[costIndex(divisors, u, Rules::divisor(level))];
            level = Rules::update(level, u, static_cast<int32_t>(k) + 1);
        }
    }
    size_t best = 0;  // on equal sums the smaller rate wins
    for (size_t k = 1; k < 4; ++k) {
        if (sums[k] < sums[best]) best = k;
    }
    return static_cast<int32_t>(best) + 1;
}

template <class Rules, typename Sample>
void ResidualCoder<Rules, Sample>::buildHistogram(uint32_t n, bool twoLevels, int32_t rate) {
    // The levels follow the values here, once; the coding loop that comes
    // next takes each value's divisor and quotient from this walk.
    const DivisorTable divisors;
    histogram_.fill(0);
    divisors_.resize(n);
    quotients_.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t u = codes_[i];
        int32_t& level = level_[twoLevels ? (i & 1) : 0];
        const uint32_t d = Rules::divisor(level);
        const uint32_t q = quotientOf(divisors, u, d);
        level = Rules::update(level, u, rate);
        divisors_[i] = static_cast<Code>(d);
        quotients_[i] = static_cast<Code>(q);
        ++histogram_[q < residual::escapeBucket ? q : residual::escapeBucket];
    }
}

template <class Rules, typename Sample>
bool ResidualCoder<Rules, Sample>::splitPays(uint32_t n) {
    for (auto& h : split_) h.fill(0);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t q = quotients_[i];
        ++split_[i & 1][q < residual::escapeBucket ? q : residual::escapeBucket];
    }
    // The quotients cost log2 of the number of orderings their counts allow;
    // remainders and escapes cost the same either way.
    const auto valueCost = [this](const int32_t* counts, uint32_t total) {
        int64_t bits = log2Factorial(total);
        for (size_t q = 0; q < residual::histogramSize; ++q)
            bits -= log2Factorial(static_cast<uint32_t>(counts[q]));
        return bits + histogramCost(counts, total);
    };
    const int64_t joint = valueCost(histogram_.data(), n);
    const int64_t split =
        valueCost(split_[0].data(), (n + 1) / 2) + valueCost(split_[1].data(), n / 2);
    return split < joint;
}

template <class Rules, typename Sample>
int64_t ResidualCoder<Rules, Sample>::log2Factorial(uint32_t k) {
    // Built once per process, read only afterwards: up to a frame of two
    // channels, larger counts summed on the spot.
    static const std::vector<int64_t> table = [] {
        std::vector<int64_t> t(2 * 73728 + 2, 0);
        for (size_t j = 2; j < t.size(); ++j) t[j] = t[j - 1] + residual::log2Q16(j);
        return t;
    }();
    if (k < table.size()) return table[k];
    int64_t bits = table.back();
    for (uint64_t j = table.size(); j <= k; ++j) bits += residual::log2Q16(j);
    return bits;
}

// The bits encodeHistogram spends on these counts.
template <class Rules, typename Sample>
int64_t ResidualCoder<Rules, Sample>::histogramCost(const int32_t* counts, uint32_t n) {
    const residual::CountTables& tables = Rules::countTables();
    int64_t bits = 0;
    uint32_t sum = 0;
    for (size_t i = 0; i < residual::histogramSize && sum < n; ++i) {
        const uint32_t r = n - sum;
        const uint32_t c = static_cast<uint32_t>(counts[i]);
        if (r >= Rules::uniformFrom) {
            bits += residual::log2Q16(r + 1);
        } else {
            const auto& row = tables.cumulative[r];
            bits += residual::log2Q16(row[r + 1]) - residual::log2Q16(row[c + 1] - row[c]);
        }
        sum += c;
    }
    return bits;
}

template <class Rules, typename Sample>
void ResidualCoder<Rules, Sample>::encodeHistogram(const int32_t* counts, uint32_t n) {
    const residual::CountTables& tables = Rules::countTables();
    uint32_t sum = 0;
    for (size_t i = 0; i < residual::histogramSize && sum < n; ++i) {
        const uint32_t r = n - sum;  // values not yet counted
        const uint32_t c = static_cast<uint32_t>(counts[i]);
        if (r >= Rules::uniformFrom) {
            bits_.encodeRange(c, c + 1, r + 1);
        } else {
            const auto& row = tables.cumulative[r];
            bits_.encodeRange(row[c], row[c + 1], row[r + 1]);
        }
        sum += c;
    }
}

// ---------------------------------------------------------------- decoding

template <class Rules, typename Sample>
void ResidualCoder<Rules, Sample>::decodeBlock(Values& out, int32_t count) {
    if (count < 0 || count > residual::maxFrameValues) residual::corruptInput();
    const uint32_t size = static_cast<uint32_t>(count);

    if (channels_ == 2) {
        const uint32_t leftSilent = decodeFlag();
        const uint32_t rightSilent = decodeFlag();
        if (leftSilent && rightSilent) {
            out.assign(size, 0);
            return;
        }
        if (leftSilent || rightSilent) {
            const uint32_t n = size / 2;
            // The other channel has at least one value (the frame is not
            // silent): a frame of one sample has no place for it.
            if (n == 0) residual::corruptInput();
            out.assign(2 * static_cast<size_t>(n), 0);
            decodeValues(out.data() + (leftSilent ? 1 : 0), n, 2, false);
            return;
        }
        out.resize(size);
        decodeValues(out.data(), size, 1, true);
        return;
    }
    if (decodeFlag()) {
        out.assign(size, 0);
        return;
    }
    out.resize(size);
    decodeValues(out.data(), size, 1, false);
}

template <class Rules, typename Sample>
uint32_t ResidualCoder<Rules, Sample>::decodeFlag() {
    const uint32_t flag = bits_.decodeTargetPow2(1);
    if (flag > 1) residual::corruptInput();
    bits_.decodeUpdate(flag, flag + 1);
    return flag;
}

template <class Rules, typename Sample>
void ResidualCoder<Rules, Sample>::decodeValues(Sample* out, uint32_t n, uint32_t stride,
                                                bool twoLevels) {
    // A frame that is not silent has at least one value.
    if (n == 0) residual::corruptInput();
    int32_t rate = 1;
    if constexpr (Rules::hasRate) {
        const uint32_t k = bits_.decodeTargetPow2(2);
        if (k > 3) residual::corruptInput();
        bits_.decodeUpdate(k, k + 1);
        rate = static_cast<int32_t>(k) + 1;
    }
    bool split = false;
    if (twoLevels && splitHistograms_) split = decodeFlag() != 0;
    std::array<uint32_t, 2> remainingOf{n, 0};
    if (split) {
        remainingOf = {(n + 1) / 2, n / 2};
        decodeHistogram(split_[0].data(), remainingOf[0]);
        decodeHistogram(split_[1].data(), remainingOf[1]);
    } else {
        decodeHistogram(histogram_.data(), n);
    }

#ifdef VO_HAVE_X86_KERNELS
    if (vectorSearch_) {
        decodeLoopAvx2(out, n, stride, twoLevels, rate, split, remainingOf);
        return;
    }
#endif
    decodeLoop<false>(out, n, stride, twoLevels, rate, split, remainingOf);
}

#ifdef VO_HAVE_X86_KERNELS
template <class Rules, typename Sample>
void ResidualCoder<Rules, Sample>::decodeLoopAvx2(Sample* out, uint32_t n, uint32_t stride,
                                                  bool twoLevels, int32_t rate, bool split,
                                                  std::array<uint32_t, 2> remainingOf) {
    decodeLoop<true>(out, n, stride, twoLevels, rate, split, remainingOf);
}
#endif

template <class Rules, typename Sample>
template <bool kAvx2>
[[gnu::always_inline]] inline void ResidualCoder<Rules, Sample>::decodeLoop(
    Sample* out, uint32_t n, uint32_t stride, bool twoLevels, int32_t rate, bool split,
    std::array<uint32_t, 2> remainingOf) {
    if constexpr (kAvx2) {
        for (size_t h = 0; h < (split ? 2 : 1); ++h) {
            const int32_t* counts = split ? split_[h].data() : histogram_.data();
            int32_t sum = 0;
            for (uint32_t k = 0; k < searchWindow; ++k) prefix_[h][k] = sum += counts[k];
        }
    }
    const DivisorTable divisors;
    for (uint32_t i = 0; i < n; ++i) {
        const size_t channel = split ? (i & 1) : 0;
        int32_t* histogram = split ? split_[channel].data() : histogram_.data();
        const uint32_t remaining = remainingOf[channel]--;
        // The target is offset / step; the comparisons below are those of
        // the target against the counts, multiplied through by the step. The
        // counts add up to remaining, so no product exceeds step * remaining,
        // which is at most the interval's width.
        const uint32_t offset = bits_.decodeOffset(divisors(remaining));
        const uint32_t step = bits_.step();
        if (offset >= step * remaining) residual::corruptInput();
        uint32_t s = 0;
        uint32_t cumHigh = static_cast<uint32_t>(histogram[0]);
#ifdef VO_HAVE_X86_KERNELS
        if constexpr (kAvx2) {
            int32_t* prefix = prefix_[channel].data();
            s = residual::bucketsAtMost(prefix, step, offset);
            if (s < searchWindow) {
                cumHigh = static_cast<uint32_t>(prefix[s]);
                residual::takeOut(prefix, s);
            } else {
                // Beyond the window the search goes on bucket by bucket.
                s = searchWindow;
                cumHigh = static_cast<uint32_t>(prefix[searchWindow - 1] + histogram[s]);
            }
        }
#endif
        while (cumHigh * step <= offset) {
            if (s == residual::escapeBucket) residual::corruptInput();
            ++s;
            cumHigh += static_cast<uint32_t>(histogram[s]);
        }
        bits_.decodeUpdate(cumHigh - static_cast<uint32_t>(histogram[s]), cumHigh);
        if (--histogram[s] < 0) residual::corruptInput();

        int32_t& level = level_[twoLevels ? (i & 1) : 0];
        uint32_t d;
        if (s == residual::escapeBucket) {
            const uint32_t b = bits_.decodeTargetPow2(residual::escapeLengthBits);
            if (b > maxCodeBits()) residual::corruptInput();
            bits_.decodeUpdate(b, b + 1);
            d = 1u << b;
            s = 0;
        } else {
            d = Rules::divisor(level);
        }
        uint32_t m = 0;
        if (d > 1) {
            const uint32_t remainderOffset = bits_.decodeOffset(divisors(d));
            m = remainderOffset / bits_.step();
            if (m >= d) residual::corruptInput();
            bits_.decodeUpdate(m, m + 1);
        }
        const uint32_t u = s * d + m;
        // No sample of the coder's width has a larger code number;
        // accepting one would let the level grow without bound.
        if (u > maxCode()) residual::corruptInput();
        level = Rules::update(level, u, rate);
        out[static_cast<size_t>(i) * stride] = sampleOf(u);
    }
}

template <class Rules, typename Sample>
void ResidualCoder<Rules, Sample>::decodeHistogram(int32_t* counts, uint32_t n) {
    const residual::CountTables& tables = Rules::countTables();
    std::fill(counts, counts + residual::histogramSize, 0);
    uint32_t sum = 0;
    for (size_t i = 0; i < residual::histogramSize && sum < n; ++i) {
        const uint32_t r = n - sum;
        uint32_t c;
        if (r >= Rules::uniformFrom) {
            c = bits_.decodeTarget(r + 1);
            if (c > r) residual::corruptInput();
            bits_.decodeUpdate(c, c + 1);
        } else {
            const auto& row = tables.cumulative[r];
            const uint32_t t = bits_.decodeTarget(row[r + 1]);
            if (t >= row[r + 1]) residual::corruptInput();
            c = 0;
            while (row[c + 1] <= t) ++c;
            bits_.decodeUpdate(row[c], row[c + 1]);
        }
        counts[i] = static_cast<int32_t>(c);
        sum += c;
    }
    // 192 counts that leave values uncounted cannot come from an encoder.
    if (sum != n) residual::corruptInput();
}

}  // namespace vo
