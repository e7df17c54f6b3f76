// doc_decoder: restores the WAV file held in a .vo file (format versions 2, 3
// and 4).
//
// It is written from doc/format.md alone, on purpose: it includes nothing of
// vo's own sources, so that a test comparing its output with vo's keeps the
// document and the code in step. When the format changes, change the document
// first and then this decoder, from the document.
//
// Usage: doc_decoder IN.vo OUT.wav

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Thrown when the input breaks a rule of the format. It derives from std::runtime_error, so the
// single catch in main turns it into a message and exit status 1. Since restore runs before main
// opens the output, a Damage leaves no output file behind.
struct Damage : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Wrap-around helpers: every value is brought back to 32 or 16 bits as the
// document says, without signed overflow in C++.
int32_t w32(int64_t v) {
    // Converting to unsigned is defined modulo 2^32, so only the low 32 bits survive and the last
    // cast reads them as signed. For example 2147483648 becomes -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}
int16_t w16(int64_t v) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v)));
}
int32_t add(int32_t a, int32_t b) { return w32(static_cast<int64_t>(a) + b); }
int32_t sub(int32_t a, int32_t b) { return w32(static_cast<int64_t>(a) - b); }
int32_t mul(int32_t a, int32_t b) { return w32(static_cast<int64_t>(a) * b); }
// The negation is done in 64 bits because the lowest 32-bit value has no positive counterpart. For
// -2147483648 the result wraps back to itself, so callers can still see a negative number here.
int32_t abs32(int32_t a) { return a < 0 ? w32(-static_cast<int64_t>(a)) : a; }

// Stage values are held in 64 bits; Width brings each back to the width the
// document gives it. For 16-bit samples predictions wrap at 32 bits and
// samples at 16; for wide samples (W > 16) predictions are 64-bit, stored
// samples 32-bit and samples W-bit.
using V = int64_t;

