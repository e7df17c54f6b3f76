// How the reads of the C interface scale a decoded sample. A decoded sample
// is the value of its valid bits; shifted up by the padding bits it is the
// container's value c of B bits, which each read scales to its own full
// scale as common audio libraries do: 16 bits by shifting (down from wider
// containers, up from 8 bits), 32 bits as c << (32 - B), float as
// c / 2^(B - 1); the bytes are the WAV data's (B / 8 of them, little-endian,
// an 8-bit sample stored plus 128).
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/wav_format.h"

namespace vo::api {

struct SampleScale {
    int padding = 0;
    int bits = 16;  // B

    static SampleScale of(const PcmLayout& layout) {
        return {layout.paddingBits(), layout.containerBits()};
    }

    int32_t container(int32_t v) const {
        return static_cast<int32_t>(static_cast<uint32_t>(v) << padding);
    }
    int16_t to16(int32_t v) const {
        const int32_t c = container(v);
        return static_cast<int16_t>(
            bits >= 16 ? c >> (bits - 16)
                       : static_cast<int32_t>(static_cast<uint32_t>(c) << (16 - bits)));
    }
    int32_t to32(int32_t v) const {
        return static_cast<int32_t>(static_cast<uint32_t>(container(v)) << (32 - bits));
    }
    float toFloat(int32_t v) const {
        return static_cast<float>(static_cast<double>(container(v)) /
                                  static_cast<double>(int64_t{1} << (bits - 1)));
    }
    // Writes the B / 8 bytes of v at out; returns the byte after them.
    uint8_t* toBytes(int32_t v, uint8_t* out) const {
        const uint32_t c = static_cast<uint32_t>(container(v));
        if (bits == 8) {
            *out++ = static_cast<uint8_t>(c + 128);
            return out;
        }
        for (int b = 0; b < bits / 8; ++b) *out++ = static_cast<uint8_t>(c >> (8 * b));
        return out;
    }
};

}  // namespace vo::api
