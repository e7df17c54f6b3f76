// Stereo XY conversion in both directions, with the integer and the
// floating-point switch.
#include "transforms/xy_convertor.h"

#include <cstdlib>

#include "diagnostics/diagnostics.h"

namespace vo {

namespace {

const char* const unevenMessage = "XYConvertor::transformFast - uneven number of samples!";

// Pair count to process; reports an odd element count (the unpaired last
// element is then left alone).
size_t pairCount(Diagnostics* diagnostics, const Frame& samples) {
    assertCheck(diagnostics, samples.size() % 2 == 0, unevenMessage);
    return samples.size() / 2;
}

// Format-critical: H is the stored 16-bit X halved with truncation toward
// zero, so the inverse can recompute it exactly even when R - L overflowed.
inline void toXY(int16_t& first, int16_t& second) {
    const int16_t left = first;
    const int16_t right = second;
    const int16_t x = subWrap16(right, left);
    const int16_t y = toInt16(int32_t{left} + x / 2);
    first = x;
    second = y;
}

inline int16_t negWrap16(int16_t a) { return toInt16(-int32_t{a}); }

inline void fromXY(int16_t& first, int16_t& second) {
    const int16_t x = first;
    const int16_t y = second;
    const int16_t left = toInt16(int32_t{y} - x / 2);
    first = left;
    second = addWrap16(left, x);
}

// Format-critical: (state * 255) >> 8 rounds toward minus infinity. The state
// stays within -256 .. 1, so the product cannot overflow.
inline int32_t nextState(int32_t state, bool equalPair) {
    return ((state * 255) >> 8) + (equalPair ? 1 : -1);
}

// Format-critical: the product is rounded to double before the addition
// (the build forbids contraction into a fused multiply-add).
inline double nextState(double state, double decay, bool equalPair) {
    const double decayed = state * decay;
    return equalPair ? decayed + 1.0 : decayed - 1.0;
}

// The state stays within -10000 .. 10000, so the conversion is defined.
inline bool convertsAt(double state) { return static_cast<int32_t>(state) >= 0; }

}  // namespace

void XYConvertor::transformFast(Frame& samples) {
    if (channels_ == 1) return;
    const size_t pairs = pairCount(diagnostics_, samples);
    int16_t* s = samples.data();
    int32_t state = state_;
    for (size_t p = 0; p < pairs; ++p, s += 2) {
        const bool equalPair = s[0] == s[1];
        if (state >= 0) toXY(s[0], s[1]);
        state = nextState(state, equalPair);
    }
    state_ = state;
}

void XYConvertor::inverseTransformFast(Frame& residuals) {
    if (channels_ == 1) return;
    const size_t pairs = pairCount(diagnostics_, residuals);
    int16_t* s = residuals.data();
    int32_t state = state_;
    for (size_t p = 0; p < pairs; ++p, s += 2) {
        if (state >= 0) fromXY(s[0], s[1]);
        state = nextState(state, s[0] == s[1]);
    }
    state_ = state;
}

// Format-critical (roundedSwitch): the decay rounds to nearest, +128 before
// the arithmetic shift, so a run of similar pairs lifts the state up to 256
// and a single dissimilar pair no longer turns the conversion off. The state
// stays within -256 .. 256.
inline int32_t nextRoundedState(int32_t state, bool similarPair) {
    return ((state * 255 + 128) >> 8) + (similarPair ? 1 : -1);
}

int RuleXYConvertor::mode() const {
    if (state_ >= 0) return 1;
    return rules_.antiPhase && antiState_ >= 0 ? 2 : 0;
}

// The switches follow the pair as it is outside the conversion (the input
// forward, the restored pair in the inverse).
void RuleXYConvertor::update(int16_t left, int16_t right) {
    const int32_t l = left;
    const int32_t r = right;
    if (rules_.roundedSwitch) {
        state_ = nextRoundedState(state_, std::abs(r - l) <= 2);
    } else {
        state_ = nextState(state_, l == r);
    }
    if (rules_.antiPhase) antiState_ = nextRoundedState(antiState_, std::abs(r + l) <= 2);
}

void RuleXYConvertor::beginFrame(FrameHead& head, bool encoding) {
    if (!encoding || channels_ != 2) return;
    // The conversion in force at the frame's start has seen mostly similar
    // pairs: the difference channel then carries little of the other one.
    if (rules_.differenceWithoutSide) {
        const int m = mode();
        head.differenceNoSide = m == 1 ? state_ > 0 : m == 2 && antiState_ > 0;
    }
    if (rules_.silentWithoutSide) {
        for (int c = 0; c < 2; ++c) head.silentNoSide[c] = zeroBefore_[c] && !zeroBefore_[1 - c];
    }
}

void RuleXYConvertor::transformFast(Frame& samples) {
    if (channels_ == 1) return;
    const size_t pairs = pairCount(diagnostics_, samples);
    int16_t* s = samples.data();
    bool zero[2] = {true, true};
    for (size_t p = 0; p < pairs; ++p, s += 2) {
        const int16_t left = s[0];
        const int16_t right = s[1];
        const int m = mode();
        if (m == 2) s[1] = negWrap16(s[1]);
        if (m != 0) toXY(s[0], s[1]);
        update(left, right);
        zero[0] = zero[0] && s[0] == 0;
        zero[1] = zero[1] && s[1] == 0;
    }
    zeroBefore_[0] = zero[0];
    zeroBefore_[1] = zero[1];
}

void RuleXYConvertor::inverseTransformFast(Frame& residuals) {
    if (channels_ == 1) return;
    const size_t pairs = pairCount(diagnostics_, residuals);
    int16_t* s = residuals.data();
    for (size_t p = 0; p < pairs; ++p, s += 2) {
        const int m = mode();
        if (m != 0) fromXY(s[0], s[1]);
        if (m == 2) s[1] = negWrap16(s[1]);
        update(s[0], s[1]);
    }
}

void XYConvertorV2::transformFast(Frame& samples) {
    if (channels_ == 1) return;
    const size_t pairs = pairCount(diagnostics_, samples);
    int16_t* s = samples.data();
    for (size_t p = 0; p < pairs; ++p, s += 2) {
        const bool equalPair = s[0] == s[1];
        if (convertsAt(state_)) toXY(s[0], s[1]);
        state_ = nextState(state_, decay_, equalPair);
    }
}

void XYConvertorV2::inverseTransformFast(Frame& residuals) {
    if (channels_ == 1) return;
    const size_t pairs = pairCount(diagnostics_, residuals);
    int16_t* s = residuals.data();
    for (size_t p = 0; p < pairs; ++p, s += 2) {
        if (convertsAt(state_)) fromXY(s[0], s[1]);
        state_ = nextState(state_, decay_, s[0] == s[1]);
    }
}

}  // namespace vo
