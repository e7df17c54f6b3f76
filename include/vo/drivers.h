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
// warning has been printed and the output is complete). With salvage, a
// damaged segment is replaced by silence of its length, warned about on the
// console's error stream, and decoding goes on; the result is then false.
bool decodeFile(std::string inputName, std::string outputName, bool salvage = false);

// Decodes a compressed file without writing anything. Returns false when the
// samples do not match the stored CRC; throws Error for a file that cannot be
// opened, and for damaged coded data an Error that names every damaged
// segment with its time range.
bool checkFile(const std::string& inputName);

// Decodes the compressed file at compressedPath and compares everything it
// rebuilds (header, samples, trailing bytes) with the WAV file wavName.
// Throws Error naming compressedName (the name the output will have) and the
// WAV file at the first difference.
void verifyEncoding(const std::string& compressedPath, const std::string& compressedName,
                    const std::string& wavName);

}  // namespace vo
