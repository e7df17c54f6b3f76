// The stage list for wide samples. Every class, parameter, shift and
// threshold here is part of the file format: the decoder builds exactly what
// the encoder built. The order of the stages, their sub-predictors and the
// routing of the two channels are those of the 16-bit list
// (transforms/stage_factory.cpp).
#include "transforms/wide_cascade.h"

#include <algorithm>
#include <cstring>

namespace vo {

namespace wide {

namespace {

int64_t magnitude(int64_t v) { return v < 0 ? -v : v; }

// m with the sign opposite to d's (0 for d = 0).
int32_t oppose(int64_t d, int32_t m) { return d < 0 ? m : d > 0 ? -m : 0; }

// Difference sign table T1 with its thresholds 1024, 3000, 5000 scaled by
// 2^s: 0, 1, 2, 3, 4 in size, against the sign of d.
int32_t differenceSign(int64_t d, int32_t s) {
    const int64_t a = magnitude(d);
    return oppose(d, (a > 0) + (a > (int64_t{1024} << s)) + (a > (int64_t{3000} << s)) +
                         (a > (int64_t{5000} << s)));
}

// T1 halved from both sides (the mirrored sample table of version 4).
int32_t mirroredSampleSign(int64_t d, int32_t s) {
    const int32_t t = differenceSign(d, s);
    return (t + (t > 0)) >> 1;
}

// Long sign table S with its thresholds 400, 700, 1224, 4096, 16384 scaled.
int32_t longSign(int64_t d, int32_t s) {
    const int64_t a = magnitude(d);
    const int32_t m = (a > 0) + (a > (int64_t{400} << s)) + (a > (int64_t{700} << s)) +
                      (a > (int64_t{1224} << s)) + (a > (int64_t{4096} << s)) +
                      (a > (int64_t{16384} << s));
    return oppose(d, 4 * m);
}

// M(e / divisor) and L(e / divisor) of the short and long filters, without
// the division.
int32_t shortStep(int64_t e, int64_t d) {
    static constexpr int32_t steps[6] = {1, 2, 4, 8, 10, 16};
    const int64_t a = magnitude(e);
    return steps[(a >= 2 * d) + (a >= 4 * d) + (a >= 8 * d) + (a >= 16 * d) + (a >= 64 * d)];
}

int32_t longStep(int64_t e, int64_t d) {
    static constexpr int32_t steps[6] = {1, 2, 3, 4, 6, 8};
    const int64_t a = magnitude(e);
    return steps[(a >= d) + (a >= 4 * d) + (a >= 8 * d) + (a >= 16 * d) + (a >= 64 * d)];
}

int16_t low16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// The running sum of the newest N error magnitudes, starting with 64 values
// of 1024 pushed.
class Ring {
  public:
    explicit Ring(size_t n) : slots_(n, 0) {
        for (int i = 0; i < 64; ++i) push(1024);
    }
    void push(int64_t v) {
        sum_ += v - slots_[next_];
        slots_[next_] = v;
        next_ = next_ + 1 == slots_.size() ? 0 : next_ + 1;
    }
    int64_t sum() const { return sum_; }

  private:
    std::vector<int64_t> slots_;
    size_t next_ = 0;
    int64_t sum_ = 0;
};

// The newest `window` values by age (age 0 newest); entries never written
// read as 0. The newest entries are copied to the front when the spare room
// is used up.
template <typename T>
class History {
  public:
    explicit History(int32_t window)
        : buffer_(static_cast<size_t>(window) + spare, 0), window_(window), position_(window) {}
    void push(T v) {
        if (++position_ == buffer_.size()) {
            std::memmove(buffer_.data(), buffer_.data() + position_ - window_, window_ * sizeof(T));
            position_ = window_;
        }
        buffer_[position_] = v;
    }
    T& at(int32_t age) { return buffer_[position_ - static_cast<size_t>(age)]; }

