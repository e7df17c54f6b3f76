// The checks of a WAV header that the encoder makes before anything is
// written.
#include "codec/encoding_checks.h"

#include "common/byte_order.h"
#include "common/error.h"

namespace vo {

std::string checkEncodable(const WavReader& reader) {
    const int32_t channels = channelCount(reader.formatChunks());
    if (bitsPerSample(reader.formatChunks()) != 16)
        throw Error(ErrorKind::unsupported, "Error - Vo currently only supports 16-bit files!");
    // The sample count is a signed 32-bit field: a data chunk whose size
    // field does not fit it cannot be stored.
    if (reader.dataSize() < 0)
        throw Error(ErrorKind::unsupported,
                    "Error - file " + reader.fileName() +
                        " has more than 2147483647 bytes of samples, too many for a .vo file.");
    const int32_t n = wavSampleCount(reader.dataSize());
    if (n % 2 != 0 && channels == 2)
        return "Warning: wav file is stereo but has odd number of samples!";
    if (channels > 2)
        return "Warning: wav file contains more than 2 channels - only mono or stereo currently "
               "supported!";
    return "";
}

}  // namespace vo
