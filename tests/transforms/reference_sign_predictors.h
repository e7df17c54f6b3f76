// Plain models of the sign-sign predictors for the tests: unbounded
// histories, the step found by dividing, the tables as if-chains, 64-bit sums
// reduced at the end, and the steps in the order of their definition. They
// are slow and obviously right, so the fast predictors are checked against
// them over long runs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

namespace vo::reference {

// Keeps the low 32 bits, so 2147483648 becomes -2147483648 instead of saturating. The models sum
// in 64 bits and reduce here, which gives the same result as wrapping after each addition.
inline int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
inline int16_t wrap16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// The result has the opposite sign to d, and the thresholds are exclusive: 5000 gives -3 and 5001
// gives -4.
inline int32_t t1(int64_t d) {
    const int64_t a = d < 0 ? -d : d;
    int32_t m = 0;
    if (a > 5000)
        m = 4;
    else if (a > 3000)
        m = 3;
    else if (a > 1024)
        m = 2;
    else if (a > 0)
        m = 1;
    return d < 0 ? m : -m;
}
// The shift rounds down, so the two sides differ: a small positive value gives -1 >> 1 = -1, but a
// small negative one gives 1 >> 1 = 0.
inline int32_t t2(int64_t d) { return t1(d) >> 1; }
// Takes the magnitude of the quotient, with inclusive thresholds. The result is at least 1, so a
// zero quotient still moves the weights.
inline int32_t stepM(int64_t q) {
    const int64_t a = q < 0 ? -q : q;
    if (a >= 64) return 16;
    if (a >= 16) return 10;
    if (a >= 8) return 8;
    if (a >= 4) return 4;
    if (a >= 2) return 2;
    return 1;
}
inline int32_t longS(int64_t d) {
    const int64_t a = d < 0 ? -d : d;
    int32_t m = 0;
    if (a > 16384)
        m = 24;
    else if (a > 4096)
        m = 20;
    else if (a > 1224)
        m = 16;
    else if (a > 700)
        m = 12;
    else if (a > 400)
        m = 8;
    else if (a > 0)
        m = 4;
    return d < 0 ? m : -m;
}
// Differs from stepM at the bottom as well as in size: a quotient of 1 already gives 2 here, and
// only 0 gives 1.
inline int32_t stepL(int64_t q) {
    const int64_t a = q < 0 ? -q : q;
    if (a >= 64) return 8;
    if (a >= 16) return 6;
    if (a >= 8) return 4;
    if (a >= 4) return 3;
    if (a >= 1) return 2;
    return 1;
}

// A history addressed by age, never trimmed, starting with 1024 zeros.
template <typename T>
struct History {
    // The zeros must outnumber the oldest age read. The longest filter here reads age 319, so 1024
    // leaves room before the first push.
    std::vector<T> v = std::vector<T>(1024, 0);
    void push(T x) { v.push_back(x); }
    // Age 0 is the newest value. The result is a reference, so callers can rewrite older entries,
    // but a push may reallocate the vector and invalidate it.
    T& at(size_t age) { return v.at(v.size() - 1 - age); }
};

// The newest `size` error magnitudes and their sum.
struct Ring {
    std::deque<int64_t> values;
    int64_t total = 0;
    // Fills the ring with zeros and then pushes 64 values of 1024, which makes the starting total
    // 65536. The size must be at least 1, since push reads the front.
    explicit Ring(size_t size) : values(size, 0) {
        for (int i = 0; i < 64; ++i) push(1024);
    }
    void push(int64_t m) {
        // The leaving value has to be subtracted before it is popped, or the total would drift
        // away from the contents.
        total += m - values.front();
        values.pop_front();
        values.push_back(m);
    }
    int32_t sum() const { return wrap32(total); }
};

// The six short predictors of the current format.
struct ShortModel {
    // n1 and n2 are the tap counts of the own and cross filters. Ages below r hold raw samples,
    // and ages from r on hold differences of neighbouring samples.
    int n1, n2, r, shift;
    Ring ring{2048};
    History<int32_t> a, b, c, d;
    int32_t w1[16] = {343, 129, -47, 69};
    int32_t w2[16] = {};
    int32_t p = 0;

    ShortModel(int own, int cross, int raw, int s) : n1(own), n2(cross), r(raw), shift(s) {}

