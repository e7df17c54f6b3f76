// Tests of the long FIR predictor: the known residual sequences, its
// histories (copy-to-front, decimated sums), adaptation details, agreement of
// every kernel form with a plain model that keeps unbounded histories, and
// encoder/decoder round trips.
#include "transforms/long_fir_predictor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/frame.h"
#include "transforms/kernel_forms.h"
#include "transforms/long_fir_history.h"

namespace vo {
namespace {

struct FirParams {
    int32_t sides, length, shift, decimation, sideShift;
};

std::string describe(const FirParams& p) {
    return "sides" + std::to_string(p.sides) + "_n" + std::to_string(p.length) + "_s" +
           std::to_string(p.shift) + "_k" + std::to_string(p.decimation) + "_ss" +
           std::to_string(p.sideShift);
}

LongFirPredictor make(const FirParams& p) {
    return LongFirPredictor(p.sides, p.length, p.shift, p.decimation, p.sideShift);
}

// A predictor on the kernels of the given form (it takes the current form
// when it is built).
LongFirPredictor makeWith(KernelForm form, const FirParams& p) {
    test::KernelFormGuard guard;
    EXPECT_TRUE(setKernelForm(form));
    LongFirPredictor predictor = make(p);
    EXPECT_EQ(predictor.kernelForm(), form);
    return predictor;
}

// The predictor written plainly: histories that grow without bound, the
// decimated sums kept as k separate lists, separate update and dot passes,
// and 64-bit arithmetic reduced to the stated widths.
class PlainFir {
  public:
    explicit PlainFir(const FirParams& p)
        : p_(p),
          ownSamples_(p),
          sideSamples_(p),
          ownSigns_(p),
          sideSigns_(p),
          ownWeights_(static_cast<size_t>(p.length), 0),
          sideWeights_(static_cast<size_t>(p.length), 0),
          errors_(64, 1024) {}

    // Whether some weight update has passed the 16-bit range and wrapped.
    bool weightsWrapped() const { return weightsWrapped_; }
    const std::vector<int16_t>& ownWeights() const { return ownWeights_; }
    const std::vector<int16_t>& sideWeights() const { return sideWeights_; }

    int32_t predict(int16_t last, int16_t side) {
        if (calls_ > 0) {
            const int64_t e = int64_t{last} - prediction_;
            const int64_t magnitude = e < 0 ? -e : e;
            errors_.push_back(magnitude);
            int64_t sum = 0;
            for (size_t i = errors_.size() > 512 ? errors_.size() - 512 : 0; i < errors_.size();
                 ++i) {
                sum += errors_[i];
            }
            // The running sum is a 32-bit value: large errors make it wrap.
            const int64_t a = static_cast<int32_t>(static_cast<uint32_t>(sum)) / 512;
            const int64_t bigA = a + 256;
            int32_t mu = magnitude > 8 * bigA     ? 8
                         : magnitude > 2 * bigA   ? 6
                         : magnitude > bigA       ? 4
                         : magnitude > a / 8 + 32 ? 2
                                                  : 1;
            if (e < 0) mu = -mu;
            update(ownWeights_, ownSigns_.window(), mu);
            if (p_.sides == 2) update(sideWeights_, sideSigns_.window(), mu);
            ownSigns_.push(sign(last));
            ownSamples_.push(last);
            if (p_.sides == 2) {
                sideSigns_.push(sign(side));
                sideSamples_.push(side);
            }
            if (p_.decimation == 1) {
                ownSigns_.halve(4);
                ownSigns_.halve(8);
                if (p_.sides == 2) {
                    sideSigns_.halve(4);
                    sideSigns_.halve(8);
                }
            }
        }
        int64_t d = dot(ownSamples_.window(), ownWeights_);
        if (p_.sides == 2) d += dot(sideSamples_.window(), sideWeights_) >> p_.sideShift;
        ++calls_;
        prediction_ = static_cast<int32_t>((d + (int64_t{1} << (p_.shift - 4))) >> (p_.shift - 3));
        return prediction_;
    }

