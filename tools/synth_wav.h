// What the vector generators share: little-endian fields for the WAV bytes
// they build and the integer triangle wave their notes are made of. Integer
// arithmetic only, so every build writes the same bytes.
#pragma once

#include <cstdint>
#include <cstdio>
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

// A 16-bit PCM WAV file: the "fmt " chunk, the "data" chunk, then the chunks
// in `after`, given whole.
inline std::string pcm16Wav(uint32_t channels, uint32_t rate, const std::string& data,
                            const std::string& after = std::string()) {
    const uint32_t blockAlign = 2 * channels;
    std::string body = "WAVEfmt ";
    put32(body, 16);
    put16(body, 1);
    put16(body, channels);
    put32(body, rate);
    put32(body, rate * blockAlign);
    put16(body, blockAlign);
    put16(body, 16);
    body += "data";
    put32(body, static_cast<uint32_t>(data.size()));
    body += data;
    body += after;
    std::string file = "RIFF";
    put32(file, static_cast<uint32_t>(body.size()));
    return file + body;
}

inline void put24(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    out += static_cast<char>((v >> 16) & 0xFF);
}

// A PCM WAV file with an extensible "fmt " chunk (the PCM subformat): bits
// per sample in containers of bits / 8 bytes, the valid bits and the
// channel mask.
inline std::string pcmExtensibleWav(uint32_t channels, uint32_t rate, uint32_t bits, uint32_t valid,
                                    uint32_t mask, const std::string& data) {
    const uint32_t blockAlign = bits / 8 * channels;
    std::string body = "WAVEfmt ";
    put32(body, 40);
    put16(body, 0xFFFE);
    put16(body, channels);
    put32(body, rate);
    put32(body, rate * blockAlign);
    put16(body, blockAlign);
    put16(body, bits);
    put16(body, 22);
    put16(body, valid);
    put32(body, mask);
    static const unsigned char pcm[16] = {1,    0, 0, 0,    0,    0,    0x10, 0,
                                          0x80, 0, 0, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    body.append(reinterpret_cast<const char*>(pcm), sizeof pcm);
    body += "data";
    put32(body, static_cast<uint32_t>(data.size()));
    body += data;
    std::string file = "RIFF";
    put32(file, static_cast<uint32_t>(body.size()));
    return file + body;
}

// The same for 16-bit samples, all bits valid.
inline std::string pcm16ExtensibleWav(uint32_t channels, uint32_t rate, uint32_t mask,
                                      const std::string& data) {
    return pcmExtensibleWav(channels, rate, 16, 16, mask, data);
}

// Writes a generator's output; the exit status of its main.
inline int saveFile(const char* path, const std::string& bytes) {
    std::FILE* out = std::fopen(path, "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
        std::fclose(out) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    return 0;
}

inline int32_t clamp16(int32_t v) { return v > 32767 ? 32767 : v < -32768 ? -32768 : v; }

}  // namespace synth
