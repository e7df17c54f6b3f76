// Test files for the host tests: WAV bytes, compression with the codec's
// encoder, ID3v1 tags, and the decoder's samples to compare playback with.
#include "host/host_files.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "codec/compressed_file.h"
#include "drivers/drivers.h"

namespace vo::plugintest {

namespace {

// Appends the low 16 bits of v, low byte first as RIFF stores numbers. Higher bits are dropped, so
// a sample of -2 goes out as FE FF.
void put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Cuts or fills to exactly width bytes, since ID3v1 fields are found by fixed offsets alone.
std::string padded(const std::string& text, size_t width) {
    std::string field = text.substr(0, width);
    field.resize(width, ' ');
    return field;
}

}  // namespace

// count is the total over all channels, interleaved, so channels must not be zero.
std::vector<int16_t> makeSamples(size_t count, int channels, uint32_t seed) {
    std::vector<int16_t> samples(count);
    // The xorshift steps below would keep a zero state at zero for good, so seed 0 gives the same
    // samples as seed 1.
    uint32_t state = seed ? seed : 1;
    for (size_t i = 0; i < count; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Integer division gives the samples of one instant the same t: in stereo, i = 6 and i = 7
        // both have t = 3.
        const double t = static_cast<double>(i / static_cast<size_t>(channels));
        const int channel = static_cast<int>(i % static_cast<size_t>(channels));
        // The channel changes pitch and phase, so swapped channels show up in a comparison. The
        // tones peak below 13000 and the noise adds at most 300, which stays inside int16_t.
        const double tone = 9000.0 * std::sin(t * (0.031 + 0.007 * channel)) +
                            4000.0 * std::sin(t * 0.0023 + channel);
        samples[i] =
            static_cast<int16_t>(static_cast<int>(tone) + static_cast<int>(state % 601) - 300);
    }
    return samples;
}

std::string wavBytes(int channels, int sampleRate, const std::vector<int16_t>& samples) {
    const uint32_t dataSize = static_cast<uint32_t>(samples.size() * 2);
    std::string out = "RIFF";
    // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the fmt chunk and 8 for
    // the data header make 36.
    put32(out, 36 + dataSize);
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 1);
    put16(out, static_cast<uint32_t>(channels));
    put32(out, static_cast<uint32_t>(sampleRate));
    put32(out, static_cast<uint32_t>(sampleRate * channels * 2));
    put16(out, static_cast<uint32_t>(channels * 2));
    put16(out, 16);
    out += "data";
    put32(out, dataSize);
    for (int16_t s : samples) put16(out, static_cast<uint16_t>(s));
    return out;
}

std::string pcmWavBytes(int channels, int sampleRate, int containerBits, int validBits,
                        uint32_t mask, const std::vector<int32_t>& values) {
    const int width = containerBits / 8;
    std::string data;
    // Writes the low width bytes of each value, low byte first: -2 in a 24-bit container becomes
    // FE FF FF.
    for (const int32_t v : values)
        for (int b = 0; b < width; ++b)
            data +=
                static_cast<char>((static_cast<uint32_t>(v) + (width == 1 ? 128 : 0)) >> (8 * b));
    std::string fmt;
    // 0xFFFE marks the extensible format and 1 plain PCM. With a zero mask validBits is not
    // written at all.
    put16(fmt, mask != 0 ? 0xFFFE : 1);
    put16(fmt, static_cast<uint32_t>(channels));
    put32(fmt, static_cast<uint32_t>(sampleRate));
    put32(fmt, static_cast<uint32_t>(sampleRate * channels * width));
    put16(fmt, static_cast<uint32_t>(channels * width));
    put16(fmt, static_cast<uint32_t>(containerBits));
    if (mask != 0) {
        // The extension's length: 2 bytes of valid bits, 4 of mask and 16 of subformat.
        put16(fmt, 22);
        put16(fmt, static_cast<uint32_t>(validBits));
        put32(fmt, mask);
        // The PCM subformat.
        put32(fmt, 1);
        put32(fmt, 0x00100000);
        put32(fmt, 0xAA000080);
        put32(fmt, 0x719B3800);
    }
    std::string out = "RIFF";
    // 4 for "WAVE" and two 8-byte chunk headers make 20; fmt itself is 16 bytes, or 40 with the
    // extension.
    put32(out, static_cast<uint32_t>(20 + fmt.size() + data.size()));
    out += "WAVEfmt ";
    put32(out, static_cast<uint32_t>(fmt.size()));
    out += fmt + "data";
    put32(out, static_cast<uint32_t>(data.size()));
    return out + data;
}

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream all;
    // An empty file sets the failbit of all here, yet str() still returns an empty string.
    all << in.rdbuf();
    return all.str();
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // One check covers a failed open too, as writing to an unopened stream leaves it failed.
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<int16_t> decodeAll(const std::string& path) {
    CompressedFile file(path);
    std::vector<int16_t> all;
    std::vector<int16_t> frame;
    for (int32_t k = 0; k < file.frameCount; ++k) {
        file.decodeFrame(frame, k);
        all.insert(all.end(), frame.begin(), frame.end());
    }
    return all;
}

TestFile makeCompressedFile(const std::string& folder, const std::string& name, int channels,
                            int sampleRate, size_t sampleCount, bool seekable, uint32_t seed) {
    TestFile file;
    file.path = joinPath(folder, name + ".vo");
    file.channels = channels;
    file.sampleRate = sampleRate;
    file.samples = makeSamples(sampleCount, channels, seed);
    const std::string wav = joinPath(folder, name + ".wav");
    // The encoder reads its input from disk, so the WAV file has to be written first.
    writeBytes(wav, wavBytes(channels, sampleRate, file.samples));
    // One coding thread: the host's ThreadSanitizer build leaves the codec
    // uninstrumented, and the sanitizer cannot see the codec's own locking.
    vo::RunOptions options;
    options.threads = 1;
    options.seekable = seekable;
    std::ostringstream quiet;  // the encoder draws progress lines
    encodeFile(wav, file.path, options, vo::RunSinks{quiet, quiet});
    // Compares length and every sample, so a codec error stops here and is not taken for a
    // playback error later.
    if (decodeAll(file.path) != file.samples)
        throw std::runtime_error("the codec does not give " + file.path + " back");
    return file;
}

std::string id3Tag(const std::string& title, const std::string& artist, const std::string& album,
                   const std::string& year, const std::string& comment, int track, int genre) {
    // "TAG" and the padded fields make 126 bytes; track and genre, one byte each, complete the
    // 128.
    std::string tag = "TAG" + padded(title, 30) + padded(artist, 30) + padded(album, 30) +
                      padded(year, 4) + padded(comment, 29);
    tag += static_cast<char>(track);
    tag += static_cast<char>(genre);
    return tag;
}

// Hands out a reference, so a caller sets the folder by assigning to it; until then it is empty.
std::string& runFolder() {
    static std::string folder;
    return folder;
}

std::string joinPath(const std::string& folder, const std::string& name) {
    return (std::filesystem::path(folder) / name).string();
}

}  // namespace vo::plugintest