  private:
    static constexpr size_t spare = 1024;
    std::vector<T> buffer_;
    size_t window_;
    size_t position_;
};

// Four histories that take turns, one push each per sample: a push starts a
// new entry (0) in the current history and halves its two entries before
// that; then the value is added to the newest entry of every history. Each
// entry so holds a sum of up to four consecutive values.
template <typename T>
class PhasedHistory {
  public:
    explicit PhasedHistory(int32_t window) : histories_(4, History<T>(window)) {}
    void push(T v) {
        History<T>& h = histories_[static_cast<size_t>(phase_)];
        h.push(0);
        h.at(1) = static_cast<T>(h.at(1) >> 1);
        h.at(2) = static_cast<T>(h.at(2) >> 1);
        phase_ = (phase_ + 1) & 3;
        for (History<T>& x : histories_) x.at(0) = static_cast<T>(x.at(0) + v);
    }
    History<T>& current() { return histories_[static_cast<size_t>(phase_)]; }

  private:
    std::vector<History<T>> histories_;
    int32_t phase_ = 0;
};

}  // namespace

class Predictor {
  public:
    virtual ~Predictor() = default;
    // Learns from last (the true value of the sample predicted before) and
    // side (the other channel's newest sample, or 0) and predicts the next.
    virtual int64_t predict(int32_t last, int32_t side) = 0;
};

namespace {

class LastSample final : public Predictor {
  public:
    int64_t predict(int32_t last, int32_t) override { return last; }
};

// The short sign-sign filters: own taps (and cross taps over the other
// channel) over raw samples then first differences, weights 32-bit.
class ShortSign final : public Predictor {
  public:
    ShortSign(const Width& width, int32_t own, int32_t cross, int32_t raw, int32_t shift)
        : s_(width.shift()), own_(own), cross_(cross), raw_(raw), shift_(shift) {
        static constexpr int32_t initial[4] = {343, 129, -47, 69};
        for (int32_t k = 0; k < 4 && k < own; ++k) ownWeights_[k] = initial[k];
    }

    int64_t predict(int32_t u, int32_t side) override {
        const int64_t e = std::clamp<int64_t>(u - prediction_, -100000, 100000);
        ring_.push(magnitude(e));
        const uint32_t step = signedStep(e);
        for (int32_t k = 0; k < own_; ++k)
            ownWeights_[k] = wrapAdd(ownWeights_[k], ownSigns_[k], step);
        shiftIn(ownValues_, u);
        int64_t sum = 0;
        for (int32_t k = 0; k < own_; ++k) sum += int64_t{ownValues_[k]} * ownWeights_[k];
        if (cross_ > 0) {
            // The error goes into the ring a second time for the cross
            // filter's step.
            ring_.push(magnitude(e));
            const uint32_t crossStep = signedStep(e);
            for (int32_t k = 0; k < cross_; ++k)
                crossWeights_[k] = wrapAdd(crossWeights_[k], crossSigns_[k], crossStep);
            shiftIn(crossValues_, side);
            for (int32_t k = 0; k < cross_; ++k) sum += int64_t{crossValues_[k]} * crossWeights_[k];
        }
        prediction_ = sum >> shift_;
        shiftSigns(ownSigns_, ownValues_);
        if (cross_ > 0) shiftSigns(crossSigns_, crossValues_);
        return prediction_;
    }

  private:
    static constexpr int32_t entries = 20;

    static int32_t wrapAdd(int32_t w, int32_t sign, uint32_t step) {
        return static_cast<int32_t>(static_cast<uint32_t>(w) + static_cast<uint32_t>(sign) * step);
    }
    // -M for a positive error, +M otherwise, as unsigned for the modular
    // weight update.
    uint32_t signedStep(int64_t e) const {
        const int32_t m = shortStep(e, (ring_.sum() >> 13) + 32);
        return static_cast<uint32_t>(e > 0 ? -m : m);
    }
    void shiftIn(int32_t* h, int32_t v) const {
        std::memmove(h + 1, h, (entries - 1) * sizeof(int32_t));
        h[0] = v;
        h[raw_] = h[0] - h[1];
    }
    void shiftSigns(int32_t* signs, const int32_t* h) const {
        std::memmove(signs + 1, signs, (entries - 1) * sizeof(int32_t));
        signs[0] = mirroredSampleSign(h[0], s_);
        signs[raw_] = differenceSign(h[raw_], s_);
    }

