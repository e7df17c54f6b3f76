// Writes the WAV files behind the version-4 vectors in tests/vectors, one for
// each rule of format version 4, made of the material the rule is for: about
// 2.2 frames (the flags of rules 2 and 5 need a frame before them) of 44.1 kHz
// 16-bit triangle notes; and two files of more channels, coded in pairs: a
// quadraphonic one and a 5.1 one, each with a channel mask. Integer
// arithmetic and a fixed-seed generator only, so every build of this tool
// writes the same bytes.
//
//   gen_v4_wav OUT.wav RULE
//   RULE: switch (dithered near-mono), difference (dual mono), sign (mono),
//         wasted (stereo with zero low bits), silent (one silent channel),
//         antiphase (R = -L), eightbit (8-bit stereo, two melodies), quad (4
//         channels, 1.5 frames), surround (5.1, 1.1 frames, the low-frequency
//         channel silent in the second); and samples wider than 16 bits:
//         wide (24-bit stereo, 1.2 frames: full-scale square, low-bit noise,
//         then a channel of 8-bit steps), wide20 (20 valid bits in 24, mono, 0.4 frames),
//         wide32 (24 valid bits in 32, near anti-phase), narrow24 (16 valid
//         bits in 24, near-mono), wide51 (24-bit 5.1, 0.2 frames), widekinds
//         (24-bit stereo, 1.2 frames: dual mono, then R - L with 7 zero low
//         bits where R has none)
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "synth_wav.h"

namespace {

using namespace synth;

// Notes of a third of a second, each a triangle at one of six pitches.
int32_t melody(uint32_t t) {
    static const uint32_t periods[6] = {168, 134, 112, 100, 150, 126};
    const uint32_t note = 44100 / 3;
    const uint32_t age = t % note;
    const int32_t envelope = age < 512 ? static_cast<int32_t>(age) : 512;
    return triangle(age, periods[(t / note) % 6]) / 64 * envelope / 512;
}

// Four or six channels: the front pair a melody and its echo, the back pair
// the melody a fifth lower, near-mono; for 5.1 the centre the front's sum
// with its low two bits unused, the low-frequency channel a slow triangle
// that stops after the first frame.
std::string moreChannels(uint32_t channels, uint32_t count) {
    uint32_t seed = 20270104;
    std::string data;
    for (uint32_t t = 0; t < count; ++t) {
        seed = seed * 1664525u + 1013904223u;
        const int32_t left = melody(t);
        const int32_t right = melody(t + 300) / 2;
        const int32_t back = melody(t * 2 / 3);
        put16(data, static_cast<uint32_t>(clamp16(left)));
        put16(data, static_cast<uint32_t>(clamp16(right)));
        if (channels == 6) {
            put16(data, static_cast<uint32_t>(clamp16((left + right) / 4 * 4)));
            put16(data, static_cast<uint32_t>(t < 36864 ? triangle(t, 441) / 256 : 0));
        }
        put16(data, static_cast<uint32_t>(clamp16(back)));
        put16(data, static_cast<uint32_t>(clamp16(back + static_cast<int32_t>(seed >> 31))));
    }
    return data;
}

// The same 16-bit file with `bits` bits a sample in `bytes`-byte containers
// (format tag 1): byte rate, block align, bits.
std::string widePlainWav(uint32_t channels, uint32_t bytes, uint32_t bits,
                         const std::string& data) {
    std::string wav = pcm16Wav(channels, 44100, data);
    const uint32_t blockAlign = channels * bytes;
    for (int i = 0; i < 4; ++i) wav[28 + i] = static_cast<char>((44100 * blockAlign) >> (8 * i));
    wav[32] = static_cast<char>(blockAlign);
    wav[34] = static_cast<char>(bits);
    return wav;
}

int32_t clamp24(int32_t v) { return v > 8388607 ? 8388607 : v < -8388608 ? -8388608 : v; }

// The wide rules: samples of more than 16 bits, or of 16 in a wider container.
int wide(const char* path, int rule) {
    uint32_t seed = 20270104;
    auto noise = [&seed](uint32_t bits) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int32_t>(seed >> (32 - bits)) - (1 << (bits - 1));
    };
    std::string data;
    if (rule == 0) {  // 24-bit stereo, 1.2 frames
        for (uint32_t t = 0; t < 73728 * 6 / 10; ++t) {
            // The first frame has signal in its first 12000 pairs only.
            int32_t left = t < 2000    ? (t % 200 < 100 ? 8388607 : -8388608)
                           : t < 12000 ? clamp24(melody(t) * 64 + noise(2))
                           : t < 36864 ? 0
                                       : clamp24(melody(t) * 64 + noise(2));
            int32_t right = t < 12000   ? clamp24(melody(t + 300) * 40 + noise(3))
                            : t < 36864 ? 0
                                        : clamp24(melody(t + 300) / 2 * 65536);
            put24(data, static_cast<uint32_t>(left));
            put24(data, static_cast<uint32_t>(right));
        }
        return saveFile(path, widePlainWav(2, 3, 24, data));
    }
    if (rule == 1) {  // 20 valid bits in 24, mono, 0.4 frames
        for (uint32_t t = 0; t < 73728 * 4 / 10; ++t)
            put24(data, static_cast<uint32_t>((melody(t) * 2000 + noise(2)) * 16));
        return saveFile(path, pcmExtensibleWav(1, 44100, 24, 20, 0x4, data));
    }
    if (rule == 2) {  // 24 valid bits in 32, stereo, near anti-phase, 0.5 frames
        for (uint32_t t = 0; t < 73728 / 4; ++t) {
            const int32_t left = melody(t) * 16384 + noise(4);
            put32(data, static_cast<uint32_t>(clamp24(left) * 256));
            put32(data, static_cast<uint32_t>(clamp24(-left + noise(7)) * 256));
        }
        return saveFile(path, pcmExtensibleWav(2, 44100, 32, 24, 0x3, data));
    }
    if (rule == 3) {  // 16 valid bits in 24, near-mono, 0.5 frames
        for (uint32_t t = 0; t < 73728 / 4; ++t) {
            const int32_t left = melody(t);
            put24(data, static_cast<uint32_t>(clamp16(left) * 256));
            put24(data, static_cast<uint32_t>(clamp16(left + noise(2)) * 256));
        }
        return saveFile(path, pcmExtensibleWav(2, 44100, 24, 16, 0x3, data));
    }
    if (rule == 5) {  // 24-bit stereo: a dual-mono frame, then a difference frame
        for (uint32_t t = 0; t < 73728 * 6 / 10; ++t) {
            const int32_t left = clamp24(melody(t) * 64 + noise(3));
            const int32_t right = t < 36864 ? left : clamp24(left + melody(t + 500) * 128);
            put24(data, static_cast<uint32_t>(left));
            put24(data, static_cast<uint32_t>(right));
        }
        return saveFile(path, widePlainWav(2, 3, 24, data));
    }
    // 24-bit 5.1, 0.2 frames: the 16-bit channels with 4 bits of noise below.
    const std::string narrow = moreChannels(6, 36864 * 2 / 10);
    for (size_t i = 0; i + 1 < narrow.size(); i += 2) {
        const int32_t v = static_cast<int16_t>(static_cast<uint16_t>(
            static_cast<uint8_t>(narrow[i]) | static_cast<uint8_t>(narrow[i + 1]) << 8));
        put24(data, static_cast<uint32_t>(v * 256 + (v != 0 ? noise(4) + 8 : 0)));
    }
    return saveFile(path, pcmExtensibleWav(6, 44100, 24, 24, 0x3F, data));
}

}  // namespace