  private:
    struct History {
        explicit History(const FirParams& p)
            : length(p.length),
              lists(static_cast<size_t>(p.decimation),
                    std::vector<int16_t>(static_cast<size_t>(p.length) + 1, 0)) {}
        void push(int16_t v) {
            lists[phase].push_back(0);
            phase = (phase + 1) % lists.size();
            for (auto& list : lists) list.back() = static_cast<int16_t>(list.back() + v);
        }
        std::vector<int16_t> window() const {
            const auto& list = lists[phase];
            return std::vector<int16_t>(list.end() - length, list.end());
        }
        void halve(int age) {
            int16_t& entry = lists[phase][lists[phase].size() - 1 - static_cast<size_t>(age)];
            entry = static_cast<int16_t>(entry >> 1);
        }
        int32_t length;
        std::vector<std::vector<int16_t>> lists;
        size_t phase = 0;
    };

    int16_t sign(int16_t d) const {
        const int32_t m = d < 0 ? -d : d;
        int32_t s = 0;
        if (m == 0) {
            s = 0;
        } else if (m <= 400) {
            s = 4;
        } else if (m <= 700) {
            s = 8;
        } else if (m <= 1224) {
            s = 12;
        } else if (m <= 4096) {
            s = 16;
        } else if (m <= 16384) {
            s = 20;
        } else {
            s = 24;
        }
        if (d > 0) s = -s;
        return static_cast<int16_t>(p_.decimation == 1 ? s : s / 4);
    }

    void update(std::vector<int16_t>& w, const std::vector<int16_t>& signs, int32_t mu) {
        for (size_t i = 0; i < w.size(); ++i) {
            const int32_t exact = w[i] - signs[i] * mu;
            weightsWrapped_ |= exact != static_cast<int16_t>(exact);
            w[i] = static_cast<int16_t>(exact);
        }
    }

    static int32_t dot(const std::vector<int16_t>& x, const std::vector<int16_t>& w) {
        int64_t sum = 0;
        for (size_t i = 0; i < w.size(); ++i) sum += int64_t{x[i]} * w[i];
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(sum))) >> 5;
    }

    FirParams p_;
    History ownSamples_, sideSamples_, ownSigns_, sideSigns_;
    std::vector<int16_t> ownWeights_, sideWeights_;
    std::vector<int64_t> errors_;
    int32_t prediction_ = 0;
    int64_t calls_ = 0;
    bool weightsWrapped_ = false;
};

// Mixed test material: full-scale noise, quiet noise, a slow wave, and long
// stretches at the extremes that drive weights past the 16-bit range.
std::vector<int16_t> material(size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<int16_t> out;
    out.reserve(count);
    int32_t phase = 0;
    while (out.size() < count) {
        const int kind = static_cast<int>(rng() % 4);
        const size_t run = 200 + rng() % 3000;
        for (size_t i = 0; i < run && out.size() < count; ++i) {
            int32_t v = 0;
            switch (kind) {
                case 0:
                    v = static_cast<int32_t>(rng() % 65536) - 32768;
                    break;
                case 1:
                    v = static_cast<int32_t>(rng() % 201) - 100;
                    break;
                case 2:
                    ++phase;
                    v = (phase % 400 < 200 ? 1 : -1) * (phase % 200) * 150;
                    break;
                default:
                    v = (i / 97) % 2 ? 32767 : -32768;
                    break;
            }
            out.push_back(static_cast<int16_t>(v));
        }
    }
    return out;
}

// ---------------------------------------------------------------------------

struct WorkedCase {
    FirParams params;
    int first;  // index of the first expected residual
    std::vector<int16_t> residuals;
};

const WorkedCase workedCases[] = {
    {{1, 16, 13, 1, 1}, 0, {1000, 960, 918, 874, 828, 781, 736, 691}},
    {{1, 16, 13, 1, 1}, 192, {-417, -437, -457, -476, -495, -513, -531, -548}},
    {{1, 32, 14, 3, 1}, 192, {-220, -281, -353, -425, -516, -584, -652, -735}},
};