    // Has a side effect: it pushes the error magnitude before it derives the divisor. A fresh ring
    // with an error of 1000 has the sum 66536, so the divisor is 8 + 32 = 40, the quotient 25 and
    // the step -10.
    int32_t step(int32_t e) {
        ring.push(e < 0 ? -int64_t{e} : e);
        const int32_t q = e / ((ring.sum() >> 13) + 32);
        // A positive error gives a negative step because the stored signs are negated too; their
        // product then raises the weight. A zero error gives +1.
        return e > 0 ? -stepM(q) : (e < 0 ? stepM(q) : 1);
    }
    int32_t predict(int16_t last, int16_t side) {
        const int32_t u = last;
        const int32_t e = std::clamp<int64_t>(int64_t{u} - p, -100000, 100000);
        const int32_t s = step(e);
        // Runs before the new signs are pushed, so the weights are corrected with the signs of the
        // inputs that produced p.
        for (int k = 0; k < n1; ++k) w1[k] = wrap32(int64_t{w1[k]} + int64_t{c.at(k)} * s);
        a.push(u);
        // The push moved the last raw sample to age r, where the newest difference now replaces
        // it. For r = 1 the right side still reads the previous raw sample before it is
        // overwritten.
        a.at(r) = a.at(0) - a.at(1);
        int64_t sum1 = 0;
        for (int k = 0; k < n1; ++k) sum1 += int64_t{a.at(k)} * w1[k];
        int64_t sum2 = 0;
        if (n2 > 0) {
            // With a cross filter the same error enters the ring a second time, so s2 comes from a
            // newer sum and can differ from s.
            const int32_t s2 = step(e);
            for (int k = 0; k < n2; ++k) w2[k] = wrap32(int64_t{w2[k]} + int64_t{d.at(k)} * s2);
            b.push(side);
            b.at(r) = b.at(0) - b.at(1);
            for (int k = 0; k < n2; ++k) sum2 += int64_t{b.at(k)} * w2[k];
        }
        p = wrap32(sum1 + sum2) >> shift;
        c.push(t2(a.at(0)));
        c.at(r) = t1(a.at(r));
        if (n2 > 0) {
            d.push(t2(b.at(0)));
            d.at(r) = t1(b.at(r));
        }
        return p;
    }
};

// The short predictor of the older format: signs H, steps G straight from
// the error, one raw sample in front of the differences, the same step for
// both filters.
inline int32_t signH(int64_t d) {
    if (d == 0) return 0;
    const int32_t m = (d < 0 ? -d : d) > 1024 ? 2 : 1;
    return d < 0 ? m : -m;
}
// The last two increments are added without regard to sign, so large errors are treated unevenly:
// 4097 gives -8 + 1 = -7, while -4097 gives 8 + 1 = 9.
inline int32_t stepG(int64_t d) {
    const int64_t a = d < 0 ? -d : d;
    int32_t g = d <= 0 ? 1 : -1;
    if (a > 128) g *= 2;
    if (a > 512) g *= 2;
    if (a > 1024) g *= 2;
    if (a > 4096) g += 1;
    if (a > 16384) g += 1;
    return g;
}

struct ShortModelV2 {
    int channels, n1, n2, shift;
    History<int32_t> a, b, c, d;
    int32_t w1[16] = {343, 129, -47, 69};
    int32_t w2[16] = {};
    int32_t p = 0;

    ShortModelV2(int ch, int shiftParameter, int own, int cross)
        : channels(ch), n1(own), n2(cross), shift(shiftParameter + 1) {}

    int32_t predict(int16_t last, int16_t side) {
        // Unlike ShortModel, the error wraps to 32 bits and is not clamped.
        const int32_t e = wrap32(int64_t{last} - p);
        const int32_t s = stepG(e);
        for (int k = 0; k < n1; ++k) w1[k] = wrap32(int64_t{w1[k]} + int64_t{c.at(k)} * s);
        a.push(last);
        a.at(1) = wrap32(int64_t{a.at(0)} - a.at(1));
        int64_t sum = 0;
        for (int k = 0; k < n1; ++k) sum += int64_t{a.at(k)} * w1[k];
        // Tests for exactly two channels; with one or six the cross filter neither adapts nor
        // contributes.
        if (channels == 2) {
            for (int k = 0; k < n2; ++k) w2[k] = wrap32(int64_t{w2[k]} + int64_t{d.at(k)} * s);
            b.push(side);
            b.at(1) = wrap32(int64_t{b.at(0)} - b.at(1));
            for (int k = 0; k < n2; ++k) sum += int64_t{b.at(k)} * w2[k];
        }
        p = wrap32(sum) >> shift;
        c.push(signH(a.at(0)));
        c.at(1) = signH(a.at(1));
        if (channels == 2) {
            d.push(signH(b.at(0)));
            d.at(1) = signH(b.at(1));
        }
        return p;
    }
};

// The 64- and 256-tap predictors. Weight i pairs with age taps-1-i.
struct LongModel {
    int taps;
    bool stereo;
    int crossShift, outShift;
    bool bias;
    int32_t divisor = 64;
    // This start value is not read: the first call skips the error and then overwrites p.
    int32_t p = 99999999;
    uint32_t n = 0;
    Ring ring{256};
    History<int16_t> x, y, sx, sy;
    std::vector<int16_t> wx, wy;

