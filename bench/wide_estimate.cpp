// wide_estimate - a design experiment for samples wider than 16 bits, not
// part of vo. It runs the version-4 cascade widened to B-bit samples over a
// PCM WAV file and prints what its residuals would cost in the residual
// coder, as a percentage of the WAV size. Encoder side only: nothing is
// written and nothing is decoded.
//
// The widening: samples, histories and differences are 32-bit; every sum of
// products and every error sum is 64-bit; "reduced to 16 bits" becomes
// "reduced to B bits" (the stereo conversion, the residuals and the wasted
// bits). With --scale (the default: tables,steps,gains,switch) the
// constants that compare against sample magnitudes are multiplied by
// 2^(B-16): the sign-table thresholds (tables), the error clamps, divisor
// floors, initial divisors, ring contents and coder levels (steps), the
// gain step divisor (gains), and the stereo switch's |R - L| <= 2 (switch).
// Weights and sign entries stay as they are (16-bit in the long filters).
//
// The coder's cost is its ideal cost: each quotient costs -log2 of its
// count over the values left, each remainder log2 of its divisor, escapes 5
// bits plus their length, the histogram log2(r + 1) per count, and the
// frame head and flags one bit each. At B = 16 (a 16-bit file) the estimate
// is within 0.01 % of vo -v4 on the corpus (d04 52.87 against 52.86, d06
// 23.24 against 23.23, d10 36.81 against 36.80), which is what makes its
// figures at B = 24 worth reading.
//
// 8-bit files are taken as 16-bit samples (u - 128) << 8, so the wasted-bit
// rule codes them as 8-bit values through the 16-bit cascade. Other PCM
// containers: the valid bits of an extensible header set B. For B > 16 the
// frame head's wasted-bit counts take 5 bits.
//
// --rules=LIST (B > 16, two channels; any of side, mono, kinds) adds the pair
// rules, which cost no head bit in a frame that takes neither: the second
// count's value 31 is an escape, then a bit says which.
//   side   (E frames) when R - L has more wasted bits than R in a frame, the
//          second channel is R - L (reduced to B bits) in place of R.
//   mono   (one-channel segments) when every frame of a segment has R = L,
//          the segment's first channel alone goes through the one-channel
//          stage list, its residuals coded as a pair whose second is silent.
//   kinds  mono, and a frame may also have R = -L, R = 0 or L = 0 (then R is
//          the channel coded); a 2-bit kind says which.
// Experiments that did not pay (kept to repeat them): --frac=A,B,C gives the
// short members s15, s12 and s8 A, B and C more weight bits (B > 16), and
// --nlms=TAPS,STEP,CROSS adds a final normalised LMS stage (B > 16).
//
// Output, one line per file: name, B, channels, % of the WAV, E frames,
// one-channel frames, estimated bytes.
//
// Usage: wide_estimate [--scale=LIST] [--rules=LIST] [--frac=A,B,C]
//                      [--nlms=TAPS,STEP,CROSS] FILE...
//   (scale LIST: any of tables, steps, gains, switch, separated by commas, or none)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using i64 = int64_t;

struct Widening {
    int bits = 16;            // B
    int tables = 0;           // shift of the sign-table thresholds
    int steps = 0;            // shift of clamps, divisor floors, initial values
    int gains = 0;            // shift of the gain step divisor
    int switchShift = 0;      // shift of the stereo switch's threshold
    bool side = false;        // a head flag: the second channel coded as R - L
    bool mono = false;        // a head flag: R = L, one channel through the mono list
    bool monoKinds = false;   // also R = -L, R = 0, L = 0
    int frac[3] = {0, 0, 0};  // extra weight bits of the short members s15, s12, s8
    int nlmsTaps = 0;         // a final normalised LMS stage: taps (0: none)
    int nlmsStep = 6;         // its step 2^-step
    int nlmsCross = 0;        // stereo: taps of the other channel's values
};

Widening w;

i64 reduce(i64 v) {
    const i64 m = i64{1} << w.bits;
    v &= m - 1;
    return v >= m / 2 ? v - m : v;
}
i64 magnitude(i64 v) { return v < 0 ? -v : v; }
int oppose(i64 d, int m) { return d < 0 ? m : d > 0 ? -m : 0; }
bool above(i64 a, i64 t, int shift) { return a > (t << shift); }

int differenceSign(i64 d) {
    const i64 a = magnitude(d);
    return oppose(d, (a > 0) + above(a, 1024, w.tables) + above(a, 3000, w.tables) +
                         above(a, 5000, w.tables));
}
int mirroredSampleSign(i64 d) {
    const int t = differenceSign(d);
    return (t + (t > 0)) >> 1;
}
int longSign(i64 d) {
    const i64 a = magnitude(d);
    const int m = (a > 0) + above(a, 400, w.tables) + above(a, 700, w.tables) +
                  above(a, 1224, w.tables) + above(a, 4096, w.tables) + above(a, 16384, w.tables);
    return oppose(d, 4 * m);
}
int shortStep(i64 e, i64 d) {
    static const int s[6] = {1, 2, 4, 8, 10, 16};
    const i64 a = magnitude(e);
    return s[(a >= 2 * d) + (a >= 4 * d) + (a >= 8 * d) + (a >= 16 * d) + (a >= 64 * d)];
}
int longStep(i64 e, i64 d) {
    static const int s[6] = {1, 2, 3, 4, 6, 8};
    const i64 a = magnitude(e);
    return s[(a >= d) + (a >= 4 * d) + (a >= 8 * d) + (a >= 16 * d) + (a >= 64 * d)];
}