// The sawtooth x_i = 40 * (i mod 50) - 1000 fed through calcResidual gives the
// known residuals, with every kernel form, and the plain model agrees.
TEST(LongFirPredictor, SawtoothGivesKnownResiduals) {
    for (const WorkedCase& c : workedCases) {
        const int end = c.first + static_cast<int>(c.residuals.size());
        for (KernelForm form : test::supportedKernelForms()) {
            SCOPED_TRACE(describe(c.params) + " " + kernelFormName(form));
            LongFirPredictor predictor = makeWith(form, c.params);
            PlainFir plain(c.params);
            int16_t plainLast = 0;
            for (int i = 0; i < end; ++i) {
                const int16_t x = static_cast<int16_t>(40 * (i % 50) - 1000);
                const int16_t r = predictor.calcResidual(x);
                const int16_t plainR = static_cast<int16_t>(plain.predict(plainLast, 0) - x);
                plainLast = x;
                ASSERT_EQ(r, plainR) << "i = " << i;
                if (i >= c.first) {
                    EXPECT_EQ(r, c.residuals[static_cast<size_t>(i - c.first)]) << "i = " << i;
                }
            }
        }
    }
}

// The first call predicts 0 and records nothing, so its arguments never
// matter; the second adapts with all-zero signs and leaves the weights at 0.
TEST(LongFirPredictor, FirstCallRecordsNothingAndSecondLeavesWeightsZero) {
    for (const FirParams& p : {FirParams{2, 16, 13, 1, 1}, FirParams{2, 32, 14, 3, 0}}) {
        SCOPED_TRACE(describe(p));
        LongFirPredictor a = make(p);
        LongFirPredictor b = make(p);
        EXPECT_EQ(a.predict(-5000, 7000), 0);
        EXPECT_EQ(b.predict(12345, -32768), 0);
        EXPECT_EQ(a.predict(3000, -2000), 0);
        EXPECT_EQ(b.predict(3000, -2000), 0);
        EXPECT_EQ(a.ownWeights(), std::vector<int16_t>(static_cast<size_t>(p.length), 0));
        EXPECT_EQ(a.sideWeights(), std::vector<int16_t>(static_cast<size_t>(p.length), 0));
        const std::vector<int16_t> input = material(3000, 7);
        for (size_t i = 0; i + 1 < input.size(); i += 2) {
            ASSERT_EQ(a.predict(input[i], input[i + 1]), b.predict(input[i], input[i + 1])) << i;
        }
        EXPECT_EQ(a.ownWeights(), b.ownWeights());
        EXPECT_EQ(a.sideWeights(), b.sideWeights());
    }
}

// One recorded sample of 1000 (sign entry -12), then zeros with exact
// predictions: every error is 0, so every step is +1 and each weight gains the
// negated sign entry that it met. With k = 1 the entry gives 12 for ages 0-3,
// 6 for ages 4-7 and 3 from age 8; the side filter fades the same way.
TEST(LongFirPredictor, ZeroErrorStepsByOneAndSignsFadeAtAgesFourAndEight) {
    const std::vector<int16_t> expected = {3, 3, 3, 3, 3, 3, 3, 3, 6, 6, 6, 6, 12, 12, 12, 12};
    for (bool onSide : {false, true}) {
        SCOPED_TRACE(onSide ? "side filter" : "own filter");
        LongFirPredictor predictor(2, 16, 13, 1, 1);
        predictor.predict(0, 0);
        predictor.predict(onSide ? 0 : 1000, onSide ? 1000 : 0);
        for (int call = 0; call < 16; ++call) ASSERT_EQ(predictor.predict(0, 0), 0) << call;
        const auto& faded = onSide ? predictor.sideWeights() : predictor.ownWeights();
        const auto& untouched = onSide ? predictor.ownWeights() : predictor.sideWeights();
        EXPECT_EQ(faded, expected);
        EXPECT_EQ(untouched, std::vector<int16_t>(16, 0));
    }
}

