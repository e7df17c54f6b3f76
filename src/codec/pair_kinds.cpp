// Pair kinds of wide sample pairs.
#include "codec/pair_kinds.h"

#include "transforms/wide_cascade.h"

namespace vo::pair_kinds {

namespace {

// The low bits that are zero in every value (0 for values all zero).
int32_t wastedBits(uint32_t used) {
    // used is the OR of all values, so its lowest set bit bounds the zeros they share: 12 (binary
    // 1100) gives 2. Without the test for 0 the loop would find no bit to stop at.
    int32_t k = 0;
    if (used != 0) {
        while (((used >> k) & 1) == 0) ++k;
    }
    return k;
}

}  // namespace

int32_t oneChannelKind(const WideFrame& samples, int32_t bits) {
    const wide::Width width{bits};
    bool holds[4] = {true, true, true, true};
    for (size_t i = 0; i + 1 < samples.size(); i += 2) {
        const int32_t l = samples[i], r = samples[i + 1];
        // Each flag stays true until a pair breaks its kind. A silent frame satisfies all four and
        // gets kind 0, the lowest.
        holds[0] = holds[0] && r == l;
        holds[1] = holds[1] && r == width.reduce(-int64_t{l});
        holds[2] = holds[2] && r == 0;
        holds[3] = holds[3] && l == 0;
    }
    for (int32_t j = 0; j < 4; ++j) {
        if (holds[j]) return j;
    }
    return -1;
}

bool takeDifference(WideFrame& samples, int32_t bits) {
    const wide::Width width{bits};
    uint32_t usedR = 0, usedD = 0;
    for (size_t i = 0; i + 1 < samples.size(); i += 2) {
        usedR |= static_cast<uint32_t>(samples[i + 1]);
        usedD |= static_cast<uint32_t>(width.reduce(int64_t{samples[i + 1]} - samples[i]));
    }
    // Pairs (1, 5) and (3, 11) give usedR = 15 with no wasted bits and usedD = 4 | 8 = 12 with
    // two, so D is taken. Up to here samples is only read, so a false return leaves it unchanged.
    if (usedR == 0 || usedD == 0 || wastedBits(usedD) <= wastedBits(usedR)) return false;
    for (size_t i = 0; i + 1 < samples.size(); i += 2)
        samples[i + 1] = width.reduce(int64_t{samples[i + 1]} - samples[i]);
    return true;
}

WideFrame codedChannel(const WideFrame& samples, int32_t j) {
    WideFrame coded(samples.size() / 2);
    const size_t from = j == 3 ? 1 : 0;
    for (size_t i = 0; i < coded.size(); ++i) coded[i] = samples[2 * i + from];
    return coded;
}

// Undoes takeDifference or codedChannel: L = 1 and D = 4 give R = 5 again.
void restorePair(const FrameHead& head, WideFrame& samples, int32_t bits) {
    const wide::Width width{bits};
    for (size_t i = 0; i + 1 < samples.size(); i += 2) {
        const int32_t l = samples[i];
        if (head.pairDifference) {
            samples[i + 1] = width.reduce(int64_t{l} + samples[i + 1]);
            continue;
        }
        switch (head.oneChannel) {
            case 0:
                samples[i + 1] = l;
                break;
            case 1:
                samples[i + 1] = width.reduce(-int64_t{l});
                break;
            case 2:
                samples[i + 1] = 0;
                break;
            case 3:
                samples[i] = 0;
                // The coded channel was R, held in the even place; l was read before that place is
                // cleared.
                samples[i + 1] = l;
                break;
            default:
                // An unmarked frame holds (L, R) already, and the head is the same for every pair.
                return;
        }
    }
}

}  // namespace vo::pair_kinds