struct Ring {
    std::vector<i64> slots;
    size_t next = 0;
    i64 sum = 0;
    explicit Ring(size_t n) : slots(n, 0) {
        for (int i = 0; i < 64; ++i) push(i64{1024} << w.steps);
    }
    void push(i64 v) {
        sum += v - slots[next];
        slots[next] = v;
        next = (next + 1) % slots.size();
    }
};

// Newest entries by age, in a copy-to-front buffer.
template <typename T>
struct History {
    std::vector<T> buffer;
    int window;
    int position;
    explicit History(int n) : buffer(static_cast<size_t>(n) + 4096, 0), window(n), position(n) {}
    void push(T v) {
        if (++position == static_cast<int>(buffer.size())) {
            std::memmove(buffer.data(), buffer.data() + position - window, window * sizeof(T));
            position = window;
        }
        buffer[position] = v;
    }
    T& at(int age) { return buffer[position - age]; }
};

class Predictor {
  public:
    virtual ~Predictor() = default;
    virtual i64 predict(i64 last, i64 side) = 0;
};

class LastSample final : public Predictor {
  public:
    i64 predict(i64 last, i64) override { return last; }
};

class ShortSign final : public Predictor {
  public:
    ShortSign(int own, int cross, int raw, int shift)
        : own_(own), cross_(cross), raw_(raw), shift_(shift) {
        const i64 initial[4] = {343, 129, -47, 69};
        const int f = w.frac[shift == 15 ? 0 : shift == 12 ? 1 : 2];
        for (int k = 0; k < 4 && k < own; ++k) w1_[k] = initial[k] * (i64{1} << f);
        shift_ += f;
    }
    i64 predict(i64 u, i64 side) override {
        const i64 limit = i64{100000} << w.steps;
        const i64 e = std::clamp(u - p_, -limit, limit);
        ring_.push(magnitude(e));
        const i64 s = signedStep(e);
        for (int k = 0; k < own_; ++k) w1_[k] += c_[k] * s;
        shiftIn(a_, u);
        i64 sum = 0;
        for (int k = 0; k < own_; ++k) sum += a_[k] * w1_[k];
        if (cross_ > 0) {
            ring_.push(magnitude(e));
            const i64 s2 = signedStep(e);
            for (int k = 0; k < cross_; ++k) w2_[k] += d_[k] * s2;
            shiftIn(b_, side);
            for (int k = 0; k < cross_; ++k) sum += b_[k] * w2_[k];
        }
        p_ = sum >> shift_;
        shiftSigns(c_, a_);
        if (cross_ > 0) shiftSigns(d_, b_);
        return p_;
    }

  private:
    i64 signedStep(i64 e) const {
        const int m = shortStep(e, (ring_.sum >> 13) + (i64{32} << w.steps));
        return e > 0 ? -m : m;
    }
    void shiftIn(i64* h, i64 v) const {
        std::memmove(h + 1, h, 19 * sizeof(i64));
        h[0] = v;
        h[raw_] = h[0] - h[1];
    }
    void shiftSigns(i64* signs, const i64* h) const {
        std::memmove(signs + 1, signs, 19 * sizeof(i64));
        signs[0] = mirroredSampleSign(h[0]);
        signs[raw_] = differenceSign(h[raw_]);
    }
    int own_, cross_, raw_, shift_;
    Ring ring_{2048};
    i64 a_[20] = {}, b_[20] = {}, c_[20] = {}, d_[20] = {}, w1_[16] = {}, w2_[16] = {};
    i64 p_ = 0;
};

