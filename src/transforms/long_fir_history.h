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
          newest_(window),
          values_(static_cast<size_t>(stride_) * static_cast<size_t>(phases), 0),
          phaseNewest_(static_cast<size_t>(phases)) {
        for (int32_t p = 0; p < phases; ++p)
            phaseNewest_[static_cast<size_t>(p)] = p * stride_ + window;
    }

    // With one phase: v becomes the newest entry. With k phases: the history of
    // the current phase opens a new entry at 0, the phase moves on, and v is
    // added (16-bit wrap-around) to the newest entry of every phase's history.
    // Afterwards the current phase's newest entry holds the sum of the newest
    // k values.
    void push(int16_t v) { setNewest(pushAllButNewest(v)); }

    // push(v) without the store to the current phase's newest entry: returns
    // the value that entry must receive, which the caller stores with
    // setNewest after reading the window (entry window - 1 is not yet valid).
    // A filter can so read the window with vector loads that do not overlap a
    // store still in flight, which would stall them.
    int16_t pushAllButNewest(int16_t v) {
        if (phases_ == 1) {
            newest_ = advance(0, newest_);
            return v;
        }
        return pushPhased(v);
    }

    void setNewest(int16_t value) { values_[static_cast<size_t>(newest_)] = value; }

    // The newest `window` entries of the current phase's history, oldest first.
    // Valid until the next push.
    const int16_t* window() const { return values_.data() + (newest_ - window_ + 1); }

    // Entry of the current phase's history at the given age (0 = newest).
    // REQUIRES: 0 <= age < window.
    int16_t& at(int32_t age) { return values_[static_cast<size_t>(newest_ - age)]; }

    int32_t phase() const { return phase_; }

  private:
    int16_t pushPhased(int16_t v) {
        newest_ = advance(phase_, newest_);
        values_[static_cast<size_t>(newest_)] = 0;
        phaseNewest_[static_cast<size_t>(phase_)] = newest_;
        phase_ = phase_ + 1 == phases_ ? 0 : phase_ + 1;
        newest_ = phaseNewest_[static_cast<size_t>(phase_)];
        for (const int32_t index : phaseNewest_) {
            if (index == newest_) continue;
            int16_t& entry = values_[static_cast<size_t>(index)];
            entry = addWrap16(entry, v);
        }
        return addWrap16(values_[static_cast<size_t>(newest_)], v);
    }

    // Index of the entry after `index` in phase p's history. When the spare
    // room is used up the newest `window` entries are first copied to the
    // front, so the window stays contiguous.
    int32_t advance(int32_t p, int32_t index) {
        const int32_t begin = p * stride_;
        if (++index == begin + stride_) {
            int16_t* base = values_.data() + begin;
            std::memmove(base, base + (stride_ - window_),
                         static_cast<size_t>(window_) * sizeof(int16_t));
            index = begin + window_;
        }
        return index;
    }

    int32_t window_;
    int32_t phases_;
    int32_t stride_;  // storage per phase: the window plus the spare room
    int32_t phase_ = 0;
    int32_t newest_;  // index of the current phase's newest entry
    std::vector<int16_t> values_;
    std::vector<int32_t> phaseNewest_;  // per phase: index of its newest entry (kept for k > 1)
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
