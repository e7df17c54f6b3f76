// The frame rules that a format version may add on top of version 3's stages
// and frame layout. Each one is switched on its own by the version's row in
// the version table (codec/format_version.cpp); versions 2 and 3 use none.
#pragma once

#include <cstdint>

namespace vo {

struct FormatRules {
    // The stereo switch's decay rounds to nearest instead of flooring, so a
    // run of equal pairs can lift it past 1.
    bool roundedSwitch = false;
    // A frame flag: the difference channel's sub-predictors get no side
    // input from the other channel for that frame.
    bool differenceWithoutSide = false;
    // The short predictors' sign table is mirrored from the positive side.
    bool mirroredSignTable = false;
    // Per frame and channel, the low bits that are zero in every sample are
    // shifted out before coding and their count stored.
    bool wastedBits = false;
    // A frame flag per channel: a channel that was all zero in the previous
    // frame (while the other was not) gets no side input.
    bool silentWithoutSide = false;
    // A second switch converts anti-phase pairs (R = -L) as (L, -R).
    bool antiPhase = false;
    // A frame flag in the residual coder: a frame that codes both of two
    // channels counts and codes each channel's quotients with a histogram of
    // its own.
    bool splitHistograms = false;
};

// What a frame of a version with these rules says about itself ahead of its
// coded values, so that every stage of the frame can start as soon as the
// frame is decoded, without waiting for the previous frame's later stages.
struct FrameHead {
    // differenceWithoutSide: the first channel's sub-predictors get side 0.
    bool differenceNoSide = false;
    // silentWithoutSide: channel c's sub-predictors get side 0.
    bool silentNoSide[2] = {false, false};
    // wastedBits: the low bits shifted out of every sample of channel c (of
    // one and two channels; with more channels [0] holds for all of them).
    uint8_t wasted[2] = {0, 0};
    // Pair kinds (a pair of channels of more than 16 bits, see
    // codec/pair_kinds.h): the second channel holds R - L in place of R (a
    // difference frame), or one channel is coded and the kind J (0 to 3)
    // gives the other (a one-channel frame; -1 for none).
    bool pairDifference = false;
    int8_t oneChannel = -1;

    // Channel c (0 or 1) of a stereo frame gets no side input.
    bool noSide(int c) const { return silentNoSide[c] || (c == 0 && differenceNoSide); }
};

}  // namespace vo