// The 64- and 256-tap filters; rule is the output shift of the member.
class LongSign final : public Predictor {
  public:
    LongSign(int taps, bool stereo, int rule, bool bias)
        : taps_(taps),
          stereo_(stereo),
          rule_(rule),
          bias_(bias),
          x_(taps),
          y_(taps),
          sx_(taps),
          sy_(taps),
          wx_(static_cast<size_t>(taps)),
          wy_(static_cast<size_t>(taps)) {}
    i64 predict(i64 u, i64 side) override {
        if (n_ > 0) {
            const i64 e = u - p_;
            ring_.push(magnitude(e));
            if (n_ % 8 == 0) divisor_ = (ring_.sum >> 11) + (i64{32} << w.steps);
            const int m = longStep(e, divisor_);
            const int s = e < 0 ? -m : m;
            for (int a = 0; a < taps_; ++a) wx_[a] = static_cast<int16_t>(wx_[a] - sx_.at(a) * s);
            if (stereo_)
                for (int a = 0; a < taps_; ++a)
                    wy_[a] = static_cast<int16_t>(wy_[a] - sy_.at(a) * s);
            sx_.push(static_cast<int16_t>(longSign(u)));
            x_.push(u);
            if (stereo_) {
                sy_.push(static_cast<int16_t>(longSign(side)));
                y_.push(side);
            }
            fade(sx_);
            if (stereo_) fade(sy_);
            if (bias_) {
                const i64 mean = ring_.sum >> 8;
                x_.at(255) = mean;
                sx_.at(255) = mean != 0 ? -1 : 0;
            }
        }
        i64 dx = 0, dy = 0;
        for (int a = 0; a < taps_; ++a) dx += x_.at(a) * wx_[a];
        dx >>= 5;
        if (stereo_) {
            for (int a = 0; a < taps_; ++a) dy += y_.at(a) * wy_[a];
            dy >>= 5;
        }
        switch (rule_) {
            case 10:
                p_ = (dx + (dy >> 1) + 512) >> 10;
                break;
            case 7:
                p_ = (dx + dy + 64) >> 7;
                break;
            case 9:
                p_ = (dx + 256) >> 9;
                break;
            default:
                p_ = (dx + 128) >> 8;
                break;
        }
        ++n_;
        return p_;
    }

  private:
    static void fade(History<int16_t>& s) {
        s.at(3) = static_cast<int16_t>(s.at(3) >> 1);
        s.at(8) = static_cast<int16_t>(s.at(8) >> 1);
        if (std::abs(s.at(24)) > 1) s.at(24) = static_cast<int16_t>(s.at(24) >> 1);
    }
    int taps_;
    bool stereo_;
    int rule_;
    bool bias_;
    i64 divisor_ = i64{64} << w.steps;
    i64 p_ = 0;
    i64 n_ = 0;
    Ring ring_{256};
    History<i64> x_, y_;
    History<int16_t> sx_, sy_;
    std::vector<int16_t> wx_, wy_;
};

template <typename T>
struct Phased {
    std::vector<History<T>> h = std::vector<History<T>>(4, History<T>(320));
    int phase = 0;
    void push(T v) {
        History<T>& c = h[static_cast<size_t>(phase)];
        c.push(0);
        c.at(1) = static_cast<T>(c.at(1) >> 1);
        c.at(2) = static_cast<T>(c.at(2) >> 1);
        phase = (phase + 1) & 3;
        for (History<T>& x : h) x.at(0) = static_cast<T>(x.at(0) + v);
    }
    History<T>& current() { return h[static_cast<size_t>(phase)]; }
};

class Decimated final : public Predictor {
  public:
    i64 predict(i64 u, i64) override {
        if (n_ > 0) {
            const i64 e = u - p_;
            ring_.push(magnitude(e));
            if (n_ % 8 == 0) divisor_ = (ring_.sum >> 11) + (i64{32} << w.steps);
            const int m = longStep(e, divisor_);
            const int s = e < 0 ? -m : m;
            History<int16_t>& signs = signs_.current();
            for (int a = 0; a < 320; ++a)
                weights_[static_cast<size_t>(a)] =
                    static_cast<int16_t>(weights_[static_cast<size_t>(a)] - signs.at(a) * s);
            signs_.push(static_cast<int16_t>(longSign(u)));
            values_.push(u);
        }
        History<i64>& values = values_.current();
        i64 d = 0;
        for (int a = 0; a < 320; ++a) d += values.at(a) * weights_[static_cast<size_t>(a)];
        p_ = ((d >> 5) + 512) >> 10;
        ++n_;
        return p_;
    }

  private:
    i64 divisor_ = i64{64} << w.steps;
    i64 p_ = 0;
    i64 n_ = 0;
    Ring ring_{256};
    Phased<i64> values_;
    Phased<int16_t> signs_;
    std::vector<int16_t> weights_ = std::vector<int16_t>(320);
};

// Which channel's sub-predictor gets side 0 in this frame (rules 2 and 5).
bool noSide[2] = {false, false};

class Stage {
  public:
    virtual ~Stage() = default;
    virtual void forward(std::vector<i64>& x) = 0;
};

class Conversion final : public Stage {
  public:
    explicit Conversion(int channels) : channels_(channels) {}
    void forward(std::vector<i64>& x) override {
        if (channels_ != 2) return;
        const i64 near = i64{2} << w.switchShift;
        for (size_t i = 0; i + 1 < x.size(); i += 2) {
            const i64 l = x[i], r = x[i + 1];
            if (first >= 0 || second >= 0) {
                const i64 rr = first >= 0 ? r : reduce(-r);
                const i64 d = reduce(rr - l);
                x[i] = d;
                x[i + 1] = reduce(l + d / 2);
            }
            first = ((first * 255 + 128) >> 8) + (magnitude(r - l) <= near ? 1 : -1);
            second = ((second * 255 + 128) >> 8) + (magnitude(r + l) <= near ? 1 : -1);
        }
    }
    i64 first = 0, second = 0;

