// The whole-file drivers that the front end calls once per file. Both report
// every fatal condition by throwing Error. An empty name stands for the
// console (standard input or output).
#pragma once

#include <string>

namespace vo {

// Compresses a 16-bit PCM WAV file into a compressed file.
void encodeFile(std::string inputName, std::string outputName, bool seekable);

// Restores the WAV file (to standard output when consoleMode is set).
// Returns false when the decoded samples did not match the stored CRC (the
// warning has been printed and the output is complete).
bool decodeFile(std::string inputName, std::string outputName);

}  // namespace vo
