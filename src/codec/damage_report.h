// How a salvaging decoder tells the user what it replaced by silence: the
// stretch of a damaged segment as sample numbers (counted per channel, as a
// sound editor shows them) and as seconds from the start; and how a file cut
// short inside its trailer is told.
#pragma once

#include <cstdint>
#include <string>

#include "codec/decoder.h"

namespace vo {

class CompressedFile;

// "segment 3 (samples 1769472 to 2359295, 40.125 s to 53.500 s)", or for a
// file that cannot resume, "frame 5 (samples ..., ...)"; withSamples false
// leaves the sample numbers out.
std::string damageSpan(const CompressedFile& file, const Damage& damage, bool withSamples);

// What damage.cause says: "its coded data does not decode", "its bounds in
// the seek table are damaged", "the file is cut short".
std::string damageCauseText(DamageCause cause);

// The warning of decode -salvage for one stretch, with its cause, ending in
// a newline; shownName is the input as messages name it.
std::string damageWarning(const CompressedFile& file, const Damage& damage,
                          const std::string& shownName);

// The error for coded data that fails to decode with reason (the decoder's
// own text) once delivered frames have been decoded in order: the reason
// (with shownName after it when it has none), then on a line of its own
// where the damage is, as -test names it, and what to do about it: "Error -
// NAME: damaged in segment N (A s to B s); use -salvage to save the rest".
// Of a stream that ended before its trailer offset, in the failing segment
// or before it: "Error - file NAME is damaged: it is cut short (at least N
// bytes missing).", as a file says at open.
std::string decodingFailure(const CompressedFile& file, int32_t delivered, std::string reason,
                            const std::string& shownName);

// The error for a compressed file cut short inside its trailer, missing
// bytes of what its stored RIFF size counts: "Error - file NAME is damaged:
// it is cut short (N bytes missing); use -salvage to save the rest."
std::string trailerCutMessage(const std::string& shownName, int64_t missing);

}  // namespace vo