  private:
    int channels_;
};

// The gain wrappers; factor is 31, 26 or 30 (31: no gain).
class GainStage final : public Stage {
  public:
    GainStage(std::unique_ptr<Predictor> a, std::unique_ptr<Predictor> b, bool stereo, int factor,
              int shift)
        : a_(std::move(a)), b_(std::move(b)), stereo_(stereo), factor_(factor) {
        gainA_ = gainB_ = gainMax_ = shift > 0 ? i64{1} << shift : 1;
        precision_ = shift;
        if (shift >= 9 && shift <= 12) {
            gainA_ >>= 1;
            gainB_ >>= 1;
            gainMax_ >>= 1;
            precision_ = shift - 1;
        }
    }
    void forward(std::vector<i64>& x) override {
        for (i64& v : x) {
            i64 p = predict(own_);
            if (factor_ == 26) {
                p = (p * outputGain_) >> 8;
                const i64 d = v - p;
                if (p != 0 && d != 0)
                    outputGain_ = (p ^ d) >= 0 ? std::min<i64>(outputGain_ + 1, 256)
                                               : std::max<i64>(outputGain_ - 1, 1);
            }
            own_ = v;
            v = reduce(p - v);
        }
    }

  private:
    void adapt(i64& gain, i64 e) const {
        if (factor_ == 31 || previous_ == 0 || e == 0) return;
        const i64 step = (magnitude(e) >> (6 + w.gains)) + 1;
        gain =
            (previous_ ^ e) >= 0 ? std::min(gain + step, gainMax_) : std::max<i64>(gain - step, 1);
    }
    i64 predict(i64 last) {
        if (stereo_ && factor_ != 31 && n_ == 4096 && precision_ >= 9 && precision_ <= 12) {
            ++precision_;
            gainA_ *= 2;
            gainB_ *= 2;
            gainMax_ *= 2;
        }
        const i64 e = last - previous_;
        i64 y;
        if (stereo_) {
            ++n_;
            if (n_ % 2 == 0) {
                adapt(gainB_, e);
                newestB_ = last;
                y = a_->predict(newestA_, noSide[1] ? 0 : last) * gainA_;
            } else {
                adapt(gainA_, e);
                newestA_ = last;
                y = b_->predict(newestB_, noSide[0] ? 0 : last) * gainB_;
            }
        } else {
            adapt(gainA_, e);
            y = a_->predict(last, 0) * gainA_;
        }
        previous_ = factor_ == 31 ? y : y >> precision_;
        return (previous_ * factor_) >> 5;
    }
    std::unique_ptr<Predictor> a_, b_;
    bool stereo_;
    int factor_;
    i64 n_ = 0, previous_ = 0, gainA_, gainB_, precision_, gainMax_;
    i64 newestA_ = 0, newestB_ = 0, own_ = 0, outputGain_ = 256;
};

// The quarter (candidates 4) and eighth (8) gain wrappers.
class CandidateStage final : public Stage {
  public:
    CandidateStage(std::unique_ptr<Predictor> a, std::unique_ptr<Predictor> b, bool stereo,
                   int candidates)
        : a_(std::move(a)),
          b_(std::move(b)),
          stereo_(stereo),
          k_(candidates),
          u_(candidates == 4 ? 4 : 3),
          final_(candidates == 4 ? 2 : 3),
          indexA_(candidates / 2),
          indexB_(candidates / 2),
          costA_(static_cast<size_t>(candidates)),
          costB_(static_cast<size_t>(candidates)) {
        for (int j = 0; j < k_; ++j)
            costA_[static_cast<size_t>(j)] = costB_[static_cast<size_t>(j)] = k_ - j;
    }
    void forward(std::vector<i64>& x) override {
        for (i64& v : x) {
            const i64 p = predict(own_);
            own_ = v;
            v = reduce(p - v);
        }
    }

  private:
    void update(std::vector<i64>& cost, i64 last) const {
        const i64 target = last * 64, t = (previousSub_ & ~i64{1}) * (i64{1} << u_);
        for (int j = 0; j < k_; ++j)
            cost[static_cast<size_t>(j)] =
                ((cost[static_cast<size_t>(j)] * 255) >> 8) + magnitude(target - j * t);
    }
    i64 choose(const std::vector<i64>& cost, i64 centre) const {
        const i64 low = std::max<i64>(centre - 1, 0), high = std::min<i64>(centre + 2, k_) - 1;
        i64 best = low;
        for (i64 j = low + 1; j <= high; ++j)
            if (cost[static_cast<size_t>(j)] < cost[static_cast<size_t>(best)]) best = j;
        return best;
    }
    i64 predict(i64 last) {
        if (!stereo_) {
            update(costA_, last);
            previousSub_ = a_->predict(last, 0);
            indexA_ = choose(costA_, indexA_);
            return (indexA_ * previousSub_) >> final_;
        }
        ++n_;
        if (n_ % 2 == 0) {
            update(costB_, last);
            newestB_ = last;
            previousSub_ = a_->predict(newestA_, noSide[1] ? 0 : last);
            indexA_ = choose(costA_, indexB_);
            return (indexA_ * previousSub_) >> final_;
        }
        update(costA_, last);
        newestA_ = last;
        previousSub_ = b_->predict(newestB_, noSide[0] ? 0 : last);
        indexB_ = choose(costB_, indexA_);
        return (indexB_ * previousSub_) >> final_;
    }
    std::unique_ptr<Predictor> a_, b_;
    bool stereo_;
    int k_, u_, final_;
    i64 n_ = 0, previousSub_ = 0, indexA_, indexB_, newestA_ = 0, newestB_ = 0, own_ = 0;
    std::vector<i64> costA_, costB_;
};

