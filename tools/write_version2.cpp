// Writes a WAV file as a file of the older format version 2, for fixtures
// such as the fuzzing seeds (vo only reads that version). The WAV file needs a
// plain 16-byte "fmt " chunk directly after its RIFF header, as version 2
// keeps exactly those 24 bytes; chunks after the data are not kept.
//
//   write_version2 in.wav out.vo [-noseek]
#include <cstdio>
#include <string>

#include "common/error.h"
#include "io/wav_file.h"
#include "support/version2_writer.h"

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4 || (argc == 4 && std::string(argv[3]) != "-noseek")) {
        std::fprintf(stderr, "usage: write_version2 in.wav out.vo [-noseek]\n");
        return 2;
    }
    try {
        vo::WavReader reader(argv[1], nullptr);
        if (reader.formatChunks().size() != 24) {
            std::fprintf(stderr, "%s: version 2 needs a plain 16-byte \"fmt \" chunk first\n",
                         argv[1]);
            return 1;
        }
        vo::Frame samples;
        uint32_t crc = 0xFFFFFFFF;
        reader.readSamples(samples, crc, reader.dataSize() / 2);
        vo::test::writeVersion2(argv[2], reader.riffHeader() + reader.formatChunks(), samples,
                                argc != 4);
    } catch (const vo::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
