// A WAV file's header handed over as bytes (everything before the first
// sample), split by the WAV reader and checked as the encoder checks a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vo::api {

struct WavHeader {
    std::string riffHeader;    // the first 12 bytes
    std::string formatChunks;  // from "fmt " up to the "data" chunk header
    int64_t totalSamples = 0;  // the data size / 2
    std::string warning;       // what vo warns about this header, "" when nothing
};

// Throws Error with the WAV reader's messages for a header that is not
// RIFF/WAVE with a "fmt " chunk before "data", the encoder's for samples that
// are not 16-bit or too many, and one naming the header when bytes follow the
// "data" chunk header. name is the name shown in messages. streamedSize,
// when not -1, is the data bytes of a streamed WAV file: the header's size
// field must then be a placeholder (Error of kind usage when not).
WavHeader parseWavHeader(const void* bytes, size_t size, const std::string& name,
                         int64_t streamedSize = -1);

}  // namespace vo::api
