// What the encoder asks of a WAV header before anything is written, shared by
// encodeFile and the library's encoder so that both refuse and warn alike.
#pragma once

#include <string>

#include "codec/format_version.h"
#include "io/wav_file.h"

namespace vo {

// Throws Error for samples other than 16-bit (and 1-, 3- and 4-byte
// containers with otherDepths, for a caller that writes them in a version
// that holds them) and for a data chunk too large for a compressed file. Returns the
// warning for the header (an odd sample count in stereo) without its
// newline, or "".
std::string checkEncodable(const WavReader& reader, bool otherDepths = false);

// The warning for a file of more than two channels that format codes as one
// stream of interleaved samples (version 3), "" for any other.
std::string channelWarning(const FormatVersion& format, const std::string& formatChunks,
                           int64_t totalSamples);

// The warning for a WAV file cut short (WavReader::cut, headerCut,
// tailMissingBytes), naming the file and
// the bytes missing, without its newline; "" for a whole file.
std::string cutWarning(const WavReader& reader);

}  // namespace vo
