// Small sub-predictors for the transform tests: one that records its calls and
// returns scripted values, and one that adapts, so state carried across calls
// shows up in the results.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "common/wrap.h"
#include "transforms/transform.h"

namespace vo::test {

// Records every predict(last, side) and answers with script(call index),
// call index counting from 0.
class ProbePredictor final : public Predictor {
  public:
    explicit ProbePredictor(std::function<int32_t(size_t)> script = [](size_t) { return 0; })
        : script_(std::move(script)) {}

    int32_t predict(int16_t lastSample, int16_t side) override {
        calls.emplace_back(lastSample, side);
        return script_(calls.size() - 1);
    }

    std::vector<std::pair<int16_t, int16_t>> calls;

  private:
    std::function<int32_t(size_t)> script_;
};

// An adaptive rule with a wide output range: its predictions depend on every
// earlier call, and many of them lie outside the 16-bit range.
class WanderingPredictor final : public Predictor {
  public:
    int32_t predict(int16_t lastSample, int16_t side) override {
        state_ = addWrap(mulWrap(state_, 1103515245), addWrap(lastSample, 3 * int32_t{side}));
        return (state_ >> 14) + lastSample;
    }

  private:
    int32_t state_ = 12345;
};

}  // namespace vo::test
