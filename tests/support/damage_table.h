// The damage table of the salvage tests: copies of a good compressed file
// with single bit flips, 8 overwritten bytes and a zeroed 4 KB block in the
// first, a middle and the last segment, cut short in a middle segment, and
// with a seek-table entry out of range; each with the segments that it
// damages. Every decoding path (vo, libvo, GStreamer, the player) runs it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/frame.h"

namespace vo::test {

struct DamageCase {
    std::string name;  // a file name stem: "flip_first", "zeroed_last", ...
    std::string bytes;
    // Segments whose samples may differ from the original (for a file of
    // one segment, the one segment: the samples from some frame on).
    std::vector<int32_t> segments;
    // The seek table or trailer offset no longer fits the file: a strict
    // open refuses it, and only vo -salvage saves its segments.
    bool headerDamaged = false;
};

// The cases over the good compressed file at path (version 3).
std::vector<DamageCase> damageTable(const std::string& path);

// Compares decoded samples with the original ones (interleaved, all
// channels): the same count, and the same values outside the samples of the
// given segments (16 frames of 73728 each). Returns "" or what differs.
std::string compareOutsideSegments(const Frame& original, const Frame& decoded,
                                   const std::vector<int32_t>& segments);

// The segments in which a salvaged decoding differs from the original.
std::vector<int32_t> differingSegments(const Frame& original, const Frame& decoded);

}  // namespace vo::test
