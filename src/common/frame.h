// The frame array and the framing constants shared by every subsystem.
#pragma once

#include <cstdint>
#include <vector>

namespace vo {

// Interleaved signed 16-bit samples (first channel at even positions). The
// same array carries samples, residuals and decoded residuals.
using Frame = std::vector<int16_t>;
// The same for samples of 17 to 24 bits.
using WideFrame = std::vector<int32_t>;

constexpr int32_t samplesPerFrame = 73728;  // all channels counted
constexpr int32_t framesPerSegment = 16;    // frames between coder restarts when seekable

}  // namespace vo
