// The whole-file drivers that the front end calls once per file. Both report
// every fatal condition by throwing Error. An empty name stands for the
// console (standard input or output).
#pragma once

#include <iosfwd>
#include <string>

namespace vo {

// Compresses a 16-bit PCM WAV file into a compressed file.
void encodeFile(std::string inputName, std::string outputName, bool seekable);

// Restores the WAV file (to standard output when consoleMode is set).
// Returns false when the decoded samples did not match the stored CRC (the
// warning has been printed and the output is complete).
bool decodeFile(std::string inputName, std::string outputName);

// Decodes a compressed file without writing anything. Returns false when the
// samples do not match the stored CRC; throws Error for a file that cannot be
// opened or decoded.
bool checkFile(const std::string& inputName);

// Decodes the compressed file at compressedPath and compares everything it
// rebuilds (header, samples, trailing bytes) with the WAV file wavName.
// Throws Error naming compressedName (the name the output will have) and the
// WAV file at the first difference.
void verifyEncoding(const std::string& compressedPath, const std::string& compressedName,
                    const std::string& wavName);
// The same with the WAV file's bytes read from wavBytes (from its start);
// wavName is the name shown.
void verifyEncoding(const std::string& compressedPath, const std::string& compressedName,
                    std::istream& wavBytes, const std::string& wavName);

// What an output name given with standard input must be: either, or the
// kind that the input's direction makes.
enum class OutputKind { any, wav, compressed };

// Standard input ("-"): compresses it when it starts with "RIFF", restores it
// when it is a compressed stream (with or without an ID3v2 tag in front).
// A WAV stream is spooled to a temporary file first (its length is not
// known ahead). outputName empty: standard output. Throws Error, also when
// the input's direction does not fit kind. Returns false on a CRC mismatch.
bool convertStandardInput(const std::string& outputName, bool seekable, OutputKind kind);

// -info: prints what a compressed file holds, or what a WAV file would be
// stored as, one "key: value" per line or (json) one JSON object. Reads only
// the headers and tags. Throws Error.
void printFileInfo(const std::string& name, bool json, std::ostream& out);

}  // namespace vo
