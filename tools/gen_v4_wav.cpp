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
//         channel silent in the second)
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

}  // namespace

int main(int argc, char** argv) {
    const char* rules[] = {"switch",    "difference", "sign", "wasted",  "silent",
                           "antiphase", "eightbit",   "quad", "surround"};
    int rule = -1;
    for (int i = 0; argc == 3 && i < 9; ++i)
        if (std::strcmp(argv[2], rules[i]) == 0) rule = i;
    if (rule < 0) {
        std::fprintf(stderr,
                     "usage: %s OUTPUT.wav "
                     "switch|difference|sign|wasted|silent|antiphase|eightbit|quad|surround\n",
                     argv[0]);
        return 2;
    }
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