// A normalised LMS stage on each channel's values: weights at 2^-20, the
// prediction the weights' sum of products over the newest values, the update
// w += e * h * 2^(20 - step) / (|h|^2 + 1), all in integers.
class NlmsStage final : public Stage {
  public:
    explicit NlmsStage(int channels) : channels_(channels == 2 ? 2 : 1) {
        for (int c = 0; c < channels_; ++c) {
            h_[c].assign(static_cast<size_t>(w.nlmsTaps + w.nlmsCross), 0);
            w_[c].assign(static_cast<size_t>(w.nlmsTaps + w.nlmsCross), 0);
        }
    }
    void forward(std::vector<i64>& x) override {
        const size_t k = static_cast<size_t>(w.nlmsTaps), m = k + static_cast<size_t>(w.nlmsCross);
        for (size_t i = 0; i < x.size(); ++i) {
            const int c = channels_ == 2 ? static_cast<int>(i & 1) : 0;
            std::vector<i64>& h = h_[c];
            std::vector<i64>& wt = w_[c];
            // The cross taps: the other channel's newest values (its value at
            // this instant first for the second channel).
            if (channels_ == 2 && w.nlmsCross > 0) {
                const std::vector<i64>& o = own_[1 - c];
                for (size_t j = 0; j < static_cast<size_t>(w.nlmsCross); ++j) h[k + j] = o[j];
            }
            i64 sum = 0, power = 0;
            for (size_t j = 0; j < m; ++j) sum += wt[j] * h[j], power += h[j] * h[j];
            const i64 p = sum >> 20;
            const i64 v = x[i];
            const i64 e = v - p;
            const i64 g = (e * (i64{1} << 30)) / (power + 1);
            for (size_t j = 0; j < m; ++j) wt[j] += (g * h[j]) >> (10 + w.nlmsStep);
            x[i] = reduce(e);
            for (size_t j = k; j-- > 1;) h[j] = h[j - 1];
            if (k > 0) h[0] = v;
            std::vector<i64>& mine = own_[c];
            for (size_t j = mine.size(); j-- > 1;) mine[j] = mine[j - 1];
            mine[0] = v;
        }
    }

  private:
    int channels_;
    std::vector<i64> h_[2], w_[2];
    std::vector<i64> own_[2] = {std::vector<i64>(32, 0), std::vector<i64>(32, 0)};
};

template <typename P, typename... Args>
std::unique_ptr<Predictor> sub(Args... args) {
    return std::make_unique<P>(args...);
}

std::vector<std::unique_ptr<Stage>> buildStages(int channels) {
    const bool st = channels == 2;
    const int cross10 = st ? 10 : 0, cross5 = st ? 5 : 0, cross4 = st ? 4 : 0;
    const int longRule = st ? 10 : 9;
    std::vector<std::unique_ptr<Stage>> s;
    s.push_back(std::make_unique<Conversion>(channels));
    s.push_back(std::make_unique<GainStage>(sub<LastSample>(), sub<LastSample>(), st, 31, 0));
    s.push_back(std::make_unique<GainStage>(sub<ShortSign>(10, cross10, 3, 15),
                                            sub<ShortSign>(10, cross10, 3, 15), st, 31, 0));
    s.push_back(std::make_unique<CandidateStage>(sub<LongSign>(64, st, longRule, false),
                                                 sub<LongSign>(64, st, longRule, false), st, 4));
    s.push_back(std::make_unique<CandidateStage>(sub<ShortSign>(4, cross5, 1, 12),
                                                 sub<ShortSign>(4, cross5, 1, 12), st, 4));
    s.push_back(std::make_unique<CandidateStage>(sub<Decimated>(), sub<Decimated>(), st, 8));
    s.push_back(std::make_unique<GainStage>(sub<LongSign>(256, false, 8, true),
                                            sub<LongSign>(256, false, 8, true), st, 26, 12));
    s.push_back(std::make_unique<GainStage>(sub<LongSign>(64, st, 7, false),
                                            sub<LongSign>(64, st, 7, false), st, 30, 11));
    s.push_back(std::make_unique<CandidateStage>(sub<ShortSign>(4, cross4, 1, 8),
                                                 sub<ShortSign>(4, cross4, 1, 8), st, 8));
    if (w.bits > 16 && w.nlmsTaps + w.nlmsCross > 0)
        s.push_back(std::make_unique<NlmsStage>(channels));
    return s;
}

