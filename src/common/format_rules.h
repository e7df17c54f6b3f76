// The frame rules that a format version may add on top of version 3's stages
// and frame layout. Each one is switched on its own by the version's row in
// the version table (codec/format_version.cpp); versions 2 and 3 use none.
#pragma once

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
};

}  // namespace vo