    int32_t s_;
    int32_t own_;
    int32_t cross_;
    int32_t raw_;
    int32_t shift_;
    Ring ring_{2048};
    int32_t ownValues_[entries] = {};
    int32_t crossValues_[entries] = {};
    int32_t ownSigns_[entries] = {};
    int32_t crossSigns_[entries] = {};
    int32_t ownWeights_[16] = {};
    int32_t crossWeights_[16] = {};
    int64_t prediction_ = 0;
};

// The signed step of the long and decimated filters: L(e / divisor), with
// the divisor taken from the newest 256 error magnitudes every 8 calls;
// negative for a negative error.
class LongSteps {
  public:
    int32_t next(int64_t e, int64_t calls) {
        ring_.push(magnitude(e));
        if (calls % 8 == 0) divisor_ = (ring_.sum() >> 11) + 32;
        const int32_t m = longStep(e, divisor_);
        return e < 0 ? -m : m;
    }
    int64_t errorSum() const { return ring_.sum(); }

  private:
    Ring ring_{256};
    int64_t divisor_ = 64;
};

// Sign-sign filters over 64 or 256 raw samples (and as many of the other
// channel in the stereo members) with 16-bit weights and stored signs that
// fade with age. outputShift is 10 for the stereo member whose cross sum is
// halved, 7, 9 or 8 for the others.
class LongSign final : public Predictor {
  public:
    LongSign(const Width& width, int32_t taps, bool stereo, int32_t outputShift, bool bias)
        : s_(width.shift()),
          taps_(taps),
          stereo_(stereo),
          outputShift_(outputShift),
          bias_(bias),
          own_(taps),
          cross_(taps),
          ownSigns_(taps),
          crossSigns_(taps),
          ownWeights_(static_cast<size_t>(taps)),
          crossWeights_(static_cast<size_t>(taps)) {}

    int64_t predict(int32_t u, int32_t side) override {
        if (calls_ > 0) {
            const int32_t step = steps_.next(u - prediction_, calls_);
            update(ownWeights_, ownSigns_, step);
            if (stereo_) update(crossWeights_, crossSigns_, step);
            ownSigns_.push(static_cast<int16_t>(longSign(u, s_)));
            own_.push(u);
            if (stereo_) {
                crossSigns_.push(static_cast<int16_t>(longSign(side, s_)));
                cross_.push(side);
            }
            fade(ownSigns_);
            if (stereo_) fade(crossSigns_);
            if (bias_) {
                // The oldest tap carries the mean recent error.
                const int64_t mean = steps_.errorSum() >> 8;
                own_.at(taps_ - 1) = static_cast<int32_t>(mean);
                ownSigns_.at(taps_ - 1) = mean != 0 ? -1 : 0;
            }
        }
        const int64_t dx = dot(own_, ownWeights_) >> 5;
        const int64_t dy = stereo_ ? dot(cross_, crossWeights_) >> 5 : 0;
        switch (outputShift_) {
            case 10:
                prediction_ = (dx + (dy >> 1) + 512) >> 10;
                break;
            case 7:
                prediction_ = (dx + dy + 64) >> 7;
                break;
            default:
                prediction_ = (dx + (int64_t{1} << (outputShift_ - 1))) >> outputShift_;
                break;
        }
        ++calls_;
        return prediction_;
    }

  private:
    void update(std::vector<int16_t>& weights, History<int16_t>& signs, int32_t step) const {
        for (int32_t a = 0; a < taps_; ++a)
            weights[static_cast<size_t>(a)] =
                low16(int64_t{weights[static_cast<size_t>(a)]} - int64_t{signs.at(a)} * step);
    }
    int64_t dot(History<int32_t>& values, const std::vector<int16_t>& weights) const {
        int64_t sum = 0;
        for (int32_t a = 0; a < taps_; ++a)
            sum += int64_t{values.at(a)} * weights[static_cast<size_t>(a)];
        return sum;
    }
    // Stored signs keep full size for 3 samples, then halve at ages 3 and 8,
    // and at age 24 once more unless already -1, 0 or 1.
    static void fade(History<int16_t>& signs) {
        signs.at(3) = static_cast<int16_t>(signs.at(3) >> 1);
        signs.at(8) = static_cast<int16_t>(signs.at(8) >> 1);
        if (signs.at(24) > 1 || signs.at(24) < -1)
            signs.at(24) = static_cast<int16_t>(signs.at(24) >> 1);
    }