std::vector<i64> costTable;

class CoderCost {
  public:
    CoderCost() { level_[0] = level_[1] = i64{16384} << w.steps; }
    double bits = 0;

    void frame(const std::vector<i64>& v, int channels) {
        bool silentL = true, silentR = true;
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i] != 0) (channels == 2 && (i & 1) ? silentR : silentL) = false;
        std::vector<i64> values;
        int coded = channels == 2 ? 2 : 1;
        bits += coded;
        if (channels != 2) {
            if (silentL) return;
            values = v;
        } else {
            if (silentL && silentR) return;
            if (silentL || silentR) {
                for (size_t i = silentL ? 1 : 0; i < v.size(); i += 2) values.push_back(v[i]);
                coded = 1;
            } else {
                values = v;
            }
        }
        const size_t n = values.size();
        std::vector<i64> codes(n);
        for (size_t i = 0; i < n; ++i) codes[i] = codeNumber(values[i]);
        auto channelOf = [&](size_t i) { return coded == 2 ? static_cast<int>(i & 1) : 0; };
        int rate = 1;
        i64 best = 0;
        for (int k = 1; k <= 4; ++k) {
            i64 level[2] = {level_[0], level_[1]}, sum = 0;
            for (size_t i = 0; i < n; ++i) {
                i64& l = level[channelOf(i)];
                sum += costTable[static_cast<size_t>(std::min<i64>(codes[i] / (l >> 6), 65535))];
                l = update(l, codes[i], k);
            }
            if (k == 1 || sum < best) best = sum, rate = k;
        }
        bits += 2;
        std::vector<i64> histogram(192, 0);
        {
            i64 level[2] = {level_[0], level_[1]};
            for (size_t i = 0; i < n; ++i) {
                i64& l = level[channelOf(i)];
                ++histogram[static_cast<size_t>(std::min<i64>(codes[i] / (l >> 6), 191))];
                l = update(l, codes[i], rate);
            }
        }
        for (size_t q = 0, r = n; q < 192 && r > 0; ++q) {
            bits += std::log2(static_cast<double>(r) + 1);
            r -= static_cast<size_t>(histogram[q]);
        }
        double left = static_cast<double>(n);
        for (size_t i = 0; i < n; ++i) {
            i64& l = level_[channelOf(i)];
            const i64 d = l >> 6, u = codes[i], q = u / d;
            l = update(l, u, rate);
            i64& count = histogram[static_cast<size_t>(std::min<i64>(q, 191))];
            bits -= std::log2(static_cast<double>(count) / left);
            --count;
            left -= 1;
            if (q >= 191) {
                int b = 0;
                while (u >> b) ++b;
                bits += 5 + b;
            } else if (d > 1) {
                bits += std::log2(static_cast<double>(d));
            }
        }
    }

  private:
    static i64 codeNumber(i64 x) {
        if (x == -(i64{1} << (w.bits - 1))) return (i64{1} << w.bits) - 1;
        return x > 0 ? 2 * x - 1 : -2 * x;
    }
    static i64 update(i64 level, i64 u, int k) {
        const i64 d = ((u + 4) >> 1) - ((level + 16) >> 5);
        switch (k) {
            case 1:
                return level + (d >> 1);
            case 2:
                return level + d;
            case 3:
                return level + 3 * (d >> 1);
            default:
                return level + 2 * d;
        }
    }
    i64 level_[2];
};

struct Wav {
    int channels = 0;
    int validBits = 0;
    std::vector<i64> samples;
    size_t fileSize = 0;
};

uint32_t le(const std::vector<uint8_t>& d, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | d[at + static_cast<size_t>(i)];
    return v;
}

bool readWav(const char* name, Wav& wav) {
    std::ifstream in(name, std::ios::binary);
    const std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    wav.fileSize = d.size();
    if (d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) != 0) return false;
    int container = 0;
    for (size_t p = 12; p + 8 <= d.size();) {
        const uint32_t size = le(d, p + 4, 4);
        if (std::memcmp(&d[p], "fmt ", 4) == 0 && p + 32 <= d.size()) {
            wav.channels = static_cast<int>(le(d, p + 10, 2));
            container = static_cast<int>(le(d, p + 22, 2));
            wav.validBits = container;
            if (le(d, p + 8, 2) == 0xFFFE && size >= 24)
                wav.validBits = static_cast<int>(le(d, p + 26, 2));
        } else if (std::memcmp(&d[p], "data", 4) == 0) {
            const size_t bytes = (container + 7) / 8;
            if (bytes < 1 || bytes > 4 || wav.channels < 1) return false;
            const size_t count = std::min<size_t>(size, d.size() - p - 8) / bytes;
            wav.samples.resize(count);
            for (size_t i = 0; i < count; ++i) {
                const size_t at = p + 8 + i * bytes;
                const uint32_t raw = le(d, at, static_cast<int>(bytes));
                if (bytes == 1) {
                    wav.samples[i] = (static_cast<i64>(raw) - 128) * 256;
                } else {
                    const int unused = 32 - 8 * static_cast<int>(bytes);
                    wav.samples[i] = static_cast<int32_t>(raw << unused) >> unused;
                    // Valid bits below the container's: the samples sit in its top bits.
                    if (wav.validBits > 0 && wav.validBits < 8 * static_cast<int>(bytes))
                        wav.samples[i] >>= 8 * static_cast<int>(bytes) - wav.validBits;
                }
            }
            return true;
        }
        p += 8 + size + (size & 1);
    }
    return false;
}