// The 64-bit helpers go through uint64_t, where overflow wraps by definition; the same operation
// on V directly would be undefined on overflow.
V add64(V a, V b) { return static_cast<V>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
V sub64(V a, V b) { return static_cast<V>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
V mul64(V a, V b) { return static_cast<V>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }
// The shift is done unsigned so that negative samples and bits pushed out at the top are well
// defined. The count must stay below 64.
V shl64(V a, int s) { return static_cast<V>(static_cast<uint64_t>(a) << s); }
V abs64(V a) { return a < 0 ? sub64(0, a) : a; }

// Carries the sample width through all stages. The defaults describe 16-bit samples, which is what
// the version 2 classes rely on when they build a Width without arguments.
struct Width {
    int w = 16;  // W
    int s = 0;   // W - 16
    bool wide() const { return w > 16; }
    // A prediction, or a value formed from one.
    V pred(V v) const { return wide() ? v : w32(v); }
    // A sample held in a history or field.
    V held(V v) const { return wide() ? w32(v) : w16(v); }
    // "Reduced to W bits".
    V red(V v) const {
        // Keeps the low w bits and reads them as a signed number. With w = 16, m is 65535; the
        // value 40000 lies above 32767, so it becomes 40000 - 65535 - 1 = -25536.
        const uint64_t m = (uint64_t{1} << w) - 1;
        const uint64_t u = static_cast<uint64_t>(v) & m;
        return u > (m >> 1) ? static_cast<V>(u) - static_cast<V>(m) - 1 : static_cast<V>(u);
    }
};

// ---------------------------------------------------------------- bit stream

class ArithmeticDecoder {
  public:
    // Fills value_ with 31 bits, the width of the interval registers, so it can be compared with
    // low_ and high_ from the first symbol on. The file is held by reference and must outlive the
    // decoder.
    ArithmeticDecoder(const std::vector<uint8_t>& file, size_t start) : file_(file), pos_(start) {
        for (int i = 0; i < 31; ++i) value_ = 2 * value_ + readBit();
    }

    // Splits the interval into total equal steps and returns the step that value_ falls in. It
    // leaves step_ behind for update, so each target must be followed by one update before the
    // next target.
    uint32_t target(uint32_t total) {
        if (total == 0) throw Damage("zero total");
        step_ = (high_ - low_ + 1) / total;
        // A total larger than the interval would give a step of 0 and a division by zero on the
        // next line.
        if (step_ == 0) throw Damage("total beyond the coding range");
        uint32_t t = (value_ - low_) / step_;
        // Rounding step_ down leaves a rest at the top of the interval that belongs to no symbol.
        // With the full range of 2147483648 and a total of 3, the step is 715827882; an offset of
        // 2147483646 gives t = 3, which no valid stream produces.
        if (t >= total) throw Damage("target beyond its total");
        return t;
    }
    // Same as target for a total of 2^shift, with a shift in place of the division. No test for a
    // zero step is needed for the small shifts used here, because update leaves an interval wider
    // than kQuarter.
    uint32_t targetPow2(int shift) {
        step_ = (high_ - low_ + 1) >> shift;
        uint32_t t = (value_ - low_) / step_;
        if (t >= (1u << shift)) throw Damage("target beyond its total");
        return t;
    }
    // Narrows the interval to the symbol's share, from cumLow up to but not including cumHigh.
    // high_ has to be computed first, since both bounds are measured from the old low_.
    void update(uint32_t cumLow, uint32_t cumHigh) {
        high_ = low_ + step_ * cumHigh - 1;
        low_ = low_ + step_ * cumLow;
        // As long as both bounds lie in the same half, their top bit is settled. It is dropped,
        // the interval doubles, and one new bit enters value_, which moves exactly as the bounds
        // do and so keeps its place between them.
        for (;;) {
            if (high_ < kHalf) {
                low_ = 2 * low_;
                high_ = 2 * high_ + 1;
                value_ = 2 * value_ + readBit();
            } else if (low_ >= kHalf) {
                low_ = 2 * low_ - 0x80000000u;
                high_ = 2 * high_ - 0x7fffffffu;
                value_ = 2 * value_ - 0x80000000u + readBit();
            } else {
                break;
            }
        }
        // Here the bounds sit on either side of the middle but within the two central quarters, so
        // no top bit is settled. Stretching the interval around the middle keeps it wider than
        // kQuarter; without this it could shrink until the steps in target became 0.
        while (low_ >= kQuarter && high_ < 3 * kQuarter) {
            low_ = 2 * low_ - kHalf;
            high_ = 2 * high_ - (kHalf - 1);
            value_ = 2 * value_ - kHalf + readBit();
        }
    }
    // One symbol of 2^shift equally likely values.
    uint32_t plain(int shift) {
        uint32_t v = targetPow2(shift);
        update(v, v + 1);
        return v;
    }
    // One symbol out of total equally likely values, for totals that need not be a power of two. A
    // total of 0 ends in the Damage thrown by target.
    uint32_t uniform(uint32_t total) {
        uint32_t v = target(total);
        update(v, v + 1);
        return v;
    }

  private:
    static constexpr uint32_t kHalf = 0x40000000u;
    static constexpr uint32_t kQuarter = 0x20000000u;

    // Bits are taken from each byte starting at the highest. The decoder reads ahead of the
    // symbols it returns, so running past the end is normal near the last symbol: up to 65 zero
    // bytes are supplied, and the next one is treated as a truncated file.
    uint32_t readBit() {
        if (bitsLeft_ == 0) {
            if (pos_ < file_.size()) {
                byte_ = file_[pos_];
            } else {
                byte_ = 0;
                if (pos_ - file_.size() > 64) throw Damage("unexpected end of file");
            }
            ++pos_;
            bitsLeft_ = 8;
        }
        --bitsLeft_;
        return (byte_ >> bitsLeft_) & 1u;
    }

    const std::vector<uint8_t>& file_;
    size_t pos_;
    uint8_t byte_ = 0;
    int bitsLeft_ = 0;
    uint32_t low_ = 0, high_ = 0x7fffffffu, step_ = 0, value_ = 0;
};

// ----------------------------------------------------------- residual coders

const std::vector<std::vector<uint32_t>> kCountsV3 = {
    {},
    {13243, 1333},
    {7125, 1076, 124},
    {3328, 918, 159, 30},
    {2301, 783, 165, 46, 13},
    {1793, 699, 184, 55, 26, 8},
    {1204, 633, 157, 63, 27, 10, 6},
    {970, 553, 183, 56, 27, 9, 8, 3},
    {710, 477, 174, 57, 34, 15, 13, 2, 2},
    {612, 429, 192, 55, 35, 17, 17, 4, 3, 3},
    {429, 365, 169, 62, 42, 22, 9, 7, 3, 2, 2},
    {370, 322, 177, 65, 32, 19, 13, 15, 2, 2, 2, 1},
    {310, 302, 164, 73, 31, 15, 13, 4, 5, 3, 2, 1, 1},
    {178, 258, 161, 89, 35, 21, 15, 13, 5, 4, 3, 2, 2, 1},
    {168, 223, 170, 65, 36, 26, 12, 13, 7, 3, 3, 2, 2, 1, 1},
    {125, 202, 158, 68, 42, 15, 11, 11, 9, 5, 4, 3, 2, 2, 1, 1},
    {135, 175, 144, 80, 35, 15, 10, 10, 10, 8, 4, 2, 2, 1, 1, 1, 1},
    {85, 141, 149, 83, 45, 19, 12, 10, 7, 5, 3, 4, 2, 1, 1, 1, 1, 1},
    {67, 137, 121, 75, 38, 31, 15, 13, 9, 7, 5, 3, 3, 2, 1, 1, 1, 1, 1},
    {57, 105, 107, 77, 34, 18, 14, 11, 10, 5, 5, 4, 4, 3, 2, 1, 1, 1, 1, 1},
    {55, 81, 106, 81, 42, 18, 12, 11, 10, 6, 6, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1},
    {38, 82, 79, 65, 56, 28, 14, 11, 9, 8, 8, 7, 6, 5, 2, 1, 1, 1, 1, 1, 1, 1},
    {23, 64, 71, 77, 54, 28, 18, 18, 13, 11, 5, 7, 7, 3, 2, 1, 1, 1, 1, 1, 1, 1, 1},
    {28, 60, 78, 73, 54, 26, 10, 10, 10, 9, 3, 3, 4, 3, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1},
    {20, 56, 57, 65, 54, 28, 24, 11, 11, 6, 4, 8, 3, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {16, 45, 59, 65, 42, 33, 12, 9, 9, 8, 6, 5, 2, 4, 4, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {13, 26, 55, 66, 38, 24, 10, 13, 9, 8, 7, 4, 3, 3, 3, 3, 3, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {15, 33, 48, 48, 31, 29, 12, 12, 11, 11, 8, 7, 6, 5, 4, 3, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {9, 21, 41, 42, 39, 33, 21, 15, 11, 9, 8, 7, 6, 6, 6, 4, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {9, 24, 40, 34, 49, 32, 22, 22, 10, 9, 7, 6, 5, 3, 3,
     2, 2,  2,  1,  1,  1,  1,  1,  1,  1, 1, 1, 1, 1, 1},
    {5, 21, 23, 36, 36, 29, 26, 15, 12, 9, 8, 7, 6, 6, 6, 6,
     8, 3,  2,  2,  1,  1,  1,  1,  1,  1, 1, 1, 1, 1, 1},
    {4, 13, 36, 25, 30, 26, 26, 15, 13, 12, 12, 9, 7, 4, 4, 4,
     4, 4,  4,  2,  1,  1,  1,  1,  1,  1,  1,  1, 1, 1, 1, 1},
};

// Row r holds the r + 1 frequencies for a count of 0 to r when r values are still to be placed.
// Row 0 is empty because the histogram loop ends once nothing remains. The last row must match the
// threshold in histogram: 9 here for 10, and 31 in the version 3 table for 32.
const std::vector<std::vector<uint32_t>> kCountsV2 = {
    {},
    {871, 70},
    {560, 63, 9},
    {394, 57, 12, 6},
    {222, 56, 12, 6, 4},
    {243, 55, 11, 3, 2, 1},
    {237, 51, 14, 3, 2, 1, 1},
    {179, 50, 13, 4, 3, 2, 2, 2},
    {116, 42, 9, 4, 3, 2, 1, 1, 1},
    {97, 38, 19, 6, 5, 4, 3, 2, 1, 1},
};

// Turns arithmetic-coded symbols into residuals. The two levels live on from frame to frame and
// steer the size of the following values, so frames must be decoded in order. A new object at each
// segment start brings the levels back to 16384.
class ResidualDecoder {
  public:
    ResidualDecoder(ArithmeticDecoder& ac, int channels, int version, const Width& width)
        : ac_(ac), channels_(channels), v2_(version == 2), split_(version == 4), width_(width) {
        const auto& rows = v2_ ? kCountsV2 : kCountsV3;
        for (const auto& row : rows) {
            // Stores each row as running sums, one entry longer than the row: {871, 70} becomes
            // {0, 871, 941}. The last entry is the total that target needs.
            std::vector<uint32_t> cum(1, 0);
            for (uint32_t f : row) cum.push_back(cum.back() + f);
            cum_.push_back(cum);
        }
    }

    // Reads the silence flags and then just the values that are coded. For two channels count must
    // be even, which restore ensures by padding. A silent channel costs no values: the other one
    // is decoded with stride 2 into its own positions, using level0_ whichever channel it is.
    std::vector<V> decodeFrame(uint32_t count) {
        if (channels_ == 1) {
            if (ac_.plain(1) == 1) return std::vector<V>(count, 0);
            std::vector<V> out(count, 0);
            decodeValues(out, 0, 1, count, false);
            return out;
        }
        uint32_t silentL = ac_.plain(1);
        uint32_t silentR = ac_.plain(1);
        if (silentL && silentR) return std::vector<V>(count, 0);
        if (silentL || silentR) {
            uint32_t n = count / 2;
            std::vector<V> out(2 * n, 0);
            decodeValues(out, silentL ? 1 : 0, 2, n, false);
            return out;
        }
        std::vector<V> out(count, 0);
        decodeValues(out, 0, 1, count, true);
        return out;
    }

  private:
    // Reads how often each of the 192 symbols occurs among the n values to come. Each count is
    // coded against what remains, so it lies between 0 and r and the sum cannot pass n. Reading
    // stops as soon as the sum reaches n, leaving the other entries at 0.
    std::vector<uint32_t> histogram(uint32_t n) {
        const uint32_t threshold = v2_ ? 10 : 32;
        std::vector<uint32_t> h(192, 0);
        uint32_t sum = 0;
        for (int i = 0; i < 192 && sum < n; ++i) {
            uint32_t r = n - sum;
            uint32_t c;
            if (r >= threshold) {
                // With many values left, every count from 0 to r is taken as equally likely; the
                // tables take over for small r, where they have a row.
                c = ac_.uniform(r + 1);
            } else {
                const auto& cum = cum_[r];
                uint32_t t = ac_.target(cum[r + 1]);
                c = 0;
                while (!(cum[c] <= t && t < cum[c + 1])) ++c;
                ac_.update(cum[c], cum[c + 1]);
            }
            h[static_cast<size_t>(i)] = c;
            sum += c;
        }
        // This is reached with too small a sum when all 192 counts were read and still do not
        // account for every value.
        if (sum != n) throw Damage("histogram does not add up");
        return h;
    }

    // Decodes n values into out[first], out[first + stride], ...; with two
    // channels the values alternate between the two levels.
    void decodeValues(std::vector<V>& out, size_t first, size_t stride, uint32_t n,
                      bool twoLevels) {
        int rate = 0;
        // Versions 3 and 4 send an adaptation rate of 1 to 4 in two bits. The split flag after it
        // is read just in version 4 and with two levels; the short-circuit matters, because
        // reading a bit that was not sent would shift everything after it.
        if (!v2_) rate = static_cast<int>(ac_.plain(2)) + 1;
        // Rule 7: one histogram per channel when the frame says so.
        const bool split = split_ && twoLevels && ac_.plain(1) == 1;
        std::vector<uint32_t> hist[2];
        uint32_t remainingOf[2] = {n, 0};
        if (split) {
            // Even positions belong to the first channel and odd ones to the second, so with an
            // odd n the first gets one more: n = 5 gives 3 and 2. Both histograms come before the
            // first value.
            remainingOf[0] = (n + 1) / 2;
            remainingOf[1] = n / 2;
            hist[0] = histogram(remainingOf[0]);
            hist[1] = histogram(remainingOf[1]);
        } else {
            hist[0] = histogram(n);
        }
        for (uint32_t j = 0; j < n; ++j) {
            int32_t& level = (twoLevels && (j & 1u)) ? level1_ : level0_;
            const size_t channel = split ? (j & 1u) : 0;
            std::vector<uint32_t>& h = hist[channel];
            // The histogram itself is the frequency table. Each decoded symbol is taken out of it,
            // so remainingOf stays equal to the sum of h and later symbols get cheaper. Symbols
            // whose count has dropped to 0 are passed over by the search, as their share of the
            // interval is empty.
            uint32_t t = ac_.target(remainingOf[channel]);
            uint32_t s = 0, cum = 0;
            while (cum + h[s] <= t) cum += h[s++];
            ac_.update(cum, cum + h[s]);
            --h[s];
            --remainingOf[channel];
            uint32_t d;
            // The last symbol is an escape for large values. Five bits give a length b, and
            // clearing s makes the value come entirely from the b-bit number m read below.
            if (s == 191) {
                uint32_t b = ac_.plain(5);
                if (b > static_cast<uint32_t>(width_.w))
                    throw Damage("escape bit length above the width");
                d = 1u << b;
                s = 0;
            } else {
                // d is the number of values that share one symbol; the starting level of 16384
                // gives 256. Version 2 needs the floor of 1: its level can sink to 15 during
                // silence, which would give 0. In the later versions the + 4 in the update stops
                // that fall just below 80.
                int32_t lv = level >> 6;
                if (v2_ && lv < 1) lv = 1;
                d = static_cast<uint32_t>(lv);
            }
            // Selects one of the d values covered by the symbol, without reading anything when
            // there is just one. With d = 256, s = 3 and m = 10 the code number u is 778.
            uint32_t m = d > 1 ? ac_.uniform(d) : 0;
            int32_t u = w32(static_cast<int64_t>(s) * d + m);
            if (v2_) {
                // The level settles where its gain and its leak balance, near 16 times the typical
                // u. At level 16000, u = 1000 adds 500 and the leak takes 500. So d is about a
                // quarter of the typical code number.
                level = add(level, sub((u + 1) >> 1, (level + 16) >> 5));
            } else {
                int32_t delta = sub((u + 4) >> 1, (level + 16) >> 5);
                // The rate scales the same correction by about 0.5, 1, 1.5 or 2. A delta of 5
                // changes the level by 2, 5, 6 or 10. The halves are rounded down before the
                // factor 3 is applied, and that order affects the result.
                switch (rate) {
                    case 1:
                        level = add(level, delta >> 1);
                        break;
                    case 2:
                        level = add(level, delta);
                        break;
                    case 3:
                        level = add(level, mul(3, delta >> 1));
                        break;
                    default:
                        level = add(level, mul(2, delta));
                        break;
                }
            }
            // For wide samples a code number must fit in w bits. For 16-bit samples nothing is
            // rejected here; red wraps the residual instead.
            if (width_.wide() && (u < 0 || u > (int32_t{1} << width_.w) - 1))
                throw Damage("a code number beyond the width");
            // Undoes the folding of signed residuals into code numbers: 0, 1, 2, 3, 4 stand for 0,
            // 1, -1, 2, -2. The 778 from above becomes -389.
            int32_t x = (u & 1) ? (u >> 1) + 1 : -(u >> 1);
            out[first + stride * j] = width_.red(x);
        }
    }

    ArithmeticDecoder& ac_;
    int channels_;
    bool v2_;
    bool split_;
    Width width_;
    std::vector<std::vector<uint32_t>> cum_;
    int32_t level0_ = 16384, level1_ = 16384;
};

// ------------------------------------------------------------------ stages

// The per-frame signals of version 4 that reach the stages.
struct FrameHead {
    bool difference = false;  // D
    bool silent0 = false;     // S0
    bool silent1 = false;     // S1
};

// The format properties that decide which stages are built and how they round. It is filled once
// per file in restore and is the same for every stream.
struct Rules {
    bool v2 = false;
    bool v4 = false;
    Width width;
};

// A predictor for one channel. Each call first learns from last, the true value its previous
// prediction was aimed at, and then predicts the next one. It must therefore be called exactly
// once per sample of its channel. side is the newest value of the other channel, or 0.
class Sub {
  public:
    virtual ~Sub() = default;
    virtual V predict(V last, V side) = 0;
};

// One layer of the decoder. inverse replaces a frame of residuals by the values that went into
// this layer, in place. Stages keep their state between frames, so skipping or repeating a frame
// would spoil all later ones.
class Stage {
  public:
    virtual ~Stage() = default;
    virtual void inverse(std::vector<V>& a, const FrameHead& head) = 0;
};

// Predicts the previous sample again. When damped it returns 31/32 of it, rounded down: 1000 gives
// 31000 >> 5 = 968.
class LastSample : public Sub {
  public:
    explicit LastSample(bool damped) : damped_(damped) {}
    V predict(V last, V) override { return damped_ ? w32(mul64(last, 31)) >> 5 : last; }

  private:
    bool damped_;
};

// A history of 32-bit values addressed by age; unwritten entries read 0.
class History32 {
  public:
    // The mask makes the array a ring of 64 and also handles a position below the age: position 0
    // and age 3 give -3 & 63 = 61. Ages must stay below 64.
    V at(int age) const { return buf_[(pos_ - age) & 63]; }
    void set(int age, V v) { buf_[(pos_ - age) & 63] = w32(v); }
    void push(V v) {
        ++pos_;
        buf_[pos_ & 63] = w32(v);
    }

  private:
    int32_t buf_[64] = {};
    int pos_ = 0;
};

// A history addressed by age, ages 0 to window - 1 held one after the other
// (oldest first) so that the filters run over them directly. Callers bring
// each value to the entry width (16 bits, or 32 for wide samples) first.
class History {
  public:
    // The 1024 spare entries let push simply append most of the time. Starting at index window
    // makes all ages up to window readable as 0 before anything has been pushed.
    explicit History(int window = 320)
        : window_(window), buf_(static_cast<size_t>(window) + 1024, 0), pos_(window) {}
    V at(int age) const { return buf_[static_cast<size_t>(pos_ - age)]; }
    void set(int age, V v) { buf_[static_cast<size_t>(pos_ - age)] = static_cast<int32_t>(v); }
    void push(V v) {
        // When the buffer is full, the newest window_ + 1 entries move to the front and appending
        // goes on from there. Ages are unchanged by this, since pos_ moves with the data.
        if (static_cast<size_t>(pos_) + 1 == buf_.size()) {
            std::memmove(buf_.data(), buf_.data() + (pos_ - window_),
                         (static_cast<size_t>(window_) + 1) * sizeof(int32_t));
            pos_ = window_;
        }
        buf_[static_cast<size_t>(++pos_)] = static_cast<int32_t>(v);
    }
    // The newest n entries, oldest first.
    const int32_t* window(int n) const { return buf_.data() + (pos_ - n + 1); }

  private:
    int window_;
    std::vector<int32_t> buf_;
    int pos_;
};

// Histories of block sums: `phases` histories, one advancing per push; wrap
// gives the entries' width.
class Phased {
  public:
    Phased(int phases, bool halve, V (*wrap)(V))
        : hist_(static_cast<size_t>(phases)), halve_(halve), wrap_(wrap) {}
    // One history starts a new block with each push, in turn, and the value is then added to the
    // newest block of all of them. With 4 phases, the first history starts blocks at pushes 1, 5,
    // 9 and so on.
    void push(V v) {
        History& h = hist_[static_cast<size_t>(phase_)];
        h.push(0);
        // A sum is halved when it reaches age 1 and once more at age 2, so older blocks count a
        // quarter as much as the newest one.
        if (halve_) {
            h.set(1, h.at(1) >> 1);
            h.set(2, h.at(2) >> 1);
        }
        phase_ = (phase_ + 1) % static_cast<int>(hist_.size());
        for (auto& x : hist_) x.set(0, wrap_(add64(x.at(0), v)));
    }
    // The history whose turn is next has gone longest without a new block, so its newest entry is
    // a complete sum. After 8 pushes with 4 phases it holds the sum of values 5 to 8, and before
    // it that of 1 to 4.
    const History& current() const { return hist_[static_cast<size_t>(phase_)]; }

  private:
    std::vector<History> hist_;
    bool halve_;
    V (*wrap_)(V);
    int phase_ = 0;
};

V wrap16(V v) { return w16(v); }
V wrap32(V v) { return w32(v); }

// The sum of the newest `window` values pushed; wrap gives the sum's width.
class ErrorRing {
  public:
    // The ring starts with 64 entries of 1024, a sum of 65536, so the first divisors derived from
    // it are not tiny. These entries drop out like real ones once the window has filled.
    ErrorRing(int window, const Width& width, bool wideSum)
        : buf_(static_cast<size_t>(window), 0), width_(width), wideSum_(wideSum) {
        for (int i = 0; i < 64; ++i) push(1024);
    }
    void push(V v) {
        // The sum is kept up to date by removing the entry about to be overwritten. Where it is
        // held at 32 bits it is wrapped at every step; because both operations are modular, the
        // entry still cancels exactly when it leaves.
        sum_ = add64(sub64(sum_, buf_[idx_]), v);
        if (!(wideSum_ && width_.wide())) sum_ = w32(sum_);
        buf_[idx_] = v;
        idx_ = (idx_ + 1) % buf_.size();
    }
    V sum() const { return sum_; }

  private:
    std::vector<V> buf_;
    size_t idx_ = 0;
    V sum_ = 0;
    Width width_;
    bool wideSum_;
};

// Sign tables with their thresholds scaled by 2^s.
int t1(V d, int s) {
    // Grades the magnitude from 0 to 4 and returns it with the sign opposite to d: with s = 0,
    // 2000 gives -2 and -6000 gives 4. The steps used with these grades are inverted too, so the
    // two signs cancel in the weight update.
    const V m = d < 0 ? sub64(0, d) : d;
    int v = m == 0                ? 0
            : m <= (V{1024} << s) ? 1
            : m <= (V{3000} << s) ? 2
            : m <= (V{5000} << s) ? 3
                                  : 4;
    return d > 0 ? -v : v;
}

// Halves the grade of t1. A plain shift rounds down, so 1 becomes 0 while -1 stays -1. The
// mirrored form, used for version 4, rounds positive grades up and treats both signs alike.
int t2(V d, int s, bool mirrored) {
    int t = t1(d, s);
    if (mirrored && t > 0) return (t + 1) >> 1;
    return t >> 1;
}

int stepM(V q) {
    V m = q < 0 ? -q : q;
    return m >= 64 ? 16 : m >= 16 ? 10 : m >= 8 ? 8 : m >= 4 ? 4 : m >= 2 ? 2 : 1;
}

// A short adaptive filter over recent values and differences of its own channel and, when n2 is
// above 0, of the other one. Weights move by a step chosen from the error, in the direction given
// by the stored sign grades.
class ShortSign : public Sub {
  public:
    ShortSign(int n1, int n2, int raw, int shift, bool mirrored, const Width& width)
        : ring_(2048, width, false),
          n1_(n1),
          n2_(n2),
          raw_(raw),
          shift_(shift),
          mirrored_(mirrored),
          width_(width) {
        w1_[0] = 343;
        w1_[1] = 129;
        w1_[2] = -47;
        w1_[3] = 69;
    }
    V predict(V last, V side) override {
        V u = last;
        V e = width_.pred(sub64(u, p_));
        // The limit keeps the ring sum within 32 bits: 2048 magnitudes of 100000 make 204,800,000.
        // The sum therefore stays positive and the divisor in step is at least 32.
        if (e > 100000) e = 100000;
        if (e < -100000) e = -100000;
        V s = step(e);
        // The weights are corrected with the sign grades that belong to the inputs of the previous
        // prediction. This has to happen before a_ and c_ take in the new value.
        for (int k = 0; k < n1_; ++k) w1_[k] = w32(w1_[k] + c_.at(k) * s);
        a_.push(u);
        // Ages below raw_ hold plain values, and from raw_ on they hold first differences. Each
        // call overwrites the plain value that has just reached age raw_ with the newest
        // difference. With raw_ = 3 and the last two values 5 and 9, age 3 receives 4.
        a_.set(raw_, a_.at(0) - a_.at(1));
        V sum = 0;
        for (int k = 0; k < n1_; ++k) sum = add64(sum, mul64(a_.at(k), w1_[k]));
        if (n2_ > 0) {
            // Calling step again is not redundant: it pushes the same error into the ring a second
            // time, so s2 may differ from s, and the ring fills twice as fast when a side channel
            // is used.
            V s2 = step(e);
            for (int k = 0; k < n2_; ++k) w2_[k] = w32(w2_[k] + d_.at(k) * s2);
            b_.push(side);
            b_.set(raw_, b_.at(0) - b_.at(1));
            for (int k = 0; k < n2_; ++k) sum = add64(sum, mul64(b_.at(k), w2_[k]));
        }
        p_ = width_.pred(sum) >> shift_;
        // The grades follow the layout of a_: the newest plain value gets the halved grade, the
        // newest difference the full one. They are used by the next call.
        c_.push(t2(a_.at(0), width_.s, mirrored_));
        c_.set(raw_, t1(a_.at(raw_), width_.s));
        if (n2_ > 0) {
            d_.push(t2(b_.at(0), width_.s, mirrored_));
            d_.set(raw_, t1(b_.at(raw_), width_.s));
        }
        return p_;
    }

  private:
    // Relates the error to a quarter of the mean magnitude over the 2048 entries, plus 32. With
    // fresh state, e = 1000 makes the sum 66536 and the divisor 40, so q = 25 and the result is
    // -10. An error of 0 still returns 1.
    V step(V e) {
        ring_.push(e < 0 ? -e : e);
        V q = e / ((ring_.sum() >> 13) + 32);
        if (e > 0) return -stepM(q);
        if (e < 0) return stepM(q);
        return 1;
    }

    ErrorRing ring_;
    History32 a_, b_, c_, d_;
    int32_t w1_[16] = {}, w2_[16] = {};
    V p_ = 0;
    int n1_, n2_, raw_, shift_;
    bool mirrored_;
    Width width_;
};

// The version 2 grade: opposite in sign to d, 1 in magnitude up to 1024 and 2 above it.
int32_t hSign(int32_t d) {
    if (d == 0) return 0;
    int32_t v = d < 0 ? 1 : -1;
    int32_t m = d < 0 ? -d : d;
    return m > 1024 ? 2 * v : v;
}

// The step grows with the error, doubling three times and then adding 1 twice. The additions
// ignore the sign, so both sides differ for large errors: 5000 gives -7 while -5000 gives 9. This
// asymmetry is part of the result and must be kept.
int32_t gStep(int32_t d) {
    int64_t m = d < 0 ? -static_cast<int64_t>(d) : d;
    int32_t v = d <= 0 ? 1 : -1;
    if (m > 128) v *= 2;
    if (m > 512) v *= 2;
    if (m > 1024) v *= 2;
    if (m > 4096) v += 1;
    if (m > 16384) v += 1;
    return v;
}

// Version 2 only: 16-bit samples, 32-bit arithmetic.
class SignV2 : public Sub {
  public:
    // With one channel the side filter is switched off by setting n2_ to 0. The final shift is one
    // more than the parameter.
    SignV2(int channels, int shiftParam, int n1, int n2)
        : n1_(n1), n2_(channels == 2 ? n2 : 0), shift_(shiftParam + 1) {
        w1_[0] = 343;
        w1_[1] = 129;
        w1_[2] = -47;
        w1_[3] = 69;
    }
    V predict(V last, V side) override {
        int32_t u = static_cast<int32_t>(last);
        int32_t e = sub(u, p_);
        int32_t s = gStep(e);
        // Both weight sets learn from the same step s. As in ShortSign, the grades in c_ and d_
        // still describe the previous inputs at this point, so the update comes before the pushes.
        for (int k = 0; k < n1_; ++k) w1_[k] = add(w1_[k], mul(c_.at(k), s));
        a_.push(u);
        // Age 0 keeps the plain value and all older ages hold differences, because the previous
        // plain value is replaced as soon as it reaches age 1.
        a_.set(1, sub(a(0), a(1)));
        int32_t sum1 = 0;
        for (int k = 0; k < n1_; ++k) sum1 = add(sum1, mul(a(k), w1_[k]));
        int32_t sum2 = 0;
        if (n2_ > 0) {
            for (int k = 0; k < n2_; ++k) w2_[k] = add(w2_[k], mul(d(k), s));
            b_.push(side);
            b_.set(1, sub(b(0), b(1)));
            for (int k = 0; k < n2_; ++k) sum2 = add(sum2, mul(b(k), w2_[k]));
        }
        p_ = add(sum1, sum2) >> shift_;
        c_.push(hSign(a(0)));
        c_.set(1, hSign(a(1)));
        if (n2_ > 0) {
            d_.push(hSign(b(0)));
            d_.set(1, hSign(b(1)));
        }
        return p_;
    }

  private:
    int32_t a(int age) const { return static_cast<int32_t>(a_.at(age)); }
    int32_t b(int age) const { return static_cast<int32_t>(b_.at(age)); }
    int32_t d(int age) const { return static_cast<int32_t>(d_.at(age)); }

    History32 a_, b_, c_, d_;
    int32_t w1_[16] = {}, w2_[16] = {};
    int32_t p_ = 0;
    int n1_, n2_, shift_;
};

// Grades for the long filters, opposite in sign to d and in multiples of 4. That leaves room for
// the halving applied with age: 1000 gives -12, which fade turns into -6 and then -3.
int longSign(V d, int s) {
    V m = d < 0 ? sub64(0, d) : d;
    int v = m == 0                 ? 0
            : m <= (V{400} << s)   ? 4
            : m <= (V{700} << s)   ? 8
            : m <= (V{1224} << s)  ? 12
            : m <= (V{4096} << s)  ? 16
            : m <= (V{16384} << s) ? 20
                                   : 24;
    return d > 0 ? -v : v;
}

// Even a quotient of 0 gives a step of 1, so the weights keep moving when the error is small or 0.
int longStep(V q) {
    V m = q < 0 ? sub64(0, q) : q;
    return m >= 64 ? 8 : m >= 16 ? 6 : m >= 8 ? 4 : m >= 4 ? 3 : m >= 1 ? 2 : 1;
}

// dot over the newest `n` entries, weight 0 with the oldest; the sum wraps at
// 32 bits for 16-bit samples and is 64-bit for wide ones.
V dot(const History& h, const std::vector<int16_t>& wt, int n, const Width& width) {
    const int32_t* a = h.window(n);
    const int16_t* b = wt.data();
    V sum = 0;
    // Summing in 64 bits and reducing once at the end gives the same 32-bit result as wrapping
    // after every addition, since both work modulo 2^32.
    for (int i = 0; i < n; ++i) sum = add64(sum, static_cast<V>(a[i]) * b[i]);
    return width.pred(sum) >> 5;
}

// Subtracting is right because the grades carry the opposite sign of the samples: a grade of -12
// with a step of 3 raises the weight by 36. Weights wrap at 16 bits and are not clamped.
void adapt(std::vector<int16_t>& wt, const History& g, int n, V s) {
    const int32_t* a = g.window(n);
    int16_t* b = wt.data();
    const int16_t s16 = w16(s);
    for (int i = 0; i < n; ++i)
        b[i] = static_cast<int16_t>(b[i] - static_cast<int16_t>(a[i]) * s16);
}

// Lowers the influence of older inputs on learning. It must run once per push, so that each grade
// passes ages 3, 8 and 24 exactly once. At age 24, values of 1 and -1 stay as they are, so a grade
// is not lost there.
void fade(History& h) {
    h.set(3, w16(h.at(3)) >> 1);
    h.set(8, w16(h.at(8)) >> 1);
    V v = h.at(24);
    if (v > 1 || v < -1) h.set(24, v >> 1);
}

// The kind fixes the number of taps, whether the other channel is used and the final rounding
// shift; Bias256 also gives up one tap to an error average.
enum class LongKind { Stereo64r10, Stereo64r7, Mono64r9, Mono64r7, Bias256 };

class LongSign : public Sub {
  public:
    LongSign(LongKind kind, const Width& width)
        : kind_(kind),
          taps_(kind == LongKind::Bias256 ? 256 : 64),
          stereo_(kind == LongKind::Stereo64r10 || kind == LongKind::Stereo64r7),
          ring_(256, width, true),
          wx_(static_cast<size_t>(taps_), 0),
          wy_(static_cast<size_t>(taps_), 0),
          width_(width) {}

    V predict(V last, V side) override {
        // The first call has no earlier prediction to learn from. The starting p_ is overwritten
        // at the end of that call before it is ever used as one.
        if (n_ != 0) {
            V u = last;
            V e = width_.pred(sub64(u, p_));
            ring_.push(width_.pred(abs64(e)));
            // The divisor is renewed at every eighth call and held in between; it is an eighth of
            // the mean error magnitude over 256 entries, plus 32. Until the first renewal it is
            // 64.
            if (n_ % 8 == 0) divisor_ = width_.pred(add64(ring_.sum() >> 11, 32));
            if (divisor_ == 0) throw Damage("a divisor of 0");
            // Dividing the lowest 64-bit value by -1 overflows, so that case is answered without
            // dividing.
            V q = (e == INT64_MIN && divisor_ == -1) ? e : e / divisor_;
            V s = longStep(q);
            if (e < 0) s = -s;
            // Learning uses the grades that go with the inputs of the last prediction. Moving the
            // pushes above these lines would pair the error with the wrong samples.
            adapt(wx_, sx_, taps_, s);
            if (stereo_) adapt(wy_, sy_, taps_, s);
            sx_.push(longSign(u, width_.s));
            x_.push(width_.held(last));
            if (stereo_) {
                sy_.push(longSign(side, width_.s));
                y_.push(width_.held(side));
            }
            fade(sx_);
            if (stereo_) fade(sy_);
            if (kind_ == LongKind::Bias256) {
                V m = ring_.sum() >> 8;
                // Age 255 is the oldest tap of this kind, the one multiplied by weight 0. Each
                // call replaces it by the mean error magnitude with a grade of -1, so that weight
                // adapts as a correction for the general error size.
                x_.set(255, width_.held(m));
                sx_.set(255, m != 0 ? -1 : 0);
            }
        }
        V dx = dot(x_, wx_, taps_, width_);
        V dy = stereo_ ? dot(y_, wy_, taps_, width_) : 0;
        switch (kind_) {
            case LongKind::Stereo64r10:
                // The added 512 is half of 2^10, so the shift rounds to nearest instead of down.
                // In this kind the other channel counts half; in Stereo64r7 it counts in full.
                p_ = width_.pred(add64(add64(dx, dy >> 1), 512)) >> 10;
                break;
            case LongKind::Stereo64r7:
                p_ = width_.pred(add64(add64(dx, dy), 64)) >> 7;
                break;
            case LongKind::Mono64r9:
                p_ = width_.pred(add64(dx, 256)) >> 9;
                break;
            case LongKind::Mono64r7:
                p_ = width_.pred(add64(dx, 64)) >> 7;
                break;
            case LongKind::Bias256:
                p_ = width_.pred(add64(dx, 128)) >> 8;
                break;
        }
        ++n_;
        return p_;
    }

  private:
    LongKind kind_;
    int taps_;
    bool stereo_;
    V divisor_ = 64;
    V p_ = 99999999;
    int32_t n_ = 0;
    ErrorRing ring_;
    History x_, y_, sx_, sy_;
    std::vector<int16_t> wx_, wy_;
    Width width_;
};

// A 320-tap filter over sums of 4 samples, which lets it look back over 1280 samples. It learns
// like LongSign, but from the newest complete blocks.
class Decimated : public Sub {
  public:
    explicit Decimated(const Width& width)
        : ring_(256, width, true),
          values_(4, true, width.wide() ? wrap32 : wrap16),
          signs_(4, true, wrap16),
          width_(width) {}
    V predict(V last, V) override {
        if (n_ != 0) {
            V u = last;
            V e = width_.pred(sub64(u, p_));
            ring_.push(width_.pred(abs64(e)));
            if (n_ % 8 == 0) divisor_ = width_.pred(add64(ring_.sum() >> 11, 32));
            if (divisor_ == 0) throw Damage("a divisor of 0");
            V q = (e == INT64_MIN && divisor_ == -1) ? e : e / divisor_;
            V s = longStep(q);
            if (e < 0) s = -s;
            // signs_.current() refers to a different history after each push, so the update must
            // come first to meet the blocks that p_ was computed from.
            adapt(wt_, signs_.current(), 320, s);
            signs_.push(longSign(u, width_.s));
            values_.push(last);
        }
        p_ = width_.pred(add64(dot(values_.current(), wt_, 320, width_), 512)) >> 10;
        ++n_;
        return p_;
    }

  private:
    V divisor_ = 64;
    V p_ = 99999999;
    int32_t n_ = 0;
    ErrorRing ring_;
    Phased values_, signs_;
    std::vector<int16_t> wt_ = std::vector<int16_t>(320, 0);
    Width width_;
};

// Version 2 only: 16-bit samples, 32-bit arithmetic.
class LongFir : public Sub {
  public:
    // k is the block length. With k = 1 the plain histories are used and their grades fade with
    // age; with larger k the block sums are used instead, without any halving.
    LongFir(int sides, int n, int shiftParam, int k, int sideShift)
        : sides_(sides),
          n_(n),
          shift_(shiftParam - 3),
          k_(k),
          sideShift_(sideShift),
          x_(k, false, wrap16),
          y_(k, false, wrap16),
          sx_(k, false, wrap16),
          sy_(k, false, wrap16),
          wx_(static_cast<size_t>(n), 0),
          wy_(static_cast<size_t>(n), 0) {}

    V predict(V lastV, V sideV) override {
        const int32_t last = static_cast<int32_t>(lastV), side = static_cast<int32_t>(sideV);
        if (count_ != 0) {
            int32_t e = sub(last, p_);
            ring_.push(abs32(e));
            // a is the mean error magnitude over 512 entries. With a = 1000 the limits below are
            // 10048, 2512, 1256 and 157, giving steps of 8, 6, 4, 2 and otherwise 1.
            int32_t a = static_cast<int32_t>(ring_.sum()) / 512;
            int64_t big = static_cast<int64_t>(a) + 256;
            int64_t ae = e < 0 ? -static_cast<int64_t>(e) : e;
            int32_t mu = ae > 8 * big      ? 8
                         : ae > 2 * big    ? 6
                         : ae > big        ? 4
                         : ae > a / 8 + 32 ? 2
                                           : 1;
            if (e < 0) mu = -mu;
            adapt(wx_, sx(), n_, mu);
            if (sides_ == 2) adapt(wy_, sy(), n_, mu);
            pushSign(sx_, sxh_, last);
            pushValue(x_, xh_, last);
            if (sides_ == 2) {
                pushSign(sy_, syh_, side);
                pushValue(y_, yh_, side);
            }
            if (k_ == 1) {
                sxh_.set(4, w16(sxh_.at(4)) >> 1);
                sxh_.set(8, w16(sxh_.at(8)) >> 1);
                if (sides_ == 2) {
                    syh_.set(4, w16(syh_.at(4)) >> 1);
                    syh_.set(8, w16(syh_.at(8)) >> 1);
                }
            }
        }
        int32_t d = static_cast<int32_t>(dot(xv(), wx_, n_, kNarrow));
        if (sides_ == 2)
            d = add(d, static_cast<int32_t>(dot(yv(), wy_, n_, kNarrow)) >> sideShift_);
        ++count_;
        // Half of the final divisor is added for rounding. The shift must be at least 1 for this,
        // which holds for all parameters in buildStages; the smallest there is 9, giving 6.
        p_ = add(d, 1 << (shift_ - 1)) >> shift_;
        return p_;
    }

  private:
    static constexpr Width kNarrow{};

    void pushSign(Phased& ph, History& h, int32_t v) {
        if (k_ == 1) {
            h.push(longSign(v, 0));
        } else {
            // The grades are multiples of 4, so this shift is exact and brings them to at most 6
            // before they are summed over a block.
            ph.push(longSign(v, 0) >> 2);
        }
    }
    void pushValue(Phased& ph, History& h, int32_t v) {
        if (k_ == 1) {
            h.push(w16(v));
        } else {
            ph.push(v);
        }
    }
    const History& xv() const { return k_ == 1 ? xh_ : x_.current(); }
    const History& yv() const { return k_ == 1 ? yh_ : y_.current(); }
    const History& sx() const { return k_ == 1 ? sxh_ : sx_.current(); }
    const History& sy() const { return k_ == 1 ? syh_ : sy_.current(); }

    int sides_, n_, shift_, k_, sideShift_;
    int32_t p_ = 0;
    int32_t count_ = 0;
    ErrorRing ring_{512, kNarrow, false};
    Phased x_, y_, sx_, sy_;
    History xh_, yh_, sxh_, syh_;
    std::vector<int16_t> wx_, wy_;
};

// A top-level prediction stage: owns two sub-predictors and routes the
// interleaved channels to them.
class Wrapper : public Stage {
  public:
    // Values are restored strictly one after another, because each prediction depends on the value
    // restored just before it. The head is kept for route, which runs deep inside this loop.
    void inverse(std::vector<V>& a, const FrameHead& head) override {
        head_ = head;
        for (auto& v : a) v = calcOriginal(v);
    }

  protected:
    Wrapper(std::unique_ptr<Sub> a, std::unique_ptr<Sub> b, const Width& width)
        : a_(std::move(a)), b_(std::move(b)), width_(width) {}
    // The residual is prediction minus value, so the value is recovered as p - r. ownLast_ is the
    // last value in interleaved order, which with two channels belongs to the other channel.
    virtual V calcOriginal(V r) {
        V p = predict(ownLast_);
        V x = width_.red(sub64(p, r));
        ownLast_ = x;
        return x;
    }
    virtual V predict(V last) = 0;

    // n even: the second channel, sub-predictor A; n odd: the first, B.
    V route(V last) {
        // n_ has already been advanced by the caller. For the second channel, last is the first
        // channel's value of the same moment; for the first channel, it is the second's value of
        // the moment before. The frame flags replace this side value by 0.
        if ((n_ & 1) == 0) {
            newestB_ = last;
            return a_->predict(newestA_, head_.silent1 ? 0 : last);
        }
        newestA_ = last;
        return b_->predict(newestB_, (head_.difference || head_.silent0) ? 0 : last);
    }

    std::unique_ptr<Sub> a_, b_;
    Width width_;
    FrameHead head_;
    int32_t n_ = 0;
    V prev_ = 0;
    V newestA_ = 0, newestB_ = 0;
    V ownLast_ = 0;
};

// Scales the sub-prediction by a slowly adapting gain and then by factor/32. A shift of 0 turns
// the adaptive part off. Optionally a second gain, shared by both channels, is applied to the
// result.
class GainWrapper : public Wrapper {
  public:
    GainWrapper(std::unique_ptr<Sub> a, std::unique_ptr<Sub> b, bool stereo, int shift, int factor,
                bool outputGain, const Width& width)
        : Wrapper(std::move(a), std::move(b), width),
          stereo_(stereo),
          adaptive_(shift != 0),
          factor_(factor),
          outputGain_(outputGain) {
        gainA_ = gainB_ = gainMax_ = 1 << shift;
        precision_ = shift;
        // For these shifts the gain starts with one bit less of resolution. Gain and precision
        // drop together, so the starting factor is still 1.
        if (shift >= 9 && shift <= 12) {
            gainA_ /= 2;
            gainB_ /= 2;
            gainMax_ /= 2;
            precision_ = shift - 1;
        }
    }

  protected:
    V calcOriginal(V r) override {
        if (!outputGain_) return Wrapper::calcOriginal(r);
        V p = width_.pred(mul64(predict(ownLast_), g_)) >> 8;
        V x = width_.red(sub64(p, r));
        V d = width_.pred(sub64(x, p));
        // If the true value lies further out than the prediction, g_ rises, otherwise it falls. It
        // moves by 1 per value between 1 and 256, where 256 means unchanged.
        if (p != 0 && d != 0) {
            if ((p > 0) == (d > 0)) {
                if (g_ < 256) ++g_;
            } else if (g_ > 1) {
                --g_;
            }
        }
        ownLast_ = x;
        return x;
    }

    V predict(V last) override {
        // After 4096 values of a stereo stream the missing bit of resolution is added. Doubling
        // the gains along with the precision leaves the current factor as it is and makes later
        // steps finer. With one channel n_ stays 0, so this does not happen.
        if (stereo_ && n_ == 4096 && precision_ >= 9 && precision_ <= 12) {
            ++precision_;
            gainA_ *= 2;
            gainB_ *= 2;
            gainMax_ *= 2;
        }
        V e = width_.pred(sub64(last, prev_));
        V r;
        int32_t gain;
        if (stereo_) {
            ++n_;
            // The error belongs to the value that has just arrived, so the gain of that channel is
            // corrected, while the line below picks the gain of the channel now being predicted.
            // For an even n_ these are B and A.
            if (adaptive_) adaptGain((n_ & 1) == 0 ? gainB_ : gainA_, e);
            gain = (n_ & 1) == 0 ? gainA_ : gainB_;
            r = route(last);
        } else {
            if (adaptive_) adaptGain(gainA_, e);
            gain = gainA_;
            r = a_->predict(last, 0);
        }
        // prev_ is stored before the factor is applied, so the gain learns from its own output.
        // With factor 26, a prev_ of 1000 is returned as 26000 >> 5 = 812.
        prev_ = adaptive_ ? width_.pred(mul64(r, gain)) >> precision_ : r;
        return width_.pred(mul64(prev_, factor_)) >> 5;
    }

  private:
    void adaptGain(int32_t& gain, V e) {
        if (prev_ == 0 || e == 0) return;
        V step = (width_.pred(abs64(e)) >> (6 + width_.s)) + 1;
        // Equal signs mean the scaled prediction fell short, so the gain grows; otherwise it
        // shrinks. At 16 bits an error of 640 moves it by 11. The limits keep it between 1 and
        // gainMax_.
        if ((prev_ ^ e) >= 0) {
            V g = add64(gain, step);
            gain = static_cast<int32_t>(g > gainMax_ ? gainMax_ : g);
        } else {
            V g = sub64(gain, step);
            gain = static_cast<int32_t>(g < 1 ? 1 : g);
        }
    }

    bool stereo_, adaptive_;
    int factor_;
    bool outputGain_;
    int32_t gainA_, gainB_, gainMax_, precision_;
    int32_t g_ = 256;
};

// Tries k fixed scalings of the sub-prediction, j/k for j from 0 to k - 1, and uses the one with
// the lowest recent cost. Costs are kept per channel.
class CandidateWrapper : public Wrapper {
  public:
    CandidateWrapper(std::unique_ptr<Sub> a, std::unique_ptr<Sub> b, bool stereo, int k,
                     const Width& width)
        : Wrapper(std::move(a), std::move(b), width),
          stereo_(stereo),
          k_(k),
          u_(k == 4 ? 4 : 3),
          finalShift_(k == 4 ? 2 : 3),
          idxA_(k / 2),
          idxB_(k / 2) {
        // Higher j start with lower costs, so a fresh stage leans towards stronger scalings until
        // real costs outweigh these small numbers.
        for (int j = 0; j < k; ++j) {
            costA_.push_back(k - j);
            costB_.push_back(k - j);
        }
    }

  protected:
    V predict(V last) override {
        if (stereo_) ++n_;
        bool second = stereo_ && (n_ & 1) == 0;  // predicting A's channel
        // The value that has just arrived is scored against its own channel's costs: the first
        // channel's when the second is about to be predicted. This must be done before route, as
        // prevSub_ still holds the prediction made for that value.
        std::vector<V>& arrived = !stereo_ ? costA_ : (second ? costB_ : costA_);
        V bigX = width_.pred(last * 64);
        V t = width_.pred(shl64(width_.pred(prevSub_ & ~V{1}), u_));
        V v = bigX;
        for (int j = 0; j < k_; ++j) {
            // At step j, v is 64 times the value minus j times the scaled sub-prediction. For k =
            // 8 the prediction is shifted by 3, so j = 6 stands for 6/8 of it. Each cost loses
            // 1/256 before the new distance is added, which lets old errors fade.
            V a = width_.pred(abs64(v));
            V& c = arrived[static_cast<size_t>(j)];
            if (width_.wide()) {  // unsigned 64-bit costs
                c = add64(static_cast<V>(static_cast<uint64_t>(mul64(c, 255)) >> 8), a);
            } else {
                c = add64(mul64(c, 255) >> 8, a);
            }
            v = width_.pred(sub64(v, t));
        }
        V r = stereo_ ? route(last) : a_->predict(last, 0);
        prevSub_ = r;
        int32_t idx;
        if (!stereo_) {
            idxA_ = choose(costA_, idxA_);
            idx = idxA_;
        } else if (second) {
            // The search is centred on the index just chosen for the other channel, not on this
            // channel's own last index, so the two channels pull each other along.
            idxA_ = choose(costA_, idxB_);
            idx = idxA_;
        } else {
            idxB_ = choose(costB_, idxA_);
            idx = idxB_;
        }
        prev_ = width_.pred(mul64(idx, r)) >> finalShift_;
        return prev_;
    }

  private:
    // Looks at the centre and its direct neighbours inside 0 to k_ - 1. With k_ = 8 and centre 7
    // that is 6 and 7. The comparison is strict, so the lowest index wins a tie.
    int32_t choose(const std::vector<V>& cost, int32_t centre) const {
        int32_t lo = centre - 1 < 0 ? 0 : centre - 1;
        int32_t hi = centre + 2 < k_ ? centre + 2 : k_;
        int32_t best = lo;
        for (int32_t j = lo + 1; j < hi; ++j) {
            const V cj = cost[static_cast<size_t>(j)], cb = cost[static_cast<size_t>(best)];
            if (width_.wide() ? static_cast<uint64_t>(cj) < static_cast<uint64_t>(cb) : cj < cb)
                best = j;
        }
        return best;
    }

    bool stereo_;
    int k_, u_, finalShift_;
    int32_t idxA_, idxB_;
    V prevSub_ = 0;
    std::vector<V> costA_, costB_;
};

// Version 2 only.
class PairLayerV2 : public Wrapper {
  public:
    PairLayerV2(int channels, std::unique_ptr<Sub> a, std::unique_ptr<Sub> b, int shift)
        : Wrapper(std::move(a), std::move(b), Width{}), channels_(channels), gainOn_(shift != 0) {
        gainA_ = gainB_ = gainMax_ = 1 << shift;
        precision_ = shift;
        if (shift >= 9 && shift <= 12) {
            gainA_ /= 2;
            gainB_ /= 2;
            gainMax_ /= 2;
            precision_ = shift - 1;
        }
    }

  protected:
    V predict(V lastV) override {
        const int32_t last = static_cast<int32_t>(lastV);
        // Same widening as in GainWrapper, but after 16384 values.
        if (channels_ == 2 && n_ == 16384 && precision_ >= 9 && precision_ <= 12) {
            ++precision_;
            gainA_ *= 2;
            gainB_ *= 2;
            gainMax_ *= 2;
        }
        int32_t e = sub(last, static_cast<int32_t>(prev_));
        int32_t r, gain;
        if (channels_ == 2) {
            ++n_;
            if (gainOn_) adaptGain((n_ & 1) == 0 ? gainB_ : gainA_, e);
            gain = (n_ & 1) == 0 ? gainA_ : gainB_;
            r = static_cast<int32_t>(route(last));
        } else {
            if (gainOn_) adaptGain(gainA_, e);
            gain = gainA_;
            r = static_cast<int32_t>(a_->predict(last, 0));
        }
        prev_ = gainOn_ ? mul(r, gain) >> precision_ : r;
        // This division rounds toward zero, unlike the shifts elsewhere: -100 gives -12100 / 128 =
        // -94, where a shift would give -95.
        return static_cast<int32_t>(static_cast<int64_t>(mul(static_cast<int32_t>(prev_), 121)) /
                                    128);
    }

  private:
    void adaptGain(int32_t& gain, int32_t e) {
        const int32_t prev = static_cast<int32_t>(prev_);
        if (prev == 0 || e == 0) return;
        int32_t step = (abs32(e) >> 6) + 1;
        if ((prev ^ e) >= 0) {
            gain = add(gain, step);
            if (gain > gainMax_) gain = gainMax_;
        } else {
            gain = sub(gain, step);
            if (gain < 1) gain = 1;
        }
    }

    int channels_;
    bool gainOn_;
    int32_t gainA_, gainB_, gainMax_, precision_;
};

// Undoes the joint coding of two channels. Nothing in the stream says whether a pair was coded
// jointly; the choice follows from how alike the earlier restored pairs were, so the test has to
// come before the state is updated with the current pair.
class Convertor : public Stage {
  public:
    Convertor(int channels, const Rules& rules) : channels_(channels), rules_(rules) {}

    void inverse(std::vector<V>& a, const FrameHead&) override {
        if (channels_ == 1) return;
        const Width& wd = rules_.width;
        const V near = V{2} << wd.s;
        for (size_t i = 0; i + 1 < a.size(); i += 2) {
            if (rules_.v2) {
                // The cast cuts toward zero, so states between -1 and 0 still count as not
                // negative. The state is a double, and its rounding decides borderline pairs.
                if (static_cast<int64_t>(dstate_) >= 0) restore(a[i], a[i + 1]);
                dstate_ = dstate_ * 0.9999 + (a[i] == a[i + 1] ? 1.0 : -1.0);
                continue;
            }
            if (!rules_.v4) {
                if (state_ >= 0) restore(a[i], a[i + 1]);
                state_ = ((state_ * 255) >> 8) + (a[i] == a[i + 1] ? 1 : -1);
                continue;
            }
            // Version 4 has a second state for channels that mirror each other. Such a pair is
            // coded as if the second channel were negated, so after the normal restore its sign is
            // turned back.
            if (state_ >= 0) {
                restore(a[i], a[i + 1]);
            } else if (anti_ >= 0) {
                restore(a[i], a[i + 1]);
                a[i + 1] = wd.red(-a[i + 1]);
            }
            V l = a[i], r = a[i + 1];
            // Both states are updated from the finished pair. Pairs count as alike when they
            // differ by no more than near: 2 at 16 bits and 512 at 24. The same limit applied to
            // the sum detects mirrored channels.
            V diff = r - l, sum = r + l;
            state_ = ((state_ * 255 + 128) >> 8) + ((diff <= near && diff >= -near) ? 1 : -1);
            anti_ = ((anti_ * 255 + 128) >> 8) + ((sum <= near && sum >= -near) ? 1 : -1);
        }
    }

  private:
    // The pair arrives as the difference and a middle value. x = 5 and y = 12 give h = 2, then 10
    // for the first channel and 15 for the second. The halving rounds toward zero, so a shift
    // would be wrong for negative odd differences.
    void restore(V& first, V& second) const {
        V x = first, y = second;
        V h = x / 2;
        V l = rules_.width.red(y - h);
        V r = rules_.width.red(l + x);
        first = l;
        second = r;
    }

    int channels_;
    Rules rules_;
    int32_t state_ = 0, anti_ = 0;
    double dstate_ = 0.0;
};

template <class F>
std::unique_ptr<Stage> gain(bool stereo, F make, int shift, int factor, bool outputGain,
                            const Width& width) {
    // make is called twice so that each channel has a predictor with its own state. For one
    // channel just the first is ever asked.
    return std::make_unique<GainWrapper>(make(), make(), stereo, shift, factor, outputGain, width);
}

template <class F>
std::unique_ptr<Stage> candidates(bool stereo, F make, int k, const Width& width) {
    return std::make_unique<CandidateWrapper>(make(), make(), stereo, k, width);
}

// Builds the stage list of one stream with fresh state. restore runs it from the back, so the
// Convertor, added first, is undone last. The order and the numbers are part of the format, and
// any change makes files decode to something else.
std::vector<std::unique_ptr<Stage>> buildStages(int channels, const Rules& rules) {
    std::vector<std::unique_ptr<Stage>> s;
    if (rules.v2) {
        int m = channels == 1 ? 1 : 0;
        auto pair = [&](auto make, int shift) {
            s.push_back(std::make_unique<PairLayerV2>(channels, make(), make(), shift));
        };
        s.push_back(std::make_unique<Convertor>(channels, rules));
        pair([] { return std::make_unique<LastSample>(true); }, 0);
        pair([&] { return std::make_unique<SignV2>(channels, 14, 7, 7); }, 0);
        pair([] { return std::make_unique<LongFir>(1, 128, 13, 1, 1); }, 13);
        pair([&] { return std::make_unique<SignV2>(channels, 11, 4, 5); }, 12);
        pair([] { return std::make_unique<LongFir>(1, 320, 14, 3, 1); }, 12);
        pair([&] { return std::make_unique<LongFir>(channels, 256, 12 - m, 1, 1); }, 11);
        pair([&] { return std::make_unique<LongFir>(channels, 64, 10 - m, 1, 0); }, 10);
        return s;
    }
    const bool st = channels == 2;
    const bool mir = rules.v4;
    const Width& w = rules.width;
    s.push_back(std::make_unique<Convertor>(channels, rules));
    s.push_back(gain(
        st, [] { return std::make_unique<LastSample>(false); }, 0, 31, false, w));
    s.push_back(gain(
        st, [&] { return std::make_unique<ShortSign>(10, st ? 10 : 0, 3, 15, mir, w); }, 0, 31,
        false, w));
    s.push_back(candidates(
        st,
        [&] {
            return std::make_unique<LongSign>(st ? LongKind::Stereo64r10 : LongKind::Mono64r9, w);
        },
        4, w));
    s.push_back(candidates(
        st, [&] { return std::make_unique<ShortSign>(4, st ? 5 : 0, 1, 12, mir, w); }, 4, w));
    s.push_back(candidates(
        st, [&] { return std::make_unique<Decimated>(w); }, 8, w));
    s.push_back(gain(
        st, [&] { return std::make_unique<LongSign>(LongKind::Bias256, w); }, 12, 26, true, w));
    s.push_back(gain(
        st,
        [&] {
            return std::make_unique<LongSign>(st ? LongKind::Stereo64r7 : LongKind::Mono64r7, w);
        },
        11, 30, false, w));
    s.push_back(candidates(
        st, [&] { return std::make_unique<ShortSign>(4, st ? 4 : 0, 1, 8, mir, w); }, 8, w));
    return s;
}

// --------------------------------------------------------------- the file

uint32_t le32(const std::vector<uint8_t>& f, size_t at) {
    // All header fields are read through this check, so a file cut off in its header ends in
    // Damage instead of a read past the buffer.
    if (at + 4 > f.size()) throw Damage("file too short");
    return static_cast<uint32_t>(f[at]) | static_cast<uint32_t>(f[at + 1]) << 8 |
           static_cast<uint32_t>(f[at + 2]) << 16 | static_cast<uint32_t>(f[at + 3]) << 24;
}

uint32_t crcOf(const std::vector<uint8_t>& bytes) {
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    uint32_t reg = 0xFFFFFFFFu;
    for (uint8_t b : bytes) reg = table[(reg ^ b) & 0xFFu] ^ (reg >> 8);
    // The register is returned as it stands, without the final inversion of the common CRC-32, so
    // standard tools show the complement of this number.
    return reg;
}

// restore adds its own data chunk header for exact and for no other result, so exact must mean
// that the stored chunks end cleanly and hold no data header.
enum class Walk { exact, dataHeader, insideChunk };

// Walks the stored header's chunks: "fmt ", then each chunk with its pad byte.
Walk walkChunks(const uint8_t* h, size_t len) {
    auto size = [h](size_t at) {
        return static_cast<uint32_t>(h[at + 4]) | static_cast<uint32_t>(h[at + 5]) << 8 |
               static_cast<uint32_t>(h[at + 6]) << 16 | static_cast<uint32_t>(h[at + 7]) << 24;
    };
    if (len < 24 || std::memcmp(h, "fmt ", 4) != 0)
        throw Damage("stored header without its fmt chunk");
    // Chunks are padded to an even length: a size of 17 takes 8 + 17 + 1 = 26 bytes. The position
    // is 64-bit so that a huge size cannot wrap around and send the walk backwards.
    uint64_t pos = 8 + static_cast<uint64_t>(size(0)) + (size(0) & 1u);
    while (pos + 8 <= len) {
        const size_t at = static_cast<size_t>(pos);
        if (std::memcmp(h + at, "data", 4) == 0) {
            if (pos + 8 != len) throw Damage("stored header with a data chunk inside it");
            return Walk::dataHeader;
        }
        pos += 8 + static_cast<uint64_t>(size(at)) + (size(at) & 1u);
    }
    return pos == len ? Walk::exact : Walk::insideChunk;
}

std::vector<uint8_t> restore(const std::vector<uint8_t>& all) {
    // ID3v2 tags in front shift every offset by their size.
    size_t tag = 0;
    // Several tags may follow each other, up to 16. The loop stops at the first thing that does
    // not look like a tag, and the vo signature is then expected at that place.
    for (int tags = 0; tags < 16 && tag + 10 <= all.size(); ++tags) {
        const uint8_t* h = all.data() + tag;
        if (std::memcmp(h, "ID3", 3) != 0 || h[3] < 2 || h[3] > 4 || h[4] == 0xff) break;
        if ((h[6] | h[7] | h[8] | h[9]) & 0x80) break;
        // The size is stored with 7 bits per byte, so 0, 0, 2, 1 means 257. It does not include
        // the 10 header bytes, nor the 10 bytes of footer that a version 4 tag may announce.
        size_t size = static_cast<size_t>(h[6]) << 21 | static_cast<size_t>(h[7]) << 14 |
                      static_cast<size_t>(h[8]) << 7 | h[9];
        tag += 10 + size + ((h[3] == 4 && (h[5] & 0x10)) ? 10 : 0);
        if (tag > all.size()) throw Damage("ID3v2 tag runs past the end of the file");
    }
    const std::vector<uint8_t> f(all.begin() + static_cast<std::ptrdiff_t>(tag), all.end());
    if (f.size() < 12 || f[0] != 'V' || f[1] != 'O') throw Damage("not a vo file");
    int version;
    if (f[2] == '0' && f[3] == '2') {
        version = 2;
    } else if (f[2] == '0' && f[3] == '3') {
        version = 3;
    } else if (f[2] == '0' && f[3] == '4') {
        version = 4;
    } else {
        throw Damage("unknown format version " + std::string(f.begin() + 2, f.begin() + 4));
    }

    size_t headerAt, headerLen, at;
    if (version == 2) {
        headerAt = 12;
        headerLen = 24;
        at = 36;
    } else {
        uint32_t l = le32(f, 12);
        // Tested before l is used in any sum, so the offsets formed from it stay close to the file
        // size.
        if (l > f.size()) throw Damage("stored header longer than the file");
        headerAt = 16;
        headerLen = l;
        at = 16 + l;
    }
    // At least 24 header bytes are needed because the fields up to hdr[23] are read right below.
    if (headerAt + headerLen > f.size() || headerLen < 24) throw Damage("bad stored header");
    const uint8_t* hdr = f.data() + headerAt;
    const int channels = hdr[10] | hdr[11] << 8;
    if (channels < 1) throw Damage("no channels");
    // Version 4 holds 8-bit samples (one byte each, coded as (u - 128) * 256)
    // and samples of up to 24 valid bits in containers of 3 or 4 bytes.
    const int formatTag = hdr[8] | hdr[9] << 8;
    const int bits = hdr[22] | hdr[23] << 8;
    const bool eightBit = version == 4 && bits == 8;
    int bytes = eightBit ? 1 : 2;  // b, the container bytes
    int valid = 16;                // B
    if (version == 4 && formatTag == 1 && bits >= 17 && bits <= 24) {
        bytes = 3;
        valid = bits;
    } else if (version == 4 && formatTag == 0xFFFE && (bits == 24 || bits == 32)) {
        if (headerLen < 28) throw Damage("extensible fmt chunk too short");
        bytes = bits / 8;
        valid = hdr[26] | hdr[27] << 8;
        // A valid-bit count of 0 means the whole container. For 32-bit containers that gives 32,
        // which the next line refuses.
        if (valid == 0) valid = bits;
        if (valid > 24 || valid < 1) throw Damage(std::to_string(valid) + " valid bits");
    } else if (bits != 16 && !eightBit) {
        throw Damage("samples of " + std::to_string(bits) + " bits");
    }
    Width width;
    width.w = valid > 16 ? valid : 16;
    width.s = width.w - 16;
    // Unused low bits of the container: 20 valid bits in 3 bytes leave 4. For 8-bit samples the
    // result is -8, but that path writes its bytes without using it.
    const int padding = 8 * bytes - valid;
    // The long header of version 4: the escape, a 64-bit count, the stream
    // table, then 64-bit offsets.
    const bool longHeader = version == 4 && le32(f, at) == 0xFFFFFFFFu;
    uint64_t n;
    std::vector<std::vector<int>> table;  // empty: one stream of all channels
    size_t p;
    size_t offsetBytes = 4;
    if (longHeader) {
        n = le32(f, at + 4) | static_cast<uint64_t>(le32(f, at + 8)) << 32;
        if (at + 13 > f.size()) throw Damage("file too short");
        const int m = f[at + 12];
        p = at + 13;
        std::vector<int> seen(static_cast<size_t>(channels), 0);
        for (int s = 0; s < m; ++s) {
            if (p >= f.size()) throw Damage("file too short");
            const int c = f[p++];
            if (c < 1 || c > 2) throw Damage("stream of " + std::to_string(c) + " channels");
            std::vector<int> stream;
            for (int x = 0; x < c; ++x) {
                if (p >= f.size()) throw Damage("file too short");
                const int ch = f[p++];
                // The range test must come first, as it guards the index into seen. A channel
                // named twice is caught here; one left out is caught after the loop.
                if (ch >= channels || seen[static_cast<size_t>(ch)]++)
                    throw Damage("bad stream table");
                stream.push_back(ch);
            }
            table.push_back(stream);
        }
        if (m > 0) {
            if (channels < 3 || channels > 8) throw Damage("stream table for this channel count");
            for (int x : seen)
                if (x != 1) throw Damage("stream table leaves a channel out");
        }
        offsetBytes = 8;
    } else {
        n = le32(f, at);
        p = at + 4;
    }
    if (p + 5 > f.size()) throw Damage("file too short");
    const bool seekable = f[p] != 0;
    const uint32_t crc = le32(f, p + 1);
    p += 5;
    // n counts the values of all channels together. Without a table a frame holds 73728 values,
    // with one it holds 36864 per channel. n = 100000 without a table makes 2 frames, the second
    // with 26272 values.
    const uint64_t kFrame = table.empty() ? 73728 : 36864u * static_cast<uint64_t>(channels);
    const uint64_t frames = n == 0 ? 0 : (n - 1) / kFrame + 1;
    // Segments are 16 frames long and the first needs no entry, as it begins right after the
    // tables: 16 frames have 0 entries, 17 have 1 and 33 have 2.
    const uint64_t entries = (seekable && frames > 0) ? (frames - 1) / 16 : 0;
    auto offsetAt = [&](size_t q) {
        return offsetBytes == 4 ? static_cast<uint64_t>(le32(f, q))
                                : le32(f, q) | static_cast<uint64_t>(le32(f, q + 4)) << 32;
    };
    std::vector<size_t> segStart;
    for (uint64_t j = 0; j < entries; ++j, p += offsetBytes)
        segStart.push_back(static_cast<size_t>(offsetAt(p)));
    size_t trailer = f.size();
    if (version != 2) {
        const uint64_t t = offsetAt(p);
        p += offsetBytes;
        if (t < p || t > f.size()) throw Damage("bad trailer offset");
        trailer = static_cast<size_t>(t);
    }
    // The first segment starts where the header ends, so this must wait until p has moved past the
    // seek entries and the trailer offset. Afterwards index k / 16 finds the segment of frame k.
    segStart.insert(segStart.begin(), p);
    for (size_t s : segStart) {
        if (s < p || s > f.size()) throw Damage("bad seek entry");
    }

    Rules rules;
    rules.v2 = version == 2;
    rules.v4 = version == 4;
    rules.width = width;

    // Each stream: its channels, residual decoder and stages. Without a
    // table, one stream of every channel.
    struct Stream {
        std::vector<int> chans;
        std::unique_ptr<ResidualDecoder> rd;
        std::vector<std::unique_ptr<Stage>> stages;
        std::vector<V> v;
        FrameHead head;
        int wasted[2] = {0, 0};
        uint32_t count = 0;
        // Pair kinds (W > 16, two channels): the frame's kind; the
        // one-channel list, built at a segment's first one-channel frame;
        // whether the segment has had a pair frame.
        enum class Kind { pair, difference, oneChannel } kind = Kind::pair;
        int j = 0;  // the one-channel frame's J
        std::vector<std::unique_ptr<Stage>> oneStages;
        bool pairSeen = false;
    };
    std::vector<Stream> streams;
    if (table.empty()) {
        streams.resize(1);
        for (int x = 0; x < channels; ++x) streams[0].chans.push_back(x);
    } else {
        streams.resize(table.size());
        for (size_t s = 0; s < table.size(); ++s) streams[s].chans = table[s];
    }

    std::vector<uint8_t> samples;
    samples.reserve(static_cast<size_t>(n) * static_cast<size_t>(bytes));
    std::unique_ptr<ArithmeticDecoder> ac;
    std::vector<V> frame;
    for (uint64_t k = 0; k < frames; ++k) {
        // A segment can be decoded without the ones before it, so everything adaptive starts
        // afresh. The residual decoders hold a reference to *ac and must be replaced along with
        // it. Empty stage lists are rebuilt when a frame first needs them.
        if (k == 0 || (seekable && k % 16 == 0)) {
            size_t seg = seekable ? static_cast<size_t>(k / 16) : 0;
            ac = std::make_unique<ArithmeticDecoder>(f, segStart[seg]);
            for (Stream& st : streams) {
                const int sc = static_cast<int>(st.chans.size());
                st.rd = std::make_unique<ResidualDecoder>(*ac, sc == 2 ? 2 : 1, version, width);
                st.stages.clear();
                st.oneStages.clear();
                st.pairSeen = false;
            }
        }
        const uint32_t c = static_cast<uint32_t>((k + 1 == frames) ? n - k * kFrame : kFrame);
        for (Stream& st : streams) {
            const int sc = static_cast<int>(st.chans.size());
            // The values of the stream's channels below c.
            uint32_t cs = c;
            if (!table.empty()) {
                // Counts the positions below c that belong to the stream. With 6 channels and c =
                // 10, channel 2 has (10 - 2 - 1) / 6 + 1 = 2 values, at positions 2 and 8, and
                // channel 4 has one.
                cs = 0;
                for (int x : st.chans)
                    if (c > static_cast<uint32_t>(x))
                        cs += (c - static_cast<uint32_t>(x) - 1) / static_cast<uint32_t>(channels) +
                              1;
            }
            st.count = cs;
            // Stages and residual decoder work on whole pairs, so an odd count is raised by one.
            // The extra value is decoded but dropped when the frame is put together.
            const uint32_t padded = (sc > 1 && (cs & 1u)) ? cs + 1 : cs;
            st.head = FrameHead();
            st.wasted[0] = st.wasted[1] = 0;
            if (rules.v4) {
                // Wasted-bit counts: 4 bits, 5 for wide samples.
                auto count = [&] {
                    const int wasted = static_cast<int>(ac->plain(width.wide() ? 5 : 4));
                    if (wasted >= width.w) throw Damage("a wasted-bit count beyond the width");
                    return wasted;
                };
                st.kind = Stream::Kind::pair;
                if (sc == 2) {
                    // These fields are read in stream order, so none of the reads may be moved or
                    // skipped.
                    st.head.difference = ac->plain(1) != 0;
                    st.head.silent0 = ac->plain(1) != 0;
                    st.head.silent1 = ac->plain(1) != 0;
                    st.wasted[0] = count();
                    const int k1 = static_cast<int>(ac->plain(width.wide() ? 5 : 4));
                    // With 5 bits, 31 cannot be a real count, since widths end at 24. It marks a
                    // special frame instead: one more bit tells a difference frame, whose second
                    // count follows, from a one-channel frame with its 2-bit layout.
                    if (width.wide() && k1 == 31) {
                        if (ac->plain(1) == 1) {
                            st.kind = Stream::Kind::difference;
                            st.wasted[1] = count();
                        } else {
                            st.kind = Stream::Kind::oneChannel;
                            st.j = static_cast<int>(ac->plain(2));
                            st.head = FrameHead();
                        }
                    } else {
                        if (k1 >= width.w) throw Damage("a wasted-bit count beyond the width");
                        st.wasted[1] = k1;
                    }
                } else {
                    st.wasted[0] = st.wasted[1] = count();
                }
            }
            const bool one = st.kind == Stream::Kind::oneChannel;
            if (one) {
                // One-channel frames use a stage list of their own with separate state. They are
                // accepted just at the beginning of a segment, before its first pair frame.
                if (st.pairSeen) throw Damage("a one-channel frame after a pair frame");
                if (st.oneStages.empty()) st.oneStages = buildStages(1, rules);
            } else {
                st.pairSeen = true;
                if (st.stages.empty()) st.stages = buildStages(sc, rules);
            }
            // All streams share one arithmetic decoder, so their frames are read here in stream
            // order. The stages run in a second loop and read no bits.
            st.v = st.rd->decodeFrame(padded);
            if (st.v.size() != padded) throw Damage("frame of the wrong size");
            if (one) {
                for (size_t i = 1; i < st.v.size(); i += 2)
                    if (st.v[i] != 0) throw Damage("a one-channel frame with a second channel");
            }
        }
        frame.assign(c, 0);
        for (Stream& st : streams) {
            const int sc = static_cast<int>(st.chans.size());
            std::vector<V>& v = st.v;
            if (st.kind == Stream::Kind::oneChannel) {
                // The coded channel's values, through the one-channel list.
                std::vector<V> m(v.size() / 2);
                for (size_t i = 0; i < m.size(); ++i) m[i] = v[2 * i];
                for (size_t i = st.oneStages.size(); i-- > 0;) st.oneStages[i]->inverse(m, st.head);
                for (size_t i = 0; i < m.size(); ++i) {
                    // The wasted bits are put back before the value is copied out to the pair. The
                    // layout j then gives two equal channels, a mirrored second one, or silence in
                    // the second or the first.
                    const V x = width.red(shl64(m[i], st.wasted[0]));
                    const V pair[4][2] = {{x, x}, {x, width.red(-x)}, {x, 0}, {0, x}};
                    v[2 * i] = pair[st.j][0];
                    v[2 * i + 1] = pair[st.j][1];
                }
            } else {
                for (size_t i = st.stages.size(); i-- > 0;) st.stages[i]->inverse(v, st.head);
                if (rules.v4) {
                    for (size_t i = 0; i < v.size(); ++i) {
                        // With two channels the parity of the position selects the channel's own
                        // count; otherwise one count serves the whole stream.
                        int sh = sc == 2 ? st.wasted[i & 1] : st.wasted[0];
                        v[i] = width.red(shl64(v[i], sh));
                    }
                }
                if (st.kind == Stream::Kind::difference) {
                    // The second channel was sent as its difference from the first. It is added
                    // after the shifts, because the two channels may have different counts.
                    for (size_t i = 0; i + 1 < v.size(); i += 2)
                        v[i + 1] = width.red(v[i] + v[i + 1]);
                }
            }
            if (table.empty()) {
                std::copy(v.begin(), v.begin() + c, frame.begin());
                continue;
            }
            // Spreads the stream's values over its channels' places in the interleaved frame. The
            // order and the bound are the same as in the count cs, so v runs out exactly at the
            // end of the frame.
            size_t i = 0;
            for (uint32_t t = 0; t < c; t += static_cast<uint32_t>(channels))
                for (int x : st.chans)
                    if (t + static_cast<uint32_t>(x) < c)
                        frame[t + static_cast<uint32_t>(x)] = v[i++];
        }
        for (uint32_t i = 0; i < c; ++i) {
            if (eightBit) {
                samples.push_back(
                    static_cast<uint8_t>((static_cast<uint16_t>(frame[i]) >> 8) + 128));
                continue;
            }
            // The sample in the top bits of its container, little-endian.
            const uint32_t u = static_cast<uint32_t>(shl64(frame[i], padding));
            for (int j = 0; j < bytes; ++j) samples.push_back(static_cast<uint8_t>(u >> (8 * j)));
        }
    }
    // The checksum covers the restored sample bytes, not the header or trailer. It is tested
    // before any output is assembled, so a mismatch means that nothing is written.
    if (crcOf(samples) != crc) throw Damage("CRC mismatch");

    std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
    out.insert(out.end(), f.begin() + 4, f.begin() + 12);
    out.insert(out.end(), f.begin() + static_cast<std::ptrdiff_t>(headerAt),
               f.begin() + static_cast<std::ptrdiff_t>(headerAt + headerLen));
    // Supplies the data chunk header when the stored header ends on a chunk boundary without one.
    // The size field takes the low 32 bits of the byte count.
    if (walkChunks(hdr, headerLen) == Walk::exact) {
        const uint32_t dataSize = static_cast<uint32_t>(n * static_cast<uint64_t>(bytes));
        const uint8_t dataHead[8] = {'d',
                                     'a',
                                     't',
                                     'a',
                                     static_cast<uint8_t>(dataSize),
                                     static_cast<uint8_t>(dataSize >> 8),
                                     static_cast<uint8_t>(dataSize >> 16),
                                     static_cast<uint8_t>(dataSize >> 24)};
        out.insert(out.end(), dataHead, dataHead + 8);
    }
    out.insert(out.end(), samples.begin(), samples.end());
    if (version != 2)
        out.insert(out.end(), f.begin() + static_cast<std::ptrdiff_t>(trailer), f.end());
    return out;
}

}  // namespace

// Returns 0 on success, 1 for any failure while reading, decoding or writing, and 2 for a wrong
// number of arguments.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: doc_decoder IN.vo OUT.wav\n");
        return 2;
    }
    try {
        std::FILE* in = std::fopen(argv[1], "rb");
        if (!in) throw std::runtime_error("cannot open " + std::string(argv[1]));
        std::vector<uint8_t> file;
        uint8_t buf[65536];
        size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, in)) > 0)
            file.insert(file.end(), buf, buf + got);
        std::fclose(in);
        // Decoding finishes before the output is opened, so an existing file at that path stays
        // untouched if the input is damaged.
        std::vector<uint8_t> wav = restore(file);
        std::FILE* out = std::fopen(argv[2], "wb");
        if (!out) throw std::runtime_error("cannot create " + std::string(argv[2]));
        bool ok = std::fwrite(wav.data(), 1, wav.size(), out) == wav.size();
        // fclose stands first so that it runs even after a failed write. Its result counts too,
        // because buffered data may reach the disk, and fail, at this point.
        ok = std::fclose(out) == 0 && ok;
        if (!ok) {
            // Removes the incomplete file so that a failed run does not leave something that looks
            // like a result.
            std::remove(argv[2]);
            throw std::runtime_error("cannot write " + std::string(argv[2]));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "doc_decoder: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