// With k = 3 the entry is -12 >> 2 = -3 and never fades: in each of the 16
// adapting calls the window holds it exactly once, unhalved.
TEST(LongFirPredictor, DecimatedSignsNeverFade) {
    LongFirPredictor predictor(1, 16, 13, 3, 1);
    predictor.predict(0, 0);
    predictor.predict(1000, 0);
    for (int call = 0; call < 16; ++call) ASSERT_EQ(predictor.predict(0, 0), 0) << call;
    int32_t sum = 0;
    for (int16_t w : predictor.ownWeights()) {
        EXPECT_EQ(w % 3, 0);
        sum += w;
    }
    EXPECT_EQ(sum, 16 * 3);
}

// Every kernel form follows the plain model on long runs of mixed material,
// across many copy-to-front moments, for the factory's parameter sets (mono
// and stereo forms) and a few others.
TEST(LongFirPredictor, MatchesPlainModelOnLongRuns) {
    const FirParams sets[] = {
        {1, 128, 13, 1, 1}, {1, 320, 14, 3, 1}, {2, 256, 12, 1, 1},
        {1, 256, 11, 1, 1}, {2, 64, 10, 1, 0},  {1, 64, 9, 1, 0},
        {1, 16, 13, 1, 1},  {2, 32, 14, 3, 1},  {2, 48, 4, 2, 31},
    };
    const std::vector<int16_t> own = material(40000, 1);
    const std::vector<int16_t> side = material(40000, 2);
    bool anyWrapped = false;
    for (const FirParams& p : sets) {
        for (KernelForm form : test::supportedKernelForms()) {
            SCOPED_TRACE(describe(p) + " " + kernelFormName(form));
            LongFirPredictor predictor = makeWith(form, p);
            PlainFir plain(p);
            for (size_t i = 0; i < own.size(); ++i) {
                ASSERT_EQ(predictor.predict(own[i], side[i]), plain.predict(own[i], side[i]))
                    << "call " << i;
            }
            EXPECT_EQ(predictor.ownWeights(), plain.ownWeights());
            EXPECT_EQ(predictor.sideWeights(), plain.sideWeights());
            anyWrapped |= plain.weightsWrapped();
        }
    }
    EXPECT_TRUE(anyWrapped) << "no run drove a weight past the 16-bit range";
}

// The factory passes the channel count as sides: only 2 adds the side filter,
// so a multichannel stream's predictor ignores side like a one-sided one.
TEST(LongFirPredictor, SidesOtherThanTwoIgnoreTheSideSample) {
    LongFirPredictor one(1, 64, 9, 1, 0);
    LongFirPredictor six(6, 64, 9, 1, 0);
    const std::vector<int16_t> own = material(5000, 3);
    const std::vector<int16_t> side = material(5000, 4);
    for (size_t i = 0; i < own.size(); ++i) {
        ASSERT_EQ(six.predict(own[i], side[i]), one.predict(own[i], 0)) << "call " << i;
    }
    EXPECT_EQ(six.sideWeights(), std::vector<int16_t>(64, 0));
}

// Encoder and decoder objects built alike: calcResidual on one side and
// calcOriginal on the other give every sample back, with the decoder fed its
// frame in uneven pieces; for two sides each channel's pair is driven through
// predict with the other channel's newest sample, as a stereo wrapper does.
TEST(LongFirPredictor, ResidualsRestoreEverySample) {
    const FirParams sets[] = {{1, 128, 13, 1, 1}, {1, 320, 14, 3, 1}, {1, 256, 11, 1, 1},
                              {1, 64, 9, 1, 0},   {2, 256, 12, 1, 1}, {2, 64, 10, 1, 0}};
    const Frame input = material(60000, 11);
    for (const FirParams& p : sets) {
        SCOPED_TRACE(describe(p));
        if (p.sides == 1) {
            LongFirPredictor encoder = make(p);
            LongFirPredictor decoder = make(p);
            Frame data = input;
            encoder.transformFast(data);
            Frame restored;
            for (size_t begin = 0; begin < data.size();) {
                const size_t end = std::min(data.size(), begin + 1 + (begin * 7919) % 5000);
                Frame piece(data.begin() + static_cast<std::ptrdiff_t>(begin),
                            data.begin() + static_cast<std::ptrdiff_t>(end));
                decoder.inverseTransformFast(piece);
                restored.insert(restored.end(), piece.begin(), piece.end());
                begin = end;
            }
            ASSERT_EQ(restored, input);
        } else {
            LongFirPredictor encoder[2] = {make(p), make(p)};
            LongFirPredictor decoder[2] = {make(p), make(p)};
            int16_t encLast[2] = {0, 0};
            int16_t decLast[2] = {0, 0};
            for (size_t i = 0; i < input.size(); ++i) {
                const size_t c = i % 2;
                const int32_t pe = encoder[c].predict(encLast[c], encLast[1 - c]);
                const int16_t r = toInt16(subWrap(pe, input[i]));
                encLast[c] = input[i];
                const int32_t pd = decoder[c].predict(decLast[c], decLast[1 - c]);
                decLast[c] = toInt16(subWrap(pd, r));
                ASSERT_EQ(decLast[c], input[i]) << "sample " << i;
            }
        }
    }
}

