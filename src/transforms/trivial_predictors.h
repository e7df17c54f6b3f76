// The two predictors without state of their own: the first prediction stage
// of each cascade wraps a pair of them, and the tests use them as simple,
// fully known sub-predictors of the other wrappers.
#pragma once

#include <cstdint>

#include "transforms/transform.h"

namespace vo {

// Predicts the newest sample unchanged.
class LastSamplePredictor final : public Predictor {
  public:
    int32_t predict(int16_t lastSample, int16_t /*side*/) override { return lastSample; }
};

// Predicts 31/32 of the newest sample, rounded toward minus infinity.
class DampedLastSamplePredictor final : public Predictor {
  public:
    int32_t predict(int16_t lastSample, int16_t /*side*/) override {
        return (int32_t{lastSample} * 31) >> 5;
    }
};

}  // namespace vo