    int32_t s_;
    int32_t taps_;
    bool stereo_;
    int32_t outputShift_;
    bool bias_;
    LongSteps steps_;
    int64_t prediction_ = 0;
    int64_t calls_ = 0;
    History<int32_t> own_;
    History<int32_t> cross_;
    History<int16_t> ownSigns_;
    History<int16_t> crossSigns_;
    std::vector<int16_t> ownWeights_;
    std::vector<int16_t> crossWeights_;
};

// 320 taps over block sums of four samples (32-bit), one phase per call.
class Decimated final : public Predictor {
  public:
    explicit Decimated(const Width& width) : s_(width.shift()) {}

    int64_t predict(int32_t u, int32_t) override {
        if (calls_ > 0) {
            const int32_t step = steps_.next(u - prediction_, calls_);
            History<int16_t>& signs = signs_.current();
            for (int32_t a = 0; a < taps; ++a)
                weights_[a] = low16(int64_t{weights_[a]} - int64_t{signs.at(a)} * step);
            signs_.push(static_cast<int16_t>(longSign(u, s_)));
            values_.push(u);
        }
        History<int32_t>& values = values_.current();
        int64_t d = 0;
        for (int32_t a = 0; a < taps; ++a) d += int64_t{values.at(a)} * weights_[a];
        prediction_ = ((d >> 5) + 512) >> 10;
        ++calls_;
        return prediction_;
    }

  private:
    static constexpr int32_t taps = 320;
    int32_t s_;
    LongSteps steps_;
    int64_t prediction_ = 0;
    int64_t calls_ = 0;
    PhasedHistory<int32_t> values_{taps};
    PhasedHistory<int16_t> signs_{taps};
    int16_t weights_[taps] = {};
};

}  // namespace

class Stage {
  public:
    virtual ~Stage() = default;
    virtual void forward(WideFrame& x) = 0;
    virtual void inverse(WideFrame& r) = 0;
};

namespace {

// A wrapper over one sub-predictor per channel. Each sample's prediction p
// gives the residual p - x reduced to W bits; the wrapper's last input is
// the sub-predictors' `last`. Stereo wrappers take the channels in turn.
class Wrapper : public Stage {
  public:
    Wrapper(const Width& width, const SideFlags& flags, std::unique_ptr<Predictor> a,
            std::unique_ptr<Predictor> b, bool stereo)
        : width_(width), flags_(flags), a_(std::move(a)), b_(std::move(b)), stereo_(stereo) {}

    void forward(WideFrame& x) override {
        for (int32_t& v : x) {
            const int64_t p = prediction();
            learn(p, v);
            own_ = v;
            v = width_.reduce(p - v);
        }
    }
    void inverse(WideFrame& r) override {
        for (int32_t& v : r) {
            const int64_t p = prediction();
            const int32_t x = width_.reduce(p - v);
            learn(p, x);
            own_ = x;
            v = x;
        }
    }

  protected:
    // The stage's prediction of its next input from its last one.
    virtual int64_t prediction() = 0;
    // Sees the prediction and the true input once it is known.
    virtual void learn(int64_t /*p*/, int32_t /*x*/) {}

    // The sub-prediction for the next sample: with two channels, calls
    // alternate between the second channel's predictor (even calls, with
    // the first channel's newest sample) and the first's.
    int64_t route(int32_t last, bool& second) {
        if (!stereo_) {
            second = false;
            return a_->predict(last, 0);
        }
        ++calls_;
        second = calls_ % 2 == 0;
        if (second) {
            newestB_ = last;
            return a_->predict(newestA_, flags_.noSide[1] ? 0 : last);
        }
        newestA_ = last;
        return b_->predict(newestB_, flags_.noSide[0] ? 0 : last);
    }