int main(int argc, char** argv) {
    const char* rules[] = {"switch",    "difference", "sign",     "wasted",   "silent",
                           "antiphase", "eightbit",   "quad",     "surround", "wide",
                           "wide20",    "wide32",     "narrow24", "wide51",   "widekinds"};
    const int ruleCount = static_cast<int>(sizeof rules / sizeof rules[0]);
    int rule = -1;
    for (int i = 0; argc == 3 && i < ruleCount; ++i)
        if (std::strcmp(argv[2], rules[i]) == 0) rule = i;
    if (rule < 0) {
        std::fprintf(stderr,
                     "usage: %s OUTPUT.wav "
                     "switch|difference|sign|wasted|silent|antiphase|eightbit|quad|surround|"
                     "wide|wide20|wide32|narrow24|wide51|widekinds\n",
                     argv[0]);
        return 2;
    }
    if (rule >= 9) return wide(argv[1], rule - 9);
    // A frame of these holds 36864 samples of each channel.
    if (rule == 7)
        return saveFile(argv[1],
                        pcm16ExtensibleWav(4, 44100, 0x33, moreChannels(4, 36864 * 3 / 2)));
    if (rule == 8)
        return saveFile(argv[1],
                        pcm16ExtensibleWav(6, 44100, 0x3F, moreChannels(6, 36864 * 11 / 10)));
    const uint32_t channels = rule == 2 ? 1 : 2;
    const uint32_t samplesPerFrame = 73728;  // all channels counted
    const uint32_t count = (2 * samplesPerFrame + samplesPerFrame / 5) / channels;
    uint32_t seed = 20270103;
    std::string data;
    if (rule == 6) {
        // Unsigned bytes, 128 for silence; the first note at full scale.
        for (uint32_t t = 0; t < count; ++t) {
            int32_t left = t < 2000 ? (t % 200 < 100 ? 127 : -128) : melody(t) / 2;
            left = left > 127 ? 127 : left;
            data += static_cast<char>(left + 128);
            data += static_cast<char>(melody(t + 3000) / 3 + 128);
        }
        std::string wav = pcm16Wav(channels, 44100, data);
        // The same file with 8 bits a sample: byte rate, block align, bits.
        const uint32_t blockAlign = channels;
        for (int i = 0; i < 4; ++i)
            wav[28 + i] = static_cast<char>((44100 * blockAlign) >> (8 * i));
        wav[32] = static_cast<char>(blockAlign);
        wav[34] = 8;
        return saveFile(argv[1], wav);
    }
    for (uint32_t t = 0; t < count; ++t) {
        seed = seed * 1664525u + 1013904223u;
        const int32_t left = melody(t);
        int32_t right = left;
        switch (rule) {
            case 0:  // within 2 of the left channel
                right = left + static_cast<int32_t>(seed >> 30) - 1;
                break;
            case 3:  // the left channel's low two bits unused, the right's all used
                put16(data, static_cast<uint32_t>(clamp16(left * 4)));
                put16(data, static_cast<uint32_t>(clamp16(melody(t + 40) / 2 + 1)));
                continue;
            case 4:
                right = 0;
                break;
            case 5:
                right = -left;
                break;
            default:
                break;
        }
        put16(data, static_cast<uint32_t>(clamp16(left)));
        if (channels == 2) put16(data, static_cast<uint32_t>(clamp16(right)));
    }
    return saveFile(argv[1], pcm16Wav(channels, 44100, data));
}
