// The head of a frame in a version with frame rules: the side flags and the
// wasted-bit counts that the frame's stages need before its samples, coded
// as plain bits ahead of the frame's residuals. A version without such rules
// codes no head, and its frames see a head of all defaults.
#pragma once

#include <cstdint>

#include "common/format_rules.h"
#include "common/frame.h"

namespace vo {

class BitstreamFast;

// The rules put a head in front of every frame of a stream of channels.
bool hasFrameHead(const FormatRules& rules, int32_t channels);

// Starts a frame's head before the stages run: all defaults, and under
// wastedBits the count of low bits that are zero in every sample of a
// channel (0 for a channel of zeros), those bits shifted out of the samples.
void startFrameHead(const FormatRules& rules, int32_t channels, Frame& samples, FrameHead& head);

// After the stages are inverted: the wasted bits shifted back in.
void finishFrameHead(const FormatRules& rules, int32_t channels, Frame& samples,
                     const FrameHead& head);

// The same for samples of bits (17 to 24) bits; the shift back is taken
// modulo 2^bits.
void startFrameHead(const FormatRules& rules, int32_t channels, WideFrame& samples,
                    FrameHead& head);
void finishFrameHead(const FormatRules& rules, int32_t channels, WideFrame& samples,
                     const FrameHead& head, int32_t bits);

// The head's bits, in this order: under differenceWithoutSide (two channels)
// one flag; under silentWithoutSide (two channels) a flag for each channel;
// under wastedBits a 4-bit count per channel (one count for all channels of
// a stream of more than two; 5 bits for samples of more than 16 bits). Each
// bit is coded with probability one half.
void writeFrameHead(BitstreamFast& bits, const FormatRules& rules, int32_t channels,
                    const FrameHead& head, int32_t sampleBits = 16);
// Throws Error (corrupt) for a head no encoder writes (a wasted-bit count
// of sampleBits or more among them).
FrameHead readFrameHead(BitstreamFast& bits, const FormatRules& rules, int32_t channels,
                        int32_t sampleBits = 16);

}  // namespace vo
