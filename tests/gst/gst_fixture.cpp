// Fixture tool of the GStreamer plug-in tests: writes the test WAV files, the
// version-2 files that vo cannot write, tagged, damaged and truncated copies,
// and compares the samples of two WAV files whatever their headers (wavenc
// writes a header of its own).
//
//   gst_fixture wav OUT.wav CHANNELS RATE SAMPLES SEED   (SAMPLES: all channels counted)
//   gst_fixture v2 IN.wav OUT.vo seek|noseek
//   gst_fixture tag FILE TITLE ARTIST ALBUM YEAR COMMENT TRACK GENRE
//   gst_fixture damage IN OUT OFFSET COUNT
//   gst_fixture truncate IN OUT SIZE
//   gst_fixture same A.wav B.wav
//   gst_fixture damage-table GOOD.vo OUTDIR   (prints NAME SEGMENTS|header per case)
//   gst_fixture salvaged A.wav B.wav SEGMENTS KEPT   (SEGMENTS: comma list; KEPT: samples)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/damage_table.h"
#include "support/test_files.h"
#include "support/version2_writer.h"

namespace {

using vo::test::readFile;
using vo::test::writeFile;

uint32_t readLe32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
    return v;
}

// The bytes of the "data" chunk (cut at the end of the file), and the
// channel count of the "fmt " chunk before it.
std::string dataChunk(const std::string& wav, const std::string& name, int* channels = nullptr) {
    if (wav.size() < 12 || wav.compare(0, 4, "RIFF") != 0 || wav.compare(8, 4, "WAVE") != 0)
        throw std::runtime_error(name + ": not a RIFF/WAVE file");
    size_t at = 12;
    while (at + 8 <= wav.size()) {
        const uint32_t size = readLe32(wav, at + 4);
        if (wav.compare(at, 4, "fmt ") == 0 && channels != nullptr && at + 12 <= wav.size())
            *channels = static_cast<uint8_t>(wav[at + 10]) | static_cast<uint8_t>(wav[at + 11])
                                                                 << 8;
        if (wav.compare(at, 4, "data") == 0) return wav.substr(at + 8, size);
        at += 8 + static_cast<size_t>(size) + (size & 1);
    }
    throw std::runtime_error(name + ": no data chunk");
}

long number(const char* text) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0') throw std::runtime_error(std::string("bad number ") + text);
    return v;
}

void writeWav(char** argv) {
    vo::test::WavShape shape;
    shape.channels = static_cast<int>(number(argv[3]));
    shape.sampleRate = static_cast<int>(number(argv[4]));
    const size_t count = static_cast<size_t>(number(argv[5]));
    const vo::Frame samples =
        vo::test::tones(count, shape.channels, static_cast<uint32_t>(number(argv[6])));
    writeFile(argv[2], vo::test::makeWav(shape, samples));
}

void writeV2(char** argv) {
    const std::string wav = readFile(argv[2]);
    const std::string data = dataChunk(wav, argv[2]);
    vo::Frame samples(data.size() / 2);
    std::memcpy(samples.data(), data.data(), samples.size() * 2);
    vo::test::writeVersion2(argv[3], wav, samples, std::strcmp(argv[4], "seek") == 0);
}

// Appends an ID3v1.1 tag: the fields padded with NULs, the track byte after
// the 28-byte comment.
void appendTag(char** argv) {
    std::string tag = "TAG";
    const auto field = [&tag](const char* text, size_t width) {
        std::string f(text);
        f.resize(width, '\0');
        tag += f;
    };
    field(argv[3], 30);
    field(argv[4], 30);
    field(argv[5], 30);
    field(argv[6], 4);
    field(argv[7], 28);
    tag += '\0';
    tag += static_cast<char>(number(argv[8]));
    tag += static_cast<char>(number(argv[9]));
    writeFile(argv[2], readFile(argv[2]) + tag);
}

// Puts an ID3v2 tag of VERSION (3, or 4 with a footer) in front of FILE with
// TITLE, ARTIST, ALBUM, YEAR, COMMENT, TRACK and GENRE (UTF-8 texts).
void prependId3v2(char** argv) {
    vo::test::Id3v2Shape shape;
    shape.version = static_cast<int>(number(argv[3]));
    shape.footer = shape.version == 4;
    shape.encoding = shape.version == 4 ? 3 : 1;
    shape.padding = 100;
    shape.frames = {{"TIT2", argv[4]}, {"TPE1", argv[5]},
                    {"TALB", argv[6]}, {shape.version == 4 ? "TDRC" : "TYER", argv[7]},
                    {"COMM", argv[8]}, {"TRCK", argv[9]},
                    {"TCON", argv[10]}};
    writeFile(argv[2], vo::test::id3v2Tag(shape) + readFile(argv[2]));
}

// Puts an ID3v2.4 tag in front of FILE with a user text frame (TXXX) for
// each NAME=VALUE that follows.
void prependUserTexts(int argc, char** argv) {
    vo::test::Id3v2Shape shape;
    shape.version = 4;
    shape.encoding = 3;
    for (int i = 3; i < argc; ++i) shape.frames.emplace_back("TXXX", argv[i]);
    writeFile(argv[2], vo::test::id3v2Tag(shape) + readFile(argv[2]));
}

