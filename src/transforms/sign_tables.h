// The sign and step tables of the sign-sign predictors. Each table is a
// function of one integer; the values are part of the file format. They are
// computed from their thresholds rather than looked up, which gives the same
// values without the cache traffic of large byte tables.
//
// The sign functions use the opposite sign convention: a negative argument
// gives a positive value.
#pragma once

#include <cstdint>

namespace vo {

// The tables see signs of audio samples, which a branch predicts no better
// than a coin, so everything here is written without branches.

// Magnitude of a 32-bit value without overflow (|INT32_MIN| = 2^31).
inline uint32_t magnitude(int32_t v) {
    const uint32_t negative = static_cast<uint32_t>(v >> 31);
    return (static_cast<uint32_t>(v) ^ negative) - negative;
}

// m with the sign opposite to d's: m for negative d, -m otherwise.
// REQUIRES: m = 0 when d = 0.
inline int32_t opposeSign(int32_t d, int32_t m) {
    const int32_t negative = d >> 31;
    return (-m ^ negative) - negative;
}

// Difference sign table T1 of the short predictors: 0, 1, 2, 3, 4 in size for
// |d| = 0, 1..1024, 1025..3000, 3001..5000, above 5000.
inline int32_t differenceSign(int32_t d) {
    const uint32_t a = magnitude(d);
    const int32_t m = (a > 0) + (a > 1024) + (a > 3000) + (a > 5000);
    return opposeSign(d, m);
}

// Sample sign table T2(d) = T1(d) >> 1: small positive values give -1, small
// negative values give 0.
inline int32_t sampleSign(int32_t d) { return differenceSign(d) >> 1; }

// The mirrored sample sign table (rule mirroredSignTable): T1 halved from the
// positive side as well, (t + 1) >> 1 for t > 0 and t >> 1 otherwise, so the
// magnitudes are 1, 1, 2, 2 with the sign opposite to d's on both sides.
inline int32_t mirroredSampleSign(int32_t d) {
    const int32_t t = differenceSign(d);
    return (t + (t > 0)) >> 1;
}

// Step table M(q) of the short predictors.
inline int32_t shortStep(int32_t q) {
    const uint32_t a = magnitude(q);
    return a >= 64 ? 16 : a >= 16 ? 10 : a >= 8 ? 8 : a >= 4 ? 4 : a >= 2 ? 2 : 1;
}

// M(e / divisor) without the division: |e / divisor| >= t exactly when
// |e| >= t * divisor. REQUIRES: 0 < divisor <= 2^24.
inline int32_t shortStepOf(int32_t e, int32_t divisor) {
    static constexpr int32_t steps[6] = {1, 2, 4, 8, 10, 16};
    const int64_t a = magnitude(e);
    const int64_t d = divisor;
    return steps[(a >= 2 * d) + (a >= 4 * d) + (a >= 8 * d) + (a >= 16 * d) + (a >= 64 * d)];
}

// Long sign table S(d) for a 16-bit sample: 0, 4, 8, 12, 16, 20, 24 in size
// for |d| = 0, 1..400, 401..700, 701..1224, 1225..4096, 4097..16384, above.
inline int32_t longSign(int32_t d) {
    const uint32_t a = magnitude(d);
    const int32_t m = (a > 0) + (a > 400) + (a > 700) + (a > 1224) + (a > 4096) + (a > 16384);
    return opposeSign(d, 4 * m);
}

// Long step table L(q).
inline int32_t longStep(int32_t q) {
    const uint32_t a = magnitude(q);
    return a >= 64 ? 8 : a >= 16 ? 6 : a >= 8 ? 4 : a >= 4 ? 3 : a >= 1 ? 2 : 1;
}

// L(e / divisor) without the division. REQUIRES: 0 < divisor <= 2^24.
inline int32_t longStepOf(int32_t e, int32_t divisor) {
    static constexpr int32_t steps[6] = {1, 2, 3, 4, 6, 8};
    const int64_t a = magnitude(e);
    const int64_t d = divisor;
    return steps[(a >= d) + (a >= 4 * d) + (a >= 8 * d) + (a >= 16 * d) + (a >= 64 * d)];
}

// Sign table H of the older short predictor: -1 or +1 against the sign of d,
// doubled above 1024 in size, and 0 for 0.
inline int32_t signV2(int32_t d) {
    const uint32_t a = magnitude(d);
    return opposeSign(d, (a > 0) + (a > 1024));
}

// Step table G of the older short predictor: +1 for d <= 0 and -1 above,
// doubled above 128, 512 and 1024 in size, then +1 above 4096 and +1 more
// above 16384 whatever the sign (G(20000) = -6, G(-20000) = 10). The values
// at the ends of the stored range hold for every larger error.
inline int32_t stepV2(int32_t d) {
    const uint32_t a = magnitude(d);
    const int32_t base = d <= 0 ? 1 : -1;
    const int32_t doublings = (a > 128) + (a > 512) + (a > 1024);
    return base * (1 << doublings) + (a > 4096) + (a > 16384);
}

}  // namespace vo
