// The checks of a WAV header that the encoder makes before anything is
// written.
#include "codec/encoding_checks.h"

#include "codec/encoder.h"
#include "common/byte_order.h"
#include "common/error.h"
#include "io/wav_format.h"

namespace vo {

std::string checkEncodable(const WavReader& reader, bool otherDepths) {
    // A header that describes no samples vo reads is refused for its own
    // reason; then the depths and layouts the codec does not code yet.
    const PcmLayout layout = reader.layout();
    const int32_t channels = layout.channels;
    // The decoder applies the same rule to the stored header, so whatever
    // this lets through can be read back.
    const std::string problem = pcmFormatProblem(reader.formatChunks());
    const bool otherDepth = otherDepths && layout.containerBytes != 2;
    if (!problem.empty() && !otherDepth)
        throw Error(ErrorKind::unsupported,
                    "Error - file " + reader.fileName() + " " + problem +
                        "; Vo currently only supports 16-bit PCM WAV files!");
    const int64_t n = reader.dataSize() / layout.containerBytes;
    if (n % 2 != 0 && channels == 2)
        return "Warning: wav file is stereo but has odd number of samples!";
    return "";
}

std::string channelWarning(const FormatVersion& format, const std::string& formatChunks,
                           int64_t totalSamples) {
    if (channelCount(formatChunks) <= 2 ||
        encodedLayout(format, formatChunks, totalSamples).split())
        return "";
    return "Warning: wav file contains more than 2 channels - only mono or stereo currently "
           "supported!";
}

std::string cutWarning(const WavReader& reader) {
    if (reader.headerCut())
        return "Warning: " + reader.fileName() +
               " is cut short inside its header, before its first sample: " +
               std::to_string(reader.missingBytes()) +
               " bytes of what its RIFF size claims are missing; the header bytes there are "
               "stored, and restoring gives the cut file back.";
    if (reader.cut())
        return "Warning: " + reader.fileName() +
               " is cut short: " + std::to_string(reader.missingBytes()) +
               " bytes of its data chunk are missing; the " + std::to_string(reader.dataSize()) +
               " bytes there are compressed, and restoring gives the cut file back.";
    if (reader.tailMissingBytes() > 0)
        return "Warning: " + reader.fileName() +
               " is cut short after its samples: " + std::to_string(reader.tailMissingBytes()) +
               " bytes of what its RIFF size claims are missing; the samples are whole, and "
               "restoring gives the cut file back.";
    return "";
}

}  // namespace vo
