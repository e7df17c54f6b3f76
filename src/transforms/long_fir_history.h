// The sample and sign histories of the long FIR predictor, and its error ring.
//
// LongFirHistory keeps the newest `window` values of a stream contiguous in
// memory, oldest first, so that the filter kernels read one block. With one
// phase it is a plain sliding history; with k phases it holds k interleaved
// histories whose entries are sums of k consecutive values (a decimated view
// that reaches k times further back with the same number of taps).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/wrap.h"

namespace vo {

class LongFirHistory {
public:
    // REQUIRES: window > 8 (the predictor fades entries up to age 8), phases >= 1.
    LongFirHistory(int32_t window, int32_t phases)
        : window_(window),
          phases_(phases),
          stride_(window + std::max<int32_t>(128, window)),
          values_(static_cast<size_t>(stride_) * static_cast<size_t>(phases), 0),
          positions_(static_cast<size_t>(phases), window) {}

    // With one phase: v becomes the newest entry. With k phases: the history of
    // the current phase opens a new entry at 0, the phase moves on, and v is
    // added (16-bit wrap-around) to the newest entry of every phase's history.
    // Afterwards the current phase's newest entry holds the sum of the newest
    // k values.
    void push(int16_t v) {
        if (phases_ == 1) {
            values_[static_cast<size_t>(advance(0))] = v;
            return;
        }
        values_[static_cast<size_t>(advance(phase_))] = 0;
        phase_ = phase_ + 1 == phases_ ? 0 : phase_ + 1;
        for (int32_t p = 0; p < phases_; ++p) {
            int16_t& entry = values_[static_cast<size_t>(p * stride_ + positions_[p])];
            entry = addWrap16(entry, v);
        }
    }

    // The newest `window` entries of the current phase's history, oldest first.
    // Valid until the next push.
    const int16_t* window() const { return &values_[static_cast<size_t>(newestIndex() - window_ + 1)]; }

    // Entry of the current phase's history at the given age (0 = newest).
    // REQUIRES: 0 <= age < window.
    int16_t& at(int32_t age) { return values_[static_cast<size_t>(newestIndex() - age)]; }

    int32_t phase() const { return phase_; }

private:
    int32_t newestIndex() const { return phase_ * stride_ + positions_[phase_]; }

    // Moves phase p's write position on by one and returns the new entry's
    // index. When the spare room is used up the newest `window` entries are
    // first copied to the front, so the window stays contiguous.
    int32_t advance(int32_t p) {
        int16_t* base = &values_[static_cast<size_t>(p * stride_)];
        int32_t& position = positions_[p];
        if (++position == stride_) {
            std::memmove(base, base + (stride_ - window_), static_cast<size_t>(window_) * sizeof(int16_t));
            position = window_;
        }
        return p * stride_ + position;
    }

    int32_t window_;
    int32_t phases_;
    int32_t stride_;  // storage per phase: the window plus the spare room
    int32_t phase_ = 0;
    std::vector<int16_t> values_;
    std::vector<int32_t> positions_;  // per phase: index of the newest entry
};

// Running sum of the newest 512 error magnitudes pushed. Seeded with 64 values
// of 1024, so the sum starts at 65536.
class LongFirErrorRing {
public:
    static constexpr int32_t span = 512;

    LongFirErrorRing() {
        for (int i = 0; i < 64; ++i) push(1024);
    }

    void push(int32_t magnitude) {
        int32_t& oldest = values_[static_cast<size_t>(index_)];
        sum_ = addWrap(sum_, subWrap(magnitude, oldest));
        oldest = magnitude;
        index_ = (index_ + 1) & (span - 1);
    }

    int32_t sum() const { return sum_; }

private:
    std::array<int32_t, span> values_{};
    int32_t index_ = 0;
    int32_t sum_ = 0;
};

}  // namespace vo
