// Pair kinds: how a pair of channels of more than 16 bits may be coded in
// format version 4 besides the ordinary way (the frame head marks them, see
// codec/frame_head.h).
//
// A difference frame codes (L, D) with D = (R - L) reduced to W bits in
// place of (L, R); the encoder takes it when R has a sample other than 0, so
// has D, and D has more wasted low bits than R (a shared noise floor, for
// one). A one-channel frame codes one channel through the one-channel stage
// list when the other follows from it: kind 0 R = L, 1 R = -L (reduced to W
// bits), 2 R = 0, 3 L = 0 (the coded channel is then R). Within a segment the
// frames are one-channel frames up to the first frame without a kind; from
// that frame on, through the stereo list, none is.
#pragma once

#include <cstdint>

#include "common/format_rules.h"
#include "common/frame.h"

namespace vo::pair_kinds {

// The first kind J that holds for every pair of samples (c' values), or -1.
int32_t oneChannelKind(const WideFrame& samples, int32_t bits);

// Puts D in place of R in samples when the frame is to be a difference
// frame, and says whether it did.
bool takeDifference(WideFrame& samples, int32_t bits);

// The coded channel's values of a one-channel frame of kind j.
WideFrame codedChannel(const WideFrame& samples, int32_t j);

// Decoding, after the wasted bits are back: (L, R) from a difference or
// one-channel frame (whose coded values are in the even places).
void restorePair(const FrameHead& head, WideFrame& samples, int32_t bits);

}  // namespace vo::pair_kinds