TEST(LongFirPredictor, RejectsInvalidParameters) {
    const FirParams invalid[] = {
        {1, 0, 13, 1, 1},   {1, -16, 13, 1, 1}, {1, 8, 13, 1, 1},  {1, 100, 13, 1, 1},
        {1, 16, 3, 1, 1},   {1, 16, 35, 1, 1},  {1, 16, 13, 0, 1}, {1, 16, 13, -3, 1},
        {2, 16, 13, 1, -1}, {2, 16, 13, 1, 32},
    };
    for (const FirParams& p : invalid) {
        EXPECT_THROW(make(p), Error) << describe(p);
    }
}

// ---------------------------------------------------------------------------

// After every push the window equals the newest entries of an unbounded
// history (sums of k consecutive values when decimated), across several
// copy-to-front moments of every phase.
TEST(LongFirHistory, WindowMatchesUnboundedHistoryAcrossCopyToFront) {
    const struct {
        int32_t window, phases;
    } cases[] = {{16, 1}, {64, 1}, {128, 1}, {320, 1}, {16, 3}, {32, 3}, {320, 3}, {48, 2}};
    std::mt19937 rng(5);
    for (const auto& c : cases) {
        SCOPED_TRACE("window " + std::to_string(c.window) + " phases " + std::to_string(c.phases));
        LongFirHistory history(c.window, c.phases);
        std::vector<int16_t> pushed;
        const int32_t stride = c.window + std::max(128, c.window);
        const int32_t pushes = 3 * stride * c.phases + 7;
        for (int32_t n = 0; n < pushes; ++n) {
            const int16_t v = static_cast<int16_t>(rng());
            history.push(v);
            pushed.push_back(v);
            const int16_t* window = history.window();
            for (int32_t age = 0; age < c.window; ++age) {
                int16_t expected = 0;
                for (int32_t j = 0; j < c.phases; ++j) {
                    const int64_t index =
                        static_cast<int64_t>(pushed.size()) - 1 - age * c.phases - j;
                    if (index >= 0) {
                        expected =
                            static_cast<int16_t>(expected + pushed[static_cast<size_t>(index)]);
                    }
                }
                ASSERT_EQ(window[c.window - 1 - age], expected) << "push " << n << " age " << age;
            }
        }
    }
}

TEST(LongFirHistory, DecimatedSumWrapsToSixteenBits) {
    LongFirHistory history(32, 3);
    for (int i = 0; i < 3; ++i) history.push(30000);
    EXPECT_EQ(history.window()[31], toInt16(90000));
    EXPECT_EQ(history.window()[31], 24464);
}

// The 64 seed values of 1024 leave the sum only after 448 more pushes.
TEST(LongFirErrorRing, SumCoversTheNewest512Values) {
    LongFirErrorRing ring;
    EXPECT_EQ(ring.sum(), 65536);
    for (int i = 0; i < 448; ++i) ring.push(0);
    EXPECT_EQ(ring.sum(), 65536);
    ring.push(5);
    EXPECT_EQ(ring.sum(), 65536 - 1024 + 5);
    for (int i = 0; i < 63; ++i) ring.push(0);
    EXPECT_EQ(ring.sum(), 5);
}

}  // namespace
}  // namespace vo
