// What the vector generators share: little-endian fields for the WAV bytes
// they build and the integer triangle wave their notes are made of. Integer
// arithmetic only, so every build writes the same bytes.
#pragma once

#include <cstdint>
#include <string>

namespace synth {

inline void put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

inline void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Triangle wave of the given period in samples, amplitude 1 << 14.
inline int32_t triangle(uint32_t t, uint32_t period) {
    const uint32_t phase = (t % period) * 4 * 16384 / period;  // 0 .. 65535
    if (phase < 16384) return static_cast<int32_t>(phase);
    if (phase < 49152) return 32768 - static_cast<int32_t>(phase);
    return static_cast<int32_t>(phase) - 65536;
}

inline int32_t clamp16(int32_t v) { return v > 32767 ? 32767 : v < -32768 ? -32768 : v; }

}  // namespace synth
