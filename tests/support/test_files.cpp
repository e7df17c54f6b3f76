/*
 * Gives the tests their files and signals: a temporary directory that removes itself, whole-file
 * reading and writing, and builders for wav files, ID3v2 tags and sample data. The builders return
 * strings of bytes assembled from the little-endian and big-endian helpers, so a test can change
 * them before writeFile puts them on disk. Sample data comes from a seeded generator, so a test
 * gets the same values on each run. Reading and writing throw when they fail, while removing a
 * directory ignores errors.
 */
#include "support/test_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/error.h"

namespace vo::test {

namespace {
void removeTree(const std::string& path) {
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            const std::string full = path + "/" + name;
            struct stat st {};
            // lstat does not follow links, so a symbolic link to a directory is unlinked itself
            // and the files behind it stay.
            if (lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                removeTree(full);
            } else {
                unlink(full.c_str());
            }
        }
        closedir(dir);
    }
    // rmdir removes only an empty directory, so it has to follow the loop.
    rmdir(path.c_str());
}
}  // namespace

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp needs the six X at the end and replaces them in
    // place, hence the writable, null-terminated copy below.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vo-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
}

TempDir::~TempDir() { removeTree(path_); }

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream all;
    // An empty file sets the fail bit of all, which is not looked at, and gives an empty string.
    all << in.rdbuf();
    return all.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> listDir(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    // readdir promises no order, so the names are sorted to let tests compare lists. A directory
    // that can't be opened gives an empty list.
    std::sort(names.begin(), names.end());
    return names;
}

