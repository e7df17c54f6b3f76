// Writes the bundled sample (tests/vectors/sample.wav): 0.35 s of 44.1 kHz
// 16-bit stereo, three decaying triangle-wave notes over a little noise, with a
// LIST chunk after the data. Integer arithmetic and a fixed-seed generator
// only, so every build of this tool writes the same bytes.
//
//   g++ -O2 -o gen_sample_wav tools/gen_sample_wav.cpp && ./gen_sample_wav tests/vectors/sample.wav
#include <cstdint>
#include <cstdio>
#include <string>

#include "synth_wav.h"

namespace {

using namespace synth;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.wav\n", argv[0]);
        return 2;
    }
    const uint32_t rate = 44100;
    const uint32_t frames = 15435;                // 0.35 s
    const uint32_t periods[3] = {168, 134, 112};  // about A3, C#4 and E4
    uint32_t seed = 20240601;
    std::string data;
    for (uint32_t t = 0; t < frames; ++t) {
        for (int ch = 0; ch < 2; ++ch) {
            int32_t mix = 0;
            for (int note = 0; note < 3; ++note) {
                const uint32_t start = static_cast<uint32_t>(note) * 3000;
                if (t < start) continue;
                const uint32_t age = t - start;
                const int32_t envelope =
                    age < 200 ? static_cast<int32_t>(age) * 64
                              : 12800 - static_cast<int32_t>(age / 2 > 12000 ? 12000 : age / 2);
                const int32_t pan = ch == 0 ? 3 - note : 1 + note;  // notes spread across the pair
                mix += triangle(age + static_cast<uint32_t>(ch) * 7, periods[note]) / 4 * envelope /
                       12800 * pan / 3;
            }
            seed = seed * 1664525u + 1013904223u;
            mix += static_cast<int32_t>(seed >> 24) - 128;
            if (mix > 32767) mix = 32767;
            if (mix < -32768) mix = -32768;
            put16(data, static_cast<uint32_t>(mix));
        }
    }
    std::string info = "INFO";
    const std::string name = "vo bundled sample";
    info += "INAM";
    put32(info, static_cast<uint32_t>(name.size() + 1));
    info += name;
    info += '\0';
    std::string list = "LIST";
    put32(list, static_cast<uint32_t>(info.size()));
    list += info;
    return saveFile(argv[1], pcm16Wav(2, rate, data, list));
}
