// Writes the WAV files behind the multi-frame golden files in tests/vectors:
// about 17.5 frames of 44.1 kHz 16-bit audio (mono or stereo), short quiet
// triangle notes every third of a second with digital silence between them
// and, in stereo, a second channel that follows the first at another level
// with a small lag, so that both segments, the partial last frame and the
// channel pairing all show in the coded bytes. Integer arithmetic and a
// fixed-seed generator only, so every build of this tool writes the same bytes.
//
//   g++ -O2 -o gen_golden_wav tools/gen_golden_wav.cpp && ./gen_golden_wav OUT.wav 1|2
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "synth_wav.h"

using namespace synth;

int main(int argc, char** argv) {
    const int channels = argc == 3 ? std::atoi(argv[2]) : 0;
    if (channels != 1 && channels != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.wav 1|2\n", argv[0]);
        return 2;
    }
    const uint32_t rate = 44100;
    const uint32_t samplesPerFrame = 73728;  // all channels counted
    const uint32_t frames =
        (17 * samplesPerFrame + samplesPerFrame / 2) / static_cast<uint32_t>(channels);
    const uint32_t note = rate / 3;
    const uint32_t blip = 700;  // sounding samples at the start of each note
    const uint32_t periods[6] = {168, 134, 112, 100, 150, 126};
    uint32_t seed = 20261225;
    std::string data;
    for (uint32_t t = 0; t < frames; ++t) {
        const uint32_t n = t / note;
        const uint32_t age = t % note;
        int32_t left = 0;
        if (n % 7 != 5 && age < blip) {  // short notes, digital silence between
            const int32_t envelope = age < 256 ? static_cast<int32_t>(age) : 256;
            left = triangle(age, periods[n % 6]) / 32 * envelope / 256;
            // A sparse click now and then keeps the residual coder's rates moving.
            seed = seed * 1664525u + 1013904223u;
            if ((seed >> 22) == 0) left += static_cast<int32_t>(seed >> 16 & 0x3F) - 32;
        }
        put16(data, static_cast<uint32_t>(clamp16(left)));
        if (channels == 2) {
            const uint32_t lag = t >= 3 ? t - 3 : 0;
            const uint32_t ln = lag / note, lage = lag % note;
            int32_t right = 0;
            if (ln % 7 != 5 && lage < blip) {
                const int32_t envelope = lage < 256 ? static_cast<int32_t>(lage) : 256;
                right = triangle(lage, periods[ln % 6]) / 48 * envelope / 256;
            }
            put16(data, static_cast<uint32_t>(clamp16(right + left / 4)));
        }
    }
    return saveFile(argv[1], pcm16Wav(static_cast<uint32_t>(channels), rate, data));
}