    Width width_;
    const SideFlags& flags_;
    std::unique_ptr<Predictor> a_;
    std::unique_ptr<Predictor> b_;
    bool stereo_;
    int64_t calls_ = 0;
    int32_t newestA_ = 0;
    int32_t newestB_ = 0;
    int32_t own_ = 0;
};

// The gain wrappers: factor 31 (no gain), 26 (with an output gain) or 30;
// shift sets the gains' precision.
class GainWrapper final : public Wrapper {
  public:
    GainWrapper(const Width& width, const SideFlags& flags, std::unique_ptr<Predictor> a,
                std::unique_ptr<Predictor> b, bool stereo, int32_t factor, int32_t shift)
        : Wrapper(width, flags, std::move(a), std::move(b), stereo), factor_(factor) {
        gainA_ = gainB_ = gainMax_ = int64_t{1} << shift;
        precision_ = shift;
        if (shift >= 9 && shift <= 12) {
            gainA_ >>= 1;
            gainB_ >>= 1;
            gainMax_ >>= 1;
            precision_ = shift - 1;
        }
    }

  private:
    int64_t prediction() override {
        if (stereo_ && factor_ != 31 && calls_ == 4096 && precision_ >= 9 && precision_ <= 12) {
            // Stereo wrappers return to full precision after 4096 calls.
            ++precision_;
            gainA_ *= 2;
            gainB_ *= 2;
            gainMax_ *= 2;
        }
        const int64_t e = own_ - previous_;
        const bool stereoTurn = stereo_;
        int64_t y;
        if (stereoTurn) {
            // The gain of the channel whose sample just came adapts.
            adapt(calls_ % 2 == 0 ? gainA_ : gainB_, e);
            bool second = false;
            const int64_t sub = route(own_, second);
            y = sub * (second ? gainA_ : gainB_);
        } else {
            adapt(gainA_, e);
            bool second = false;
            y = route(own_, second) * gainA_;
        }
        previous_ = factor_ == 31 ? y : y >> precision_;
        int64_t p = (previous_ * factor_) >> 5;
        if (factor_ == 26) p = (p * outputGain_) >> 8;
        return p;
    }
    void learn(int64_t p, int32_t x) override {
        if (factor_ != 26) return;
        const int64_t d = x - p;
        if (p != 0 && d != 0)
            outputGain_ = (p ^ d) >= 0 ? std::min<int64_t>(outputGain_ + 1, 256)
                                       : std::max<int64_t>(outputGain_ - 1, 1);
    }
    // The gain step (|e| >> (6 + s)) + 1 toward the sign agreement of the
    // previous output and the error.
    void adapt(int64_t& gain, int64_t e) const {
        if (factor_ == 31 || previous_ == 0 || e == 0) return;
        const int64_t step = (magnitude(e) >> (6 + width_.shift())) + 1;
        gain = (previous_ ^ e) >= 0 ? std::min(gain + step, gainMax_)
                                    : std::max<int64_t>(gain - step, 1);
    }

    int32_t factor_;
    int64_t previous_ = 0;
    int64_t gainA_;
    int64_t gainB_;
    int64_t gainMax_;
    int64_t precision_;
    int64_t outputGain_ = 256;
};

// The quarter (4 candidates) and eighth (8) gain wrappers: the prediction is
// j / 4 or j / 8 of the sub-prediction, j chosen near the last choice by
// decaying costs.
class CandidateWrapper final : public Wrapper {
  public:
    CandidateWrapper(const Width& width, const SideFlags& flags, std::unique_ptr<Predictor> a,
                     std::unique_ptr<Predictor> b, bool stereo, int32_t candidates)
        : Wrapper(width, flags, std::move(a), std::move(b), stereo),
          k_(candidates),
          u_(candidates == 4 ? 4 : 3),
          final_(candidates == 4 ? 2 : 3),
          indexA_(candidates / 2),
          indexB_(candidates / 2),
          costA_(static_cast<size_t>(candidates)),
          costB_(static_cast<size_t>(candidates)) {
        for (int32_t j = 0; j < k_; ++j)
            costA_[static_cast<size_t>(j)] = costB_[static_cast<size_t>(j)] =
                static_cast<uint64_t>(k_ - j);
    }