int wastedBits(const std::vector<i64>& x, size_t first, size_t step) {
    i64 any = 0;
    for (size_t i = first; i < x.size(); i += step) any |= x[i];
    int k = 0;
    if (any != 0)
        while (((any >> k) & 1) == 0) ++k;
    return k;
}

// The difference rule (flag E): when the second channel has a sample that is
// not 0 and R - L (reduced to B bits, not all 0) has more wasted bits than R
// in this frame, the second channel is coded as R - L in its place.
bool takeDifference(std::vector<i64>& x) {
    std::vector<i64> d(x.size() / 2);
    i64 anyR = 0, anyD = 0;
    for (size_t i = 0; i < d.size(); ++i) {
        d[i] = reduce(x[2 * i + 1] - x[2 * i]);
        anyR |= x[2 * i + 1];
        anyD |= d[i];
    }
    if (anyR == 0 || anyD == 0 || wastedBits(d, 0, 1) <= wastedBits(x, 1, 2)) return false;
    for (size_t i = 0; i < d.size(); ++i) x[2 * i + 1] = d[i];
    return true;
}

// The one-channel kinds: 0 when R = L in every pair of the frame, 1 when R =
// -L (reduced to B bits), 2 when R is 0, 3 when L is 0 (the first that holds);
// -1 when none does.
int oneChannelKind(const std::vector<i64>& x) {
    bool holds[4] = {true, true, true, true};
    for (size_t i = 0; i + 1 < x.size(); i += 2) {
        const i64 l = x[i], r = x[i + 1];
        holds[0] = holds[0] && r == l;
        holds[1] = holds[1] && r == reduce(-l);
        holds[2] = holds[2] && r == 0;
        holds[3] = holds[3] && l == 0;
    }
    for (int k = 0; k < 4; ++k)
        if (holds[k] && (k == 0 || w.monoKinds)) return k;
    return -1;
}

// Wasted bits per channel (one count for more than two channels).
void shiftOutWasted(std::vector<i64>& x, int channels) {
    const int groups = channels == 2 ? 2 : 1;
    for (int c = 0; c < groups; ++c) {
        i64 any = 0;
        for (size_t i = static_cast<size_t>(c); i < x.size(); i += static_cast<size_t>(groups))
            any |= x[i];
        int k = 0;
        if (any != 0)
            while (((any >> k) & 1) == 0) ++k;
        for (size_t i = static_cast<size_t>(c); i < x.size(); i += static_cast<size_t>(groups))
            x[i] >>= k;
    }
}

size_t differences = 0, monos = 0;