std::string le16(uint32_t v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

std::string chunk(const std::string& id, const std::string& body) {
    return id + le32(static_cast<uint32_t>(body.size())) + body;
}

std::string pcmWav(const PcmShape& l, const std::vector<int32_t>& values,
                   const std::string& after) {
    const uint32_t width = static_cast<uint32_t>(l.containerBits / 8);
    const uint32_t align = width * static_cast<uint32_t>(l.channels);
    const uint32_t rate = static_cast<uint32_t>(l.sampleRate);
    std::string fmt = le16(l.extensible ? 0xFFFE : 1) + le16(static_cast<uint32_t>(l.channels)) +
                      le32(rate) + le32(rate * align) + le16(align) +
                      le16(static_cast<uint32_t>(l.containerBits));
    // The 22 bytes announced are the valid bits (2), the channel mask (4) and the 16-byte format
    // identifier, whose first two bytes are le16(1). The explicit 14 keeps the null bytes in the
    // literal.
    if (l.extensible)
        fmt += le16(22) + le16(static_cast<uint32_t>(l.validBits)) + le32(l.mask) + le16(1) +
               std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    std::string data;
    data.reserve(values.size() * width);
    for (int32_t v : values) {
        // 8-bit wav samples are unsigned: -128 becomes 0, 0 becomes 128 and 127 becomes 255. Wider
        // ones are written in two's complement, low byte first, so -2 in 24 bits is FE FF FF.
        const uint32_t c = static_cast<uint32_t>(width == 1 ? v + 128 : v);
        for (uint32_t b = 0; b < width; ++b) data += static_cast<char>(c >> (8 * b));
    }
    const std::string body = "WAVE" + chunk("fmt ", fmt) + chunk("data", data) + after;
    return "RIFF" + le32(static_cast<uint32_t>(body.size())) + body;
}

std::string makeWav(const WavShape& shape, const Frame& samples) {
    const int blockAlign = shape.channels * shape.bitsPerSample / 8;
    std::string fmt = le16(1) + le16(static_cast<uint32_t>(shape.channels)) +
                      le32(static_cast<uint32_t>(shape.sampleRate)) +
                      le32(static_cast<uint32_t>(shape.sampleRate * blockAlign)) +
                      le16(static_cast<uint32_t>(blockAlign)) +
                      le16(static_cast<uint32_t>(shape.bitsPerSample)) + shape.fmtExtra;
    std::string body = "WAVE" + chunk("fmt ", fmt);
    for (const std::string& c : shape.chunksBefore) body += c;
    std::string data;
    data.reserve(samples.size() * 2 + shape.extraDataBytes.size());
    // Samples are written as 16 bits whatever bitsPerSample the header states.
    for (int16_t s : samples) data += le16(static_cast<uint16_t>(s));
    data += shape.extraDataBytes;
    // A negative override means the real size, extra bytes included; 0 is an override like others.
    // Only the data chunk's size field can be false this way, as the RIFF size below counts the
    // real bytes.
    const uint32_t dataSize = shape.dataSizeOverride >= 0
                                  ? static_cast<uint32_t>(shape.dataSizeOverride)
                                  : static_cast<uint32_t>(data.size());
    body += "data" + le32(dataSize) + data;
    for (const std::string& c : shape.chunksAfter) body += c;
    return "RIFF" + le32(static_cast<uint32_t>(body.size())) + body;
}

namespace {

// Seven bits per byte, highest first, with the top bit clear: 300 is 2 * 128 + 44 and becomes 00
// 00 02 2C. Values from 2^28 on don't fit.
std::string syncsafe(uint32_t v) {
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[static_cast<size_t>(3 - i)] = static_cast<char>((v >> (7 * i)) & 0x7F);
    return b;
}

std::string be(uint32_t v, int width) {
    std::string b;
    for (int i = width - 1; i >= 0; --i) b.push_back(static_cast<char>(v >> (8 * i)));
    return b;
}

// UTF-8 to UTF-16 little-endian with its byte-order mark (no surrogates
// needed by the tests beyond the basic plane).
std::string utf16(const std::string& text) {
    std::string out = "\xFF\xFE";
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<uint8_t>(text[i]);
        uint32_t u = c;
        size_t n = 1;
        // The lead byte tells the length. C3 A9 gives 3 << 6 | 29 hex, which is E9, written as E9
        // 00. The text must hold whole sequences of at most three bytes.
        if (c >= 0xE0) {
            u = (c & 0x0F) << 12 | (static_cast<uint8_t>(text[i + 1]) & 0x3F) << 6 |
                (static_cast<uint8_t>(text[i + 2]) & 0x3F);
            n = 3;
        } else if (c >= 0xC0) {
            u = (c & 0x1F) << 6 | (static_cast<uint8_t>(text[i + 1]) & 0x3F);
            n = 2;
        }
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
        i += n;
    }
    return out;
}

// UTF-8 to Latin-1 (the tests' texts fit it).
std::string latin1(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<uint8_t>(text[i]);
        // Two bytes become one, C3 A9 becoming E9; the ++i inside steps over the second.
        if (c >= 0xC0 && i + 1 < text.size()) {
            out.push_back(
                static_cast<char>((c & 0x1F) << 6 | (static_cast<uint8_t>(text[++i]) & 0x3F)));
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace

std::string id3v2Tag(const Id3v2Shape& shape) {
    std::string body;
    const auto encode = [&](const std::string& text) {
        return shape.encoding == 1 ? utf16(text) : shape.encoding == 3 ? text : latin1(text);
    };
    // The terminator is as wide as a character, so two null bytes in UTF-16.
    const std::string terminator(shape.encoding == 1 ? 2 : 1, '\0');
    for (const auto& [id, text] : shape.frames) {
        std::string data(1, static_cast<char>(shape.encoding));
        // A comment frame needs a language and a short description before its text. The
        // description is empty here: just its terminator, after a byte-order mark in UTF-16.
        if (id == "COMM" || id == "COM")
            data +=
                shape.encoding == 1 ? std::string("eng\xFF\xFE\0\0", 7) : std::string("eng\0", 4);
        // A user text frame is given as "name=value" and split at the first equals sign. Each half
        // is encoded separately, so in UTF-16 each has its own byte-order mark.
        const size_t equals = text.find('=');
        if ((id == "TXXX" || id == "TXX") && equals != std::string::npos)
            data += encode(text.substr(0, equals)) + terminator + encode(text.substr(equals + 1));
        else
            data += encode(text);
        const uint32_t size = static_cast<uint32_t>(data.size());
        // Version 2 frames have a 3-byte size and no flags. Later ones have 4 bytes, syncsafe in
        // version 4 and plain in version 3, then two flag bytes.
        if (shape.version == 2) {
            body += id + be(size, 3) + data;
        } else {
            body += id + (shape.version == 4 ? syncsafe(size) : be(size, 4)) +
                    std::string(2, '\0') + data;
        }
    }
    uint8_t flags = 0;
    // A null byte goes in after each FF, so the mark FF FE becomes FF 00 FE. The frame sizes are
    // already written and count the bytes before this step, while the tag size below counts them
    // after it.
    if (shape.unsync && shape.version == 3) {
        std::string out;
        for (size_t i = 0; i < body.size(); ++i) {
            out.push_back(body[i]);
            if (static_cast<uint8_t>(body[i]) == 0xFF) out.push_back('\0');
        }
        body = out;
        flags |= 0x80;
    }
    body += std::string(shape.padding, '\0');
    if (shape.footer) flags |= 0x10;
    // The size counts the frames and the padding, but neither this 10-byte header nor the footer.
    const std::string head = std::string("ID3") + static_cast<char>(shape.version) + '\0' +
                             static_cast<char>(flags) +
                             syncsafe(static_cast<uint32_t>(body.size()));
    std::string tag = head + body;
    if (shape.footer) tag += "3DI" + head.substr(3);
    return tag;
}

Frame noise(size_t count, uint32_t seed, int32_t amplitude) {
    Frame out(count);
    // The shifts and exclusive ors would keep 0 at 0 for good, so seed 0 is taken as 1.
    uint32_t x = seed ? seed : 1u;
    // Amplitude 200 gives a span of 401, so x % span is 0 to 400 and the sample -200 to 200.
    const uint32_t span = static_cast<uint32_t>(amplitude) * 2u + 1u;
    for (size_t i = 0; i < count; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<int16_t>(static_cast<int32_t>(x % span) - amplitude);
    }
    return out;
}

Frame tones(size_t count, int channels, uint32_t seed) {
    Frame out(count);
    Frame hiss = noise(count, seed, 200);
    for (size_t i = 0; i < count; ++i) {
        // Samples are interleaved: in stereo, i = 5 is time 2 of channel 1. Both sines depend on
        // the channel, so the channels differ.
        const double t = static_cast<double>(i / static_cast<size_t>(channels));
        const int ch = static_cast<int>(i % static_cast<size_t>(channels));
        const double v =
            9000.0 * std::sin(t * 0.031 + ch) + 4000.0 * std::sin(t * 0.0077 * (ch + 1));
        // At most 9000 + 4000 + 200 = 13200 in size, so the sum fits 16 bits without clipping.
        out[i] = static_cast<int16_t>(std::lround(v) + hiss[i]);
    }
    return out;
}

// Only Error is turned into text; other exceptions pass through to the test.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace vo::test
