// Test helpers: a temporary directory that removes itself, whole-file read and
// write, and a builder for small WAV files with chosen chunks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/frame.h"

namespace vo::test {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);
// Names in the directory, sorted (no "." and "..").
std::vector<std::string> listDir(const std::string& path);

// Little-endian encoders.
std::string le16(uint32_t v);
std::string le32(uint32_t v);
std::string chunk(const std::string& id, const std::string& body);  // no pad byte

struct WavShape {
    int channels = 2;
    int sampleRate = 44100;
    int bitsPerSample = 16;
    std::vector<std::string>
        chunksBefore;  // whole chunks (id, size, body) between "fmt " and "data"
    std::vector<std::string> chunksAfter;  // bytes after the data
    std::string fmtExtra;                  // bytes appended to the 16-byte fmt body (size grows)
    int32_t dataSizeOverride = -1;         // when >= 0, written as the data size field
    std::string extraDataBytes;            // raw bytes appended to the sample bytes (odd sizes)
};

// A RIFF/WAVE file with the samples as little-endian 16-bit values.
std::string makeWav(const WavShape& shape, const Frame& samples);

// A WAV file of any integer PCM layout: container values (8-bit ones signed
// here, stored plus 128), in a plain header or an extensible one with the
// valid bits and the mask; after is appended after the data chunk.
struct PcmShape {
    int channels = 2;
    int containerBits = 16;
    int validBits = 16;
    uint32_t mask = 0;  // with extensible
    bool extensible = false;
    int sampleRate = 44100;
};
std::string pcmWav(const PcmShape& shape, const std::vector<int32_t>& values,
                   const std::string& after = "");

// Deterministic samples (a xorshift generator) in [-amplitude, amplitude].
Frame noise(size_t count, uint32_t seed, int32_t amplitude = 32767);
// A sum of two sines with a little noise, like music at moderate level.
Frame tones(size_t count, int channels, uint32_t seed);

// An ID3v2 tag as taggers put it in front of a file. Frame ids of the
// version's width (3 characters for 2.2); a text is written in the encoding
// (0 Latin-1, 1 UTF-16 with a byte-order mark, 3 UTF-8, given as UTF-8);
// a "COMM"/"COM" frame gets the language "eng" and an empty description; a
// "TXXX"/"TXX" frame's text "NAME=VALUE" is its description and its value.
struct Id3v2Shape {
    int version = 3;
    int encoding = 0;
    bool footer = false;  // 2.4 only
    bool unsync = false;  // 2.3: the whole tag unsynchronised
    size_t padding = 0;
    std::vector<std::pair<std::string, std::string>> frames;
};
std::string id3v2Tag(const Id3v2Shape& shape);

// The message of the Error that f throws, or "(no error)".
std::string errorOf(const std::function<void()>& f);

}  // namespace vo::test
