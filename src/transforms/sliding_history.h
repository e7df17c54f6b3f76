// Histories and the error ring shared by the sign-sign predictors.
//
// A history keeps the newest values of a stream addressed by age (age 0 =
// newest) in one contiguous block, so that every tap is a fixed offset from
// the write position. When the spare room is used up the newest entries are
// copied to the other end; nothing is shifted per sample. Entries never
// written read as 0.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/wrap.h"

namespace vo {

// The running sum of the newest N error magnitudes (values never pushed count
// as 0). Starts with 64 values of 1024 pushed, so the sum starts at 65536.
template <int32_t N>
class ErrorMagnitudeRing {
    static_assert(N >= 64 && (N & (N - 1)) == 0, "the ring size must be a power of two >= 64");

  public:
    ErrorMagnitudeRing() {
        for (int i = 0; i < 64; ++i) push(1024);
    }
    void push(uint32_t magnitude) {
        sum_ += magnitude - values_[pos_];
        values_[pos_] = magnitude;
        pos_ = (pos_ + 1) & (N - 1);
    }
    int32_t sum() const { return static_cast<int32_t>(sum_); }

  private:
    uint32_t values_[N] = {};
    uint32_t sum_ = 0;  // wraps like the signed 32-bit sum it stands for
    int32_t pos_ = 0;
};

// The newest `window` values of a 16-bit stream. It grows towards higher
// addresses, so oldest() gives ages window-1 down to 0 in ascending memory
// order: the order in which a filter's weight 0 pairs with the oldest entry.
class SlidingHistory16 {
  public:
    // REQUIRES: window > 0, spare > 0.
    SlidingHistory16(int32_t window, int32_t spare)
        : window_(window),
          end_(window + spare),
          pos_(window - 1),
          data_(static_cast<size_t>(window + spare) + paddingEntries, 0) {
        assert(window > 0 && spare > 0);
    }

    void push(int16_t v) {
        advance();
        data_[static_cast<size_t>(pos_)] = v;
    }
    // The first half of a push: every entry becomes one age older and age 0
    // holds an unspecified value until it is set.
    void advance() {
        if (pos_ == end_ - 1) {
            std::memmove(data_.data(), data_.data() + pos_ - window_ + 2,
                         static_cast<size_t>(window_ - 1) * sizeof(int16_t));
            pos_ = window_ - 1;
        } else {
            ++pos_;
        }
    }
    // REQUIRES: 0 <= age < window.
    int16_t at(int32_t age) const { return data_[static_cast<size_t>(pos_ - age)]; }
    int16_t& at(int32_t age) { return data_[static_cast<size_t>(pos_ - age)]; }
    // Ages window-1 down to 0, oldest first.
    const int16_t* oldest() const { return data_.data() + pos_ - window_ + 1; }
    int32_t window() const { return window_; }

  private:
    // Room after the last entry, so that a vector load that starts inside the
    // block never leaves the allocation.
    static constexpr size_t paddingEntries = 16;
    int32_t window_;
    int32_t end_;
    int32_t pos_;
    std::vector<int16_t> data_;
};

// Block sums of `phases` consecutive values of a 16-bit stream, kept in
// `phases` histories that take turns: a push advances the history of the
// current phase (its new newest entry starts at 0), optionally halves that
// history's entries at ages 1 and 2, moves the phase on, and then adds the
// value (16-bit wrap) to the newest entry of every history. After a push the
// current phase's newest entry holds the sum of the newest `phases` values.
//
// The histories share one block of storage, each with a spare room of its
// window, and the newest entries are copied to the front of a history's
// region when its spare room is used up.
class PhasedHistory {
  public:
    // REQUIRES: phases > 0, window > 2 when halving.
    PhasedHistory(int32_t phases, int32_t window, bool halving)
        : phases_(phases),
          window_(window),
          halving_(halving),
          pos_(static_cast<size_t>(phases), window - 1),
          data_(static_cast<size_t>(phases) * region(window), 0) {
        assert(phases > 0 && (!halving || window > 2));
    }

    void push(int16_t v) {
        advance();
        addToNewest(v);
    }
    // The two halves of a push. Between them, the current history's newest
    // entry still lacks v.
    void advance() {
        int16_t* h = base(phase_);
        int32_t& pos = pos_[static_cast<size_t>(phase_)];
        if (pos == 2 * window_ - 1) {
            std::memmove(h, h + window_ + 1, static_cast<size_t>(window_ - 1) * sizeof(int16_t));
            pos = window_ - 1;
        } else {
            ++pos;
        }
        h[pos] = 0;
        if (halving_) {
            h[pos - 1] = static_cast<int16_t>(h[pos - 1] >> 1);
            h[pos - 2] = static_cast<int16_t>(h[pos - 2] >> 1);
        }
        if (++phase_ == phases_) phase_ = 0;
    }
    void addToNewest(int16_t v) {
        for (int32_t q = 0; q < phases_; ++q) {
            int16_t& newest = base(q)[pos_[static_cast<size_t>(q)]];
            newest = addWrap16(newest, v);
        }
    }

    // The current phase's history, oldest first (window entries).
    const int16_t* oldest() const { return history(phase_) - window_ + 1; }
    // Entry of the current phase's history by age. REQUIRES: 0 <= age < window.
    int16_t at(int32_t age) const { return history(phase_)[-age]; }
    // Entry of one phase's history by age.
    int16_t at(int32_t phase, int32_t age) const { return history(phase)[-age]; }
    int32_t phase() const { return phase_; }
    int32_t window() const { return window_; }

  private:
    // Window, spare room of the same size, and room for a vector load.
    static size_t region(int32_t window) { return 2 * static_cast<size_t>(window) + 16; }
    int16_t* base(int32_t q) { return data_.data() + static_cast<size_t>(q) * region(window_); }
    const int16_t* history(int32_t q) const {
        return data_.data() + static_cast<size_t>(q) * region(window_) +
               pos_[static_cast<size_t>(q)];
    }

    int32_t phases_;
    int32_t window_;
    bool halving_;
    int32_t phase_ = 0;
    std::vector<int32_t> pos_;  // per history: index of its newest entry
    std::vector<int16_t> data_;
};

}  // namespace vo
