// The drivers' bodies over inputs that are already open, for the names that
// stand for a stream: standard input read into a spool file, or read as a
// compressed stream after its first bytes were looked at.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "drivers/drivers.h"

namespace vo {

class CompressedFile;
class WavReader;

// encodeFile over an open reader; its fileName is the name shown. An empty
// outputName writes to standard output. wavAgain, when given, reads the same
// WAV bytes for -verify (the reader's file cannot be opened again by name).
void encodeReader(WavReader& reader, const std::string& outputName, const RunOptions& options,
                  const RunSinks& sinks, std::istream* wavAgain);

// decodeFile over a file that opens when open is called (with the run's
// diagnostics); inputName is the name shown.
bool decodeOpened(const std::function<std::unique_ptr<CompressedFile>(Diagnostics*)>& open,
                  const std::string& inputName, const std::string& outputName,
                  const RunOptions& options, const RunSinks& sinks);

}  // namespace vo
