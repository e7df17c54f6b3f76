// Caller-supplied WAV header bytes go through the WAV reader's own header
// rules and the encoder's checks, so the library accepts, refuses and warns
// exactly as vo does for the same file.
#include "libvo/wav_header.h"

#include "codec/encoding_checks.h"
#include "common/byte_order.h"
#include "common/error.h"
#include "io/wav_file.h"

namespace vo::api {

WavHeader parseWavHeader(const void* bytes, size_t size, const std::string& name,
                         int64_t streamedSize) {
    const std::string header =
        size > 0 ? std::string(static_cast<const char*>(bytes), size) : std::string();
    const WavReader reader(header, name, nullptr, streamedSize);
    if (streamedSize >= 0 && !reader.streamed())
        throw Error(ErrorKind::usage, "Error - the WAV header given for " + name +
                                          " has a \"data\" size of its own, not the placeholder "
                                          "of a streamed WAV file.");
    if (reader.headerSize() != static_cast<int64_t>(size))
        throw Error(ErrorKind::usage, "Error - the WAV header given for " + name +
                                          " goes on past its \"data\" chunk header.");
    WavHeader parts;
    parts.warning = checkEncodable(reader);
    parts.riffHeader = reader.riffHeader();
    parts.formatChunks = reader.formatChunks();
    parts.totalSamples = wavSampleCount(reader.dataSize());
    return parts;
}

}  // namespace vo::api
