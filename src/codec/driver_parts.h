// The drivers' bodies over inputs that are already open, for the names that
// stand for a stream: standard input read into a spool file, or read as a
// compressed stream after its first bytes were looked at.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace vo {

class CompressedFile;
class WavReader;

// encodeFile over an open reader; its fileName is the name shown. An empty
// outputName writes to standard output. wavAgain, when given, reads the same
// WAV bytes for -verify (the reader's file cannot be opened again by name).
void encodeReader(WavReader& reader, const std::string& outputName, bool seekable,
                  std::istream* wavAgain = nullptr);

// decodeFile over an open file; inputName is the name shown and startMs the
// clock when the run began.
bool decodeOpened(CompressedFile& file, const std::string& inputName, const std::string& outputName,
                  int32_t startMs);

}  // namespace vo
