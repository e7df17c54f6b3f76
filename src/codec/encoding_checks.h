// What the encoder asks of a WAV header before anything is written, shared by
// encodeFile and the library's encoder so that both refuse and warn alike.
#pragma once

#include <string>

#include "io/wav_file.h"

namespace vo {

// Throws Error for samples other than 16-bit and for a data chunk too large
// for a compressed file. Returns the warnings for the header (an odd sample
// count in stereo, more than two channels; a file cut short), one a line
// without the last newline, or "".
std::string checkEncodable(const WavReader& reader);

}  // namespace vo