double estimate(const Wav& wav) {
    const size_t frameSize = 73728;
    const size_t n = wav.samples.size();
    const size_t frames = (n + frameSize - 1) / frameSize;
    double bits = 0;
    std::vector<std::unique_ptr<Stage>> stages, monoStages;
    std::unique_ptr<CoderCost> coder;
    bool silentBefore[2] = {false, false};
    bool oneChannelSegment = false;
    for (size_t k = 0; k < frames; ++k) {
        if (k % 16 == 0) {
            if (coder) bits += coder->bits + 34;  // 31 + 2 closing bits and a pad
            stages = buildStages(wav.channels);
            monoStages = buildStages(1);
            coder = std::make_unique<CoderCost>();
            // The segment goes through the one-channel list when each of its
            // frames has a one-channel kind.
            oneChannelSegment = true;
            for (size_t j = k; j < std::min(frames, k + 16) && oneChannelSegment; ++j) {
                const size_t f = j * frameSize, t = std::min(n, f + frameSize);
                std::vector<i64> y(wav.samples.begin() + static_cast<std::ptrdiff_t>(f),
                                   wav.samples.begin() + static_cast<std::ptrdiff_t>(t));
                if (y.size() & 1) y.push_back(0);
                oneChannelSegment = wav.channels == 2 && oneChannelKind(y) >= 0;
            }
            silentBefore[0] = silentBefore[1] = false;
        }
        const size_t from = k * frameSize, to = std::min(n, from + frameSize);
        std::vector<i64> x(wav.samples.begin() + static_cast<std::ptrdiff_t>(from),
                           wav.samples.begin() + static_cast<std::ptrdiff_t>(to));
        if (wav.channels == 2 && (x.size() & 1)) x.push_back(0);
        const bool wide = w.bits > 16;
        // The pair rules cost no head bit in a frame that takes neither: the
        // second count's escape value 31 (no count of W <= 24 bits) is
        // followed by a bit for M or E, and E by the second count.
        const bool pairRules = wav.channels == 2 && wide && (w.mono || w.side);
        if (pairRules && w.mono && oneChannelSegment) {
            const int kind = oneChannelKind(x);
            {
                // One channel through the one-channel list, its residuals coded
                // as a pair whose second channel is silent.
                std::vector<i64> l(x.size() / 2);
                for (size_t i = 0; i < l.size(); ++i) l[i] = x[2 * i + (kind == 3 ? 1 : 0)];
                shiftOutWasted(l, 1);
                coder->bits += 13 + 1 + 2;
                for (auto& stage : monoStages) stage->forward(l);
                for (size_t i = 0; i < l.size(); ++i) x[2 * i] = l[i], x[2 * i + 1] = 0;
                coder->frame(x, 2);
                ++monos;
                continue;
            }
        }
        if (pairRules && w.side && takeDifference(x)) {
            coder->bits += 1 + 5;
            ++differences;
        }
        shiftOutWasted(x, wav.channels);
        coder->bits += (wav.channels == 2 ? 11 : 4) + (wide ? (wav.channels == 2 ? 2 : 1) : 0);
        if (wav.channels == 2) {
            const auto& conversion = static_cast<const Conversion&>(*stages[0]);
            const bool difference =
                conversion.first > 0 || (conversion.first < 0 && conversion.second > 0);
            noSide[0] = difference || silentBefore[0];
            noSide[1] = silentBefore[1];
        }
        stages[0]->forward(x);
        if (wav.channels == 2) {
            bool zero[2] = {true, true};
            for (size_t i = 0; i < x.size(); ++i)
                if (x[i] != 0) zero[i & 1] = false;
            silentBefore[0] = zero[0] && !zero[1];
            silentBefore[1] = zero[1] && !zero[0];
        }
        for (size_t s = 1; s < stages.size(); ++s) stages[s]->forward(x);
        coder->frame(x, wav.channels);
    }
    if (coder) bits += coder->bits + 34;
    // The header (44 bytes of WAV header, 29 of fields) and the seek table.
    return bits / 8 + 73 + 4.0 * static_cast<double>(frames / 16);
}

}  // namespace

int main(int argc, char** argv) {
    std::string scale = "tables,steps,gains,switch";
    std::string rules;
    int frac[3] = {0, 0, 0};
    int nlms[3] = {0, 6, 0};
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--scale=", 8) == 0)
            scale = argv[i] + 8;
        else if (std::strncmp(argv[i], "--rules=", 8) == 0)
            rules = argv[i] + 8;
        else if (std::strncmp(argv[i], "--frac=", 7) == 0)
            std::sscanf(argv[i] + 7, "%d,%d,%d", &frac[0], &frac[1], &frac[2]);
        else if (std::strncmp(argv[i], "--nlms=", 7) == 0)
            std::sscanf(argv[i] + 7, "%d,%d,%d", &nlms[0], &nlms[1], &nlms[2]);
        else
            files.push_back(argv[i]);
    }
    if (files.empty()) {
        std::fprintf(stderr,
                     "usage: wide_estimate [--scale=LIST] [--rules=LIST] [--frac=A,B,C] "
                     "[--nlms=TAPS,STEP,CROSS] FILE...\n");
        return 2;
    }
    costTable.resize(65536);
    for (size_t i = 2; i < costTable.size(); ++i) {
        const double j = static_cast<double>(std::min<size_t>(i, 400));
        costTable[i] = static_cast<i64>(j * j * std::log(j));
    }
    int status = 0;
    for (const char* name : files) {
        Wav wav;
        if (!readWav(name, wav)) {
            std::fprintf(stderr, "%s: not a PCM WAV file this tool reads\n", name);
            status = 1;
            continue;
        }
        w = Widening{};
        w.bits = wav.validBits <= 16 ? 16 : wav.validBits;
        const int shift = w.bits - 16;
        auto has = [&](const char* word) { return scale.find(word) != std::string::npos; };
        w.tables = has("tables") ? shift : 0;
        w.steps = has("steps") ? shift : 0;
        w.gains = has("gains") ? shift : 0;
        w.switchShift = has("switch") ? shift : 0;
        auto rule = [&](const char* word) { return rules.find(word) != std::string::npos; };
        w.side = rule("side");
        w.mono = rule("mono");
        w.monoKinds = rule("kinds");
        if (w.monoKinds) w.mono = true;
        monos = 0;
        if (w.bits > 16)
            for (int k = 0; k < 3; ++k) w.frac[k] = frac[k];
        w.nlmsTaps = std::max(nlms[0], 0);
        w.nlmsStep = nlms[1];
        w.nlmsCross = std::clamp(nlms[2], 0, 32);
        differences = 0;
        const double bytes = estimate(wav);
        std::printf("%s\t%d\t%d\t%.2f\t%zu\t%zu\t%.0f\n", name, w.bits, wav.channels,
                    100.0 * bytes / static_cast<double>(wav.fileSize), differences, monos, bytes);
    }
    return status;
}
