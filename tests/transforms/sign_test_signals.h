// Test material for the sign-sign predictors: interleaved stereo that moves
// through music-like tones, full-scale noise, a full-scale square wave, a
// full-scale alternation at the highest frequency (which drives predictions
// far outside the 16-bit range) and silence, so that histories, steps and
// weights meet their extremes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/frame.h"
#include "support/test_files.h"

namespace vo::test {

inline Frame mixedStereo(size_t pairs, uint32_t seed) {
    const size_t part = pairs / 5;
    Frame out = tones(2 * part, 2, seed);
    const Frame loud = noise(2 * part, seed + 1);
    out.insert(out.end(), loud.begin(), loud.end());
    for (size_t i = 0; i < 2 * part; ++i) {
        out.push_back(static_cast<int16_t>((i / 2 / 37) % 2 ? 32767 : -32768));
    }
    for (size_t i = 0; i < 2 * part; ++i)
        out.push_back(static_cast<int16_t>(i % 3 ? 32767 : -32768));
    out.resize(2 * pairs, 0);
    return out;
}

}  // namespace vo::test
