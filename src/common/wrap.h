// Two's-complement wrap-around arithmetic. The file format defines prediction
// arithmetic as signed 32-bit (and 16-bit) with wrap-around; signed overflow is
// undefined in C++, so every wrapping operation goes through unsigned types.
#pragma once

#include <cstdint>

namespace vo {

inline int32_t addWrap(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t subWrap(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t mulWrap(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t negWrap(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }

// Left shift of a signed value with the bits that fall off discarded.
inline int32_t shlWrap(int32_t a, int shift) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) << shift);
}

// Low 16 bits of a 32-bit value as a signed 16-bit sample (reduction modulo 65536).
inline int16_t toInt16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

inline int16_t addWrap16(int16_t a, int16_t b) { return toInt16(int32_t{a} + int32_t{b}); }
inline int16_t subWrap16(int16_t a, int16_t b) { return toInt16(int32_t{a} - int32_t{b}); }

}  // namespace vo