  private:
    int64_t prediction() override {
        if (!stereo_) {
            update(costA_, own_);
            bool second = false;
            previousSub_ = route(own_, second);
            indexA_ = choose(costA_, indexA_);
            return (indexA_ * previousSub_) >> final_;
        }
        const bool second = (calls_ + 1) % 2 == 0;
        update(second ? costB_ : costA_, own_);
        bool routed = false;
        previousSub_ = route(own_, routed);
        if (second) {
            indexA_ = choose(costA_, indexB_);
            return (indexA_ * previousSub_) >> final_;
        }
        indexB_ = choose(costB_, indexA_);
        return (indexB_ * previousSub_) >> final_;
    }
    // The costs are unsigned 64-bit and wrap (which no signal near the
    // codec's range comes close to).
    void update(std::vector<uint64_t>& cost, int64_t last) const {
        const int64_t target = last * 64;
        const int64_t t = (previousSub_ & ~int64_t{1}) * (int64_t{1} << u_);
        for (int32_t j = 0; j < k_; ++j) {
            uint64_t& c = cost[static_cast<size_t>(j)];
            c = ((c * 255) >> 8) + static_cast<uint64_t>(magnitude(target - j * t));
        }
    }
    int64_t choose(const std::vector<uint64_t>& cost, int64_t centre) const {
        const int64_t low = std::max<int64_t>(centre - 1, 0);
        const int64_t high = std::min<int64_t>(centre + 2, k_) - 1;
        int64_t best = low;
        for (int64_t j = low + 1; j <= high; ++j)
            if (cost[static_cast<size_t>(j)] < cost[static_cast<size_t>(best)]) best = j;
        return best;
    }

    int32_t k_;
    int32_t u_;
    int32_t final_;
    int64_t previousSub_ = 0;
    int64_t indexA_;
    int64_t indexB_;
    std::vector<uint64_t> costA_;
    std::vector<uint64_t> costB_;
};

}  // namespace

}  // namespace wide

// The stereo conversion with its two switches: pairs mostly within 2·2^s of
// each other convert as (R - L, L + (R - L) / 2), anti-phase pairs as the
// same of (L, -R). Both switches follow the pair as it is outside the
// conversion.
class WideCascade::Conversion {
  public:
    explicit Conversion(const wide::Width& width) : width_(width) {}

    int32_t mode() const { return state_ >= 0 ? 1 : antiState_ >= 0 ? 2 : 0; }

    void forward(WideFrame& x) {
        bool zero[2] = {true, true};
        for (size_t i = 0; i + 1 < x.size(); i += 2) {
            const int32_t l = x[i];
            const int32_t r = x[i + 1];
            const int32_t m = mode();
            if (m != 0) {
                const int32_t right = m == 2 ? width_.reduce(-int64_t{r}) : r;
                const int32_t d = width_.reduce(int64_t{right} - l);
                x[i] = d;
                x[i + 1] = width_.reduce(int64_t{l} + d / 2);
            }
            update(l, r);
            zero[0] = zero[0] && x[i] == 0;
            zero[1] = zero[1] && x[i + 1] == 0;
        }
        zeroBefore_[0] = zero[0];
        zeroBefore_[1] = zero[1];
    }

    void inverse(WideFrame& x) {
        for (size_t i = 0; i + 1 < x.size(); i += 2) {
            const int32_t m = mode();
            if (m != 0) {
                const int32_t d = x[i];
                const int32_t l = width_.reduce(int64_t{x[i + 1]} - d / 2);
                const int32_t right = width_.reduce(int64_t{l} + d);
                x[i] = l;
                x[i + 1] = m == 2 ? width_.reduce(-int64_t{right}) : right;
            }
            update(x[i], x[i + 1]);
        }
    }