    LongModel(int t, bool st, int cs, int os, bool b)
        : taps(t), stereo(st), crossShift(cs), outShift(os), bias(b), wx(t, 0), wy(t, 0) {}

    static void update(std::vector<int16_t>& w, History<int16_t>& g, int32_t s) {
        const size_t t = w.size();
        // Subtracts because the stored signs are negated. Weights wrap at 16 bits rather than
        // saturate.
        for (size_t i = 0; i < t; ++i) w[i] = wrap16(int64_t{w[i]} - int64_t{g.at(t - 1 - i)} * s);
    }
    static int32_t dot(History<int16_t>& h, const std::vector<int16_t>& w) {
        const size_t t = w.size();
        int64_t sum = 0;
        for (size_t i = 0; i < t; ++i) sum += int64_t{h.at(t - 1 - i)} * w[i];
        return wrap32(sum) >> 5;
    }
    static void fade(History<int16_t>& s) {
        // Runs once after each push, so a sign passes each of these ages exactly once and is
        // halved once there.
        s.at(3) = static_cast<int16_t>(s.at(3) >> 1);
        s.at(8) = static_cast<int16_t>(s.at(8) >> 1);
        if (s.at(24) > 1 || s.at(24) < -1) s.at(24) = static_cast<int16_t>(s.at(24) >> 1);
    }
    int32_t predict(int16_t last, int16_t side) {
        if (n != 0) {
            const int32_t e = wrap32(int64_t{last} - p);
            ring.push(e < 0 ? -int64_t{e} : e);
            // The count is the number of earlier calls, and the ring already includes the current
            // error. Between multiples of 8 the old divisor stays in use.
            if (n % 8 == 0) divisor = (ring.sum() >> 11) + 32;
            const int32_t q = e / divisor;
            // A zero error gives the step +1, whereas a small negative one with quotient 0 gives
            // -1.
            const int32_t s = e < 0 ? -stepL(q) : stepL(q);
            update(wx, sx, s);
            if (stereo) update(wy, sy, s);
            sx.push(static_cast<int16_t>(longS(last)));
            x.push(last);
            if (stereo) {
                sy.push(static_cast<int16_t>(longS(side)));
                y.push(side);
            }
            fade(sx);
            if (stereo) fade(sy);
            if (bias) {
                const int32_t m = ring.sum() >> 8;
                // Overwrites the oldest tap after the push, so weight 0 acts on the mean error
                // magnitude instead of a sample. The next push moves this entry out of the window.
                x.at(taps - 1) = wrap16(m);
                sx.at(taps - 1) = m != 0 ? -1 : 0;
            }
        }
        const int32_t dx = dot(x, wx);
        const int32_t dy = stereo ? dot(y, wy) : 0;
        // Adds half of the output divisor before the shift, so the result is rounded to nearest;
        // the cross part is reduced first.
        p = wrap32(int64_t{dx} + (dy >> crossShift) + (1 << (outShift - 1))) >> outShift;
        ++n;
        return p;
    }
};

// Four histories of 4-sample block sums taking turns.
struct PhasedModel {
    int phase = 0;
    History<int16_t> h[4];
    void push(int16_t v) {
        History<int16_t>& cur = h[phase];
        // Opens a new block in one history. The block just finished is halved at age 1 and again
        // at age 2, so a sum of 100 becomes 50 and then 25.
        cur.push(0);
        cur.at(1) = static_cast<int16_t>(cur.at(1) >> 1);
        cur.at(2) = static_cast<int16_t>(cur.at(2) >> 1);
        phase = (phase + 1) % 4;
        // The value goes into the open block of all four histories. After the phase has advanced,
        // the current history is the one whose block began longest ago, so it covers the last four
        // values.
        for (auto& each : h) each.at(0) = wrap16(int64_t{each.at(0)} + v);
    }
    History<int16_t>& current() { return h[phase]; }
};

struct DecimatedModel {
    int32_t divisor = 64;
    int32_t p = 99999999;
    uint32_t n = 0;
    Ring ring{256};
    PhasedModel samples, signs;
    std::vector<int16_t> w = std::vector<int16_t>(320, 0);

    int32_t predict(int16_t last) {
        if (n != 0) {
            const int32_t e = wrap32(int64_t{last} - p);
            ring.push(e < 0 ? -int64_t{e} : e);
            if (n % 8 == 0) divisor = (ring.sum() >> 11) + 32;
            const int32_t q = e / divisor;
            const int32_t s = e < 0 ? -stepL(q) : stepL(q);
            // Signs and samples are pushed together and share a phase. Reading the signs before
            // the push therefore pairs them with the blocks behind the last prediction.
            LongModel::update(w, signs.current(), s);
            signs.push(static_cast<int16_t>(longS(last)));
            samples.push(last);
        }
        p = wrap32(int64_t{LongModel::dot(samples.current(), w)} + 512) >> 10;
        ++n;
        return p;
    }
};

}  // namespace vo::reference