// Overwrites COUNT bytes at OFFSET with a fixed pattern.
void damage(char** argv) {
    std::string bytes = readFile(argv[2]);
    const size_t offset = static_cast<size_t>(number(argv[4]));
    const size_t count = static_cast<size_t>(number(argv[5]));
    if (offset + count > bytes.size()) throw std::runtime_error("damage past the end");
    for (size_t i = 0; i < count; ++i) bytes[offset + i] = static_cast<char>(0xA5 ^ (i * 37));
    writeFile(argv[3], bytes);
}

void truncateCopy(char** argv) {
    writeFile(argv[3], readFile(argv[2]).substr(0, static_cast<size_t>(number(argv[4]))));
}

// Exit status 0 when B holds the samples of A, else 1 with the first
// difference. A player gets whole sample frames: when A ends with part of
// one, B must complete it with silence.
int same(char** argv) {
    int channels = 1;
    std::string a = dataChunk(readFile(argv[2]), argv[2], &channels);
    const std::string b = dataChunk(readFile(argv[3]), argv[3]);
    const size_t samples = a.size() / 2;
    if (channels > 1 && samples % static_cast<size_t>(channels) != 0)
        a.append(2 * (static_cast<size_t>(channels) - samples % static_cast<size_t>(channels)),
                 '\0');
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < common; ++i) {
        if (a[i] != b[i]) {
            std::fprintf(stderr, "%s and %s differ at sample %zu\n", argv[2], argv[3], i / 2);
            return 1;
        }
    }
    if (a.size() != b.size()) {
        std::fprintf(stderr, "%s has %zu samples, %s has %zu\n", argv[2], a.size() / 2, argv[3],
                     b.size() / 2);
        return 1;
    }
    return 0;
}

// Writes the damage table of GOOD.vo into OUTDIR, one NAME.vo per case, and
// prints "NAME 1,2" (the damaged segments) or "NAME header" (a seek table or
// trailer offset that does not fit) per case.
void damageTable(char** argv) {
    for (const vo::test::DamageCase& c : vo::test::damageTable(argv[2])) {
        writeFile(std::string(argv[3]) + "/" + c.name + ".vo", c.bytes);
        std::string segments;
        for (int32_t j : c.segments) segments += (segments.empty() ? "" : ",") + std::to_string(j);
        std::printf("%s %s\n", c.name.c_str(), c.headerDamaged ? "header" : segments.c_str());
    }
}

vo::Frame samplesOf(const std::string& path) {
    const std::string data = dataChunk(readFile(path), path);
    vo::Frame samples(data.size() / 2);
    std::memcpy(samples.data(), data.data(), samples.size() * 2);
    return samples;
}

// Exit status 0 when B, a salvaged decoding, has as many samples as A, the
// same ones outside the damaged SEGMENTS and within the first KEPT.
int salvaged(char** argv) {
    const vo::Frame a = samplesOf(argv[2]);
    const vo::Frame b = samplesOf(argv[3]);
    std::vector<int32_t> segments;
    for (const char* at = argv[4]; *at != '\0';) {
        char* end = nullptr;
        segments.push_back(static_cast<int32_t>(std::strtol(at, &end, 10)));
        at = *end == ',' ? end + 1 : end;
    }
    const std::string outside = vo::test::compareOutsideSegments(a, b, segments);
    const size_t kept = std::min(static_cast<size_t>(number(argv[5])), a.size());
    if (outside.empty() && b.size() >= kept && std::equal(a.begin(), a.begin() + kept, b.begin()))
        return 0;
    std::fprintf(stderr, "%s against %s: %s\n", argv[3], argv[2],
                 outside.empty() ? "the kept samples differ" : outside.c_str());
    return 1;
}

struct Command {
    const char* name;
    int args;
};

}  // namespace

int main(int argc, char** argv) {
    static const Command commands[] = {{"wav", 7},    {"v2", 5},       {"tag", 10},
                                       {"damage", 6}, {"truncate", 5}, {"same", 4},
                                       {"id3v2", 11}, {"salvaged", 6}, {"damage-table", 4}};
    if (argc < 2) {
        std::fprintf(stderr, "usage: gst_fixture wav|v2|tag|damage|truncate|same ...\n");
        return 2;
    }
    const std::string name = argv[1];
    if (name == "txxx" && argc >= 3) {
        prependUserTexts(argc, argv);
        return 0;
    }
    for (const Command& c : commands) {
        if (name != c.name) continue;
        if (argc != c.args) {
            std::fprintf(stderr, "gst_fixture %s: wrong number of arguments\n", c.name);
            return 2;
        }
        try {
            if (name == "wav") writeWav(argv);
            if (name == "v2") writeV2(argv);
            if (name == "tag") appendTag(argv);
            if (name == "id3v2") prependId3v2(argv);
            if (name == "damage") damage(argv);
            if (name == "truncate") truncateCopy(argv);
            if (name == "same") return same(argv);
            if (name == "salvaged") return salvaged(argv);
            if (name == "damage-table") damageTable(argv);
            return 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "gst_fixture %s: %s\n", c.name, e.what());
            return 2;
        }
    }
    std::fprintf(stderr, "gst_fixture: unknown command %s\n", argv[1]);
    return 2;
}