    void setHead(FrameHead& head) const {
        const int32_t m = mode();
        head.differenceNoSide = m == 1 ? state_ > 0 : m == 2 && antiState_ > 0;
        for (int c = 0; c < 2; ++c) head.silentNoSide[c] = zeroBefore_[c] && !zeroBefore_[1 - c];
    }

  private:
    static int32_t next(int32_t state, bool near) {
        return ((state * 255 + 128) >> 8) + (near ? 1 : -1);
    }
    void update(int32_t l, int32_t r) {
        const int64_t near = int64_t{2} << width_.shift();
        state_ = next(state_, wide::magnitude(int64_t{r} - l) <= near);
        antiState_ = next(antiState_, wide::magnitude(int64_t{r} + l) <= near);
    }

    wide::Width width_;
    int32_t state_ = 0;
    int32_t antiState_ = 0;
    bool zeroBefore_[2] = {false, false};
};

namespace {

using namespace wide;

template <typename P, typename... Args>
std::unique_ptr<wide::Predictor> sub(const Width& width, Args... args) {
    return std::make_unique<P>(width, args...);
}

std::unique_ptr<wide::Predictor> last(const Width&) { return std::make_unique<LastSample>(); }

}  // namespace

WideCascade::WideCascade(int32_t channels, int32_t bits)
    : channels_(channels), width_{bits}, conversion_(std::make_unique<Conversion>(width_)) {
    const bool st = channels == 2;
    const int32_t cross10 = st ? 10 : 0;
    const int32_t cross5 = st ? 5 : 0;
    const int32_t cross4 = st ? 4 : 0;
    const int32_t longShift = st ? 10 : 9;
    const Width& w = width_;
    const SideFlags& f = flags_;
    auto gain = [&](std::unique_ptr<wide::Predictor> a, std::unique_ptr<wide::Predictor> b,
                    int32_t factor, int32_t shift) {
        stages_.push_back(
            std::make_unique<GainWrapper>(w, f, std::move(a), std::move(b), st, factor, shift));
    };
    auto candidates = [&](std::unique_ptr<wide::Predictor> a, std::unique_ptr<wide::Predictor> b,
                          int32_t k) {
        stages_.push_back(
            std::make_unique<CandidateWrapper>(w, f, std::move(a), std::move(b), st, k));
    };
    gain(last(w), last(w), 31, 0);
    gain(sub<ShortSign>(w, 10, cross10, 3, 15), sub<ShortSign>(w, 10, cross10, 3, 15), 31, 0);
    candidates(sub<LongSign>(w, 64, st, longShift, false),
               sub<LongSign>(w, 64, st, longShift, false), 4);
    candidates(sub<ShortSign>(w, 4, cross5, 1, 12), sub<ShortSign>(w, 4, cross5, 1, 12), 4);
    candidates(sub<Decimated>(w), sub<Decimated>(w), 8);
    gain(sub<LongSign>(w, 256, false, 8, true), sub<LongSign>(w, 256, false, 8, true), 26, 12);
    gain(sub<LongSign>(w, 64, st, 7, false), sub<LongSign>(w, 64, st, 7, false), 30, 11);
    candidates(sub<ShortSign>(w, 4, cross4, 1, 8), sub<ShortSign>(w, 4, cross4, 1, 8), 8);
}

WideCascade::~WideCascade() = default;

void WideCascade::forward(WideFrame& samples, FrameHead& head) {
    head.differenceNoSide = false;
    head.silentNoSide[0] = head.silentNoSide[1] = false;
    if (channels_ == 2) {
        conversion_->setHead(head);
        flags_.noSide[0] = head.noSide(0);
        flags_.noSide[1] = head.noSide(1);
        conversion_->forward(samples);
    }
    for (const std::unique_ptr<Stage>& stage : stages_) stage->forward(samples);
}

void WideCascade::inverse(WideFrame& residuals, const FrameHead& head) {
    if (channels_ == 2) {
        flags_.noSide[0] = head.noSide(0);
        flags_.noSide[1] = head.noSide(1);
    }
    for (size_t i = stages_.size(); i-- > 0;) stages_[i]->inverse(residuals);
    if (channels_ == 2) conversion_->inverse(residuals);
}

}  // namespace vo
