// Little-endian loads and stores, the only byte order the file formats use,
// and the rule that ties a WAV file's data size to its sample count.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vo {

inline uint16_t loadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

inline uint32_t loadLe32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline void storeLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void storeLe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// The same over char buffers (std::string contents).
inline uint16_t loadLe16(const char* p) { return loadLe16(reinterpret_cast<const uint8_t*>(p)); }
inline uint32_t loadLe32(const char* p) { return loadLe32(reinterpret_cast<const uint8_t*>(p)); }
inline void storeLe16(char* p, uint16_t v) { storeLe16(reinterpret_cast<uint8_t*>(p), v); }
inline void storeLe32(char* p, uint32_t v) { storeLe32(reinterpret_cast<uint8_t*>(p), v); }

// count samples from or to 2·count bytes, each sample low byte first.
inline void loadSamplesLe(int16_t* samples, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(loadLe16(bytes + 2 * i));
}
inline void storeSamplesLe(uint8_t* bytes, const int16_t* samples, size_t count) {
    for (size_t i = 0; i < count; ++i) storeLe16(bytes + 2 * i, static_cast<uint16_t>(samples[i]));
}

// A WAV data chunk holds two bytes per sample (all channels counted); the
// size field written for totalSamples samples is kept to 32 bits. A data
// chunk of an odd size holds one byte more than its whole samples.
inline uint32_t wavDataSize(int64_t totalSamples) {
    return static_cast<uint32_t>(static_cast<uint64_t>(totalSamples) * 2u);
}
inline int64_t wavSampleCount(int64_t dataSize) { return dataSize / 2; }

}  // namespace vo
