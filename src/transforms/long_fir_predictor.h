// The long adaptive FIR predictor of the older (version 2) cascade: an n-tap
// filter over the channel's own past and, for two sides, a second n-tap filter
// over the other channel's past. After every sample each weight steps against
// the sign entry of the sample it multiplied, by a step that grows with the
// last error measured against the mean of recent errors. With a decimation
// k > 1 every tap sees the sum of k consecutive samples.
#pragma once

#include <cstdint>
#include <vector>

#include "transforms/kernels.h"
#include "transforms/long_fir_history.h"
#include "transforms/transform.h"

namespace vo {

class LongFirPredictor : public Predictor {
  public:
    // sides: 2 adds the filter over the side channel, any other value keeps the
    // own filter only. length: taps per filter, a positive multiple of 16.
    // shift: the result is rounded and shifted right by shift - 3. decimation:
    // samples summed per history entry (1 or more). sideShift: right shift of
    // the side filter's output before it is added.
    // Throws Error for a length that is not a positive multiple of 16, and for
    // a decimation or shifts outside the range where they are defined.
    LongFirPredictor(int32_t sides, int32_t length, int32_t shift, int32_t decimation,
                     int32_t sideShift);

    int32_t predict(int16_t last, int16_t side) override;

    // The kernel form taken from the process's current form at construction.
    KernelForm kernelForm() const { return kernels_->form; }

    // Test access to the tap weights (index 0 pairs with the oldest entry).
    const std::vector<int16_t>& ownWeights() const { return ownWeights_; }
    const std::vector<int16_t>& sideWeights() const { return sideWeights_; }

  private:
    int16_t signEntry(int16_t sample) const;
    void fade(LongFirHistory& signs) const;

    int32_t sides_;
    int32_t length_;
    int32_t resultShift_;  // shift - 3
    int32_t decimation_;
    int32_t sideShift_;
    int32_t signShift_;       // 2 when decimated: k sign entries are summed
    int32_t prediction_ = 0;  // the value returned by the previous call
    uint32_t calls_ = 0;      // signed 32-bit in the format; wraps after 2^32 calls
    const VectorKernels* kernels_;
    LongFirErrorRing errors_;
    LongFirHistory ownSamples_;
    LongFirHistory sideSamples_;
    LongFirHistory ownSigns_;
    LongFirHistory sideSigns_;
    std::vector<int16_t> ownWeights_;
    std::vector<int16_t> sideWeights_;
};

}  // namespace vo
