// The compressed files the host tests play, made once per run with the
// codec's encoder in a temporary folder, with the samples they hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vo::plugintest {

struct TestFile {
    std::string path;  // native form (backslashes on Windows)
    int channels = 0;
    int sampleRate = 0;
    std::vector<int16_t> samples;  // what the file holds, as the decoder gives it back
};

// Deterministic audio-like samples.
std::vector<int16_t> makeSamples(size_t count, int channels, uint32_t seed);
// A canonical 16-bit PCM WAV file.
std::string wavBytes(int channels, int sampleRate, const std::vector<int16_t>& samples);

// A WAV file of container values (8-bit ones signed here, stored plus 128):
// a plain header, or with a mask an extensible one naming the valid bits.
std::string pcmWavBytes(int channels, int sampleRate, int containerBits, int validBits,
                        uint32_t mask, const std::vector<int32_t>& values);

std::string readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::string& bytes);

// Writes the WAV file and compresses it; checks that the decoder gives the
// samples back. The WAV file stays beside it (same name, ".wav").
TestFile makeCompressedFile(const std::string& folder, const std::string& name, int channels,
                            int sampleRate, size_t sampleCount, bool seekable, uint32_t seed);

// A 128-byte ID3v1 tag with blank-padded fields.
std::string id3Tag(const std::string& title, const std::string& artist, const std::string& album,
                   const std::string& year, const std::string& comment, int track, int genre);

// The samples the codec's own decoder gives for the file, frame by frame.
std::vector<int16_t> decodeAll(const std::string& path);

// The folder of this run's files, removed at the end of the run.
std::string& runFolder();

// Joins folder and name with the native separator.
std::string joinPath(const std::string& folder, const std::string& name);

}  // namespace vo::plugintest
