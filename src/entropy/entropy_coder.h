// The residual-coder interface: a frame of 16-bit residuals in, arithmetic-coded
// symbols out through a BitstreamFast, and back. One coder serves one coded
// segment; its adaptive state carries from frame to frame within it.
#pragma once

#include <cstdint>
#include <vector>

#include "common/frame.h"

namespace vo {

template <typename Sample>
class EntropyCoderOf {
  public:
    using Values = std::vector<Sample>;
    virtual ~EntropyCoderOf() = default;
    // Ends the coded segment (the bit stream's finishEncoding).
    virtual void finishEncoding() = 0;
    // Codes one frame; samples.size() is the frame's value count.
    virtual void encodeBlock(const Values& samples) = 0;
    // Decodes one frame of count values into out (resized to count).
    virtual void decodeBlock(Values& out, int32_t count) = 0;
    // Starts reading a coded segment (the bit stream's startDecoding).
    virtual void startDecoding() = 0;
};

// 16-bit residuals (Frame); the coder of wide samples takes a WideFrame.
using EntropyCoder = EntropyCoderOf<int16_t>;
using WideEntropyCoder = EntropyCoderOf<int32_t>;

}  // namespace vo
