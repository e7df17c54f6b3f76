// The frame layout shared by both residual coders, as a class template over
// the points where the two format versions differ (the rate field, the
// divisor, the level update, where the histogram switches to count tables).
// EntropyCoderV3 and EntropyCoderV2 are its two instances; the member
// definitions live in residual_coder_impl.h and are compiled once per version.
//
// A frame is: silence flags; for version 3 the adaptation rate; the quotient
// histogram of the values (with split histograms, for a frame that codes both
// of two channels, a flag and then either that one histogram or one per
// channel); then each value as its quotient (coded with the
// counts of the values not yet coded), an escape with an explicit bit length
// for quotients of 191 and more, and a uniform remainder.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "entropy/bitstream_fast.h"
#include "entropy/divisor.h"
#include "entropy/entropy_coder.h"
#include "entropy/residual_model.h"
#include "transforms/kernels.h"

namespace vo {

class Diagnostics;

// Rules must provide:
//   static constexpr bool hasRate;          // a 2-bit rate field per frame
//   static constexpr uint32_t uniformFrom;  // counts with r >= this are uniform
//   static const residual::CountTables& countTables();
//   static int32_t divisor(int32_t level);
//   static int32_t update(int32_t level, uint32_t u, int32_t rate);
//
// Sample is int16_t for 16-bit residuals, or int32_t for residuals of
// `bits` (17 to 24) bits: code numbers then go up to 2^bits - 1, escapes up
// to that many bits, and the rate choice takes the cost of min(q, 65535).
template <class Rules, typename Sample = int16_t>
class ResidualCoder : public EntropyCoderOf<Sample> {
  public:
    // channels is the frame's interleaving: 2 codes two silence flags and
    // gives odd positions their own level; any other count codes one flag
    // and uses one level.
    // Escapes are counted in diagnostics (null unless -debug).
    // splitHistograms: a frame that codes both of two channels says in one
    // bit whether each channel has a histogram of its own (format version 4).
    ResidualCoder(int32_t channels, BitstreamFast& bitstream, Diagnostics* diagnostics,
                  bool splitHistograms = false, int32_t bits = 16);
    using Values = std::vector<Sample>;

    void finishEncoding() override;
    // REQUIRES: with two channels, samples.size() is even (the encoder driver
    // pads odd frames); samples.size() <= residual::maxFrameValues.
    void encodeBlock(const Values& samples) override;
    // Throws Error "Internal error - probably due to corrupt input file." for
    // a damaged stream (or the stream's end-of-file Error); out never holds
    // more than count values.
    void decodeBlock(Values& out, int32_t count) override;
    void startDecoding() override;

    // The running level of channel 0 or 1 (tests).
    int32_t level(int channel) const { return level_[channel]; }

  private:
    static constexpr bool wide = sizeof(Sample) > 2;
    // Code numbers, divisors and quotients: 16-bit for 16-bit residuals.
    using Code = std::conditional_t<wide, uint32_t, uint16_t>;

    // Buckets that the encoder sums without data-dependent branches.
    static constexpr uint32_t searchWindow = 16;

    // The width's code numbers (residual::codeNumber at 16 bits).
    Code codeOf(Sample x) const {
        if constexpr (wide) {
            return residual::wideCodeNumber(x, sampleBits_);
        } else {
            return static_cast<Code>(residual::codeNumber(x));
        }
    }
    Sample sampleOf(uint32_t u) const {
        if constexpr (wide) {
            return residual::wideSampleFromCode(u, sampleBits_);
        } else {
            return residual::sampleFromCode(u);
        }
    }
    uint32_t maxCode() const {
        return wide ? (uint32_t{1} << sampleBits_) - 1 : residual::maxCodeNumber;
    }
    uint32_t maxCodeBits() const {
        return wide ? static_cast<uint32_t>(sampleBits_) : residual::maxCodeBits;
    }
    static uint32_t quotientOf(const DivisorTable& divisors, uint32_t u, uint32_t d) {
        if constexpr (wide) {
            return u / d;
        } else {
            return divisors.divideCode(u, d);
        }
    }
    // The rate choice's cost table index: the quotient, at most 65535.
    static uint32_t costIndex(const DivisorTable& divisors, uint32_t u, uint32_t d) {
        if constexpr (wide) {
            const uint32_t q = u / d;
            return q < 65535 ? q : 65535;
        } else {
            return divisors.divideCode(u, d);
        }
    }

    // Encoder steps over the code numbers in codes_[0, n).
    void encodeValues(uint32_t n, int32_t frameChannels);
    int32_t chooseRate(uint32_t n, int32_t frameChannels) const;
    // Counts the quotients and moves the levels over the frame.
    void buildHistogram(uint32_t n, bool twoLevels, int32_t rate);
    // Whether one histogram per channel codes the frame's n values in fewer
    // bits (an integer estimate, the same on every machine).
    bool splitPays(uint32_t n);
    int64_t histogramCost(const int32_t* counts, uint32_t n);
    static int64_t log2Factorial(uint32_t k);
    void encodeHistogram(const int32_t* counts, uint32_t n);

    // Decoder steps; values land at out[0], out[stride], ...
    uint32_t decodeFlag();
    void decodeValues(Sample* out, uint32_t n, uint32_t stride, bool twoLevels);
    // The value loop of decodeValues. With kAvx2 the quotient's bucket is
    // found among the first 16 by comparing all their cumulative counts at
    // once (prefix_), without a branch that depends on the symbol.
    template <bool kAvx2>
    void decodeLoop(Sample* out, uint32_t n, uint32_t stride, bool twoLevels, int32_t rate,
                    bool split, std::array<uint32_t, 2> remainingOf);
#ifdef VO_HAVE_X86_KERNELS
    [[gnu::target("avx2"), gnu::flatten]] void decodeLoopAvx2(Sample* out, uint32_t n,
                                                              uint32_t stride, bool twoLevels,
                                                              int32_t rate, bool split,
                                                              std::array<uint32_t, 2> remainingOf);
#endif
    void decodeHistogram(int32_t* counts, uint32_t n);

    BitstreamFast& bits_;
    Diagnostics* diagnostics_;
    std::array<int32_t, 2> level_{residual::initialLevel, residual::initialLevel};
    int32_t channels_;
    // Per-frame scratch, kept here so that coding a frame allocates nothing
    // once the first frame has sized it.
    std::vector<Code> codes_;
    std::vector<Code> divisors_;   // 16-bit: below 2^15, the levels stay below 2^21
    std::vector<Code> quotients_;  // 16-bit: up to 65535 (divisor 1)
    std::array<int32_t, residual::histogramSize> histogram_{};
    // The two channels' histograms of a split frame.
    std::array<std::array<int32_t, residual::histogramSize>, 2> split_{};
    // Decoding with the vector search: per histogram in use (the joint one, or
    // the two of a split frame), prefix_[h][k] = counts[0] + ... + counts[k]
    // for k < searchWindow, kept up to date as values are taken out.
    alignas(32) std::array<std::array<int32_t, searchWindow>, 2> prefix_{};
    bool splitHistograms_;
    int32_t sampleBits_;
    // 16-bit values with the AVX2 kernel form current at construction.
    bool vectorSearch_;
};

}  // namespace vo
