// -info: what a compressed file holds, read from its header, seek table and
// tags alone (so it is instant on any size), or what a WAV file would be
// stored as. The same fields go out as "key: value" lines or as one JSON
// object; the keys are fixed, for scripts.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "codec/compressed_file.h"
#include "codec/vo_format.h"
#include "common/error.h"
#include "drivers/drivers.h"
#include "io/native_file.h"
#include "io/wav_file.h"
#include "io/wav_format.h"

namespace vo {

namespace {

// The trailer is looked at in its first bytes only, so a file with a huge
// trailer is answered as fast as any other.
constexpr int64_t trailerWindow = 1 << 20;

struct Chunk {
    std::string id;
    uint32_t size = 0;
};

struct InfoEntry {
    std::string id;
    std::string text;
};

// One file's fields, in output order.
struct Field {
    enum Kind { text, number, flag } kind;
    std::string key;
    std::string value;
};

struct Report {
    std::vector<Field> fields;
    std::vector<Chunk> headerChunks;
    std::vector<Chunk> trailerChunks;
    std::vector<InfoEntry> info;
    std::string tagKind;  // "" without a tag
    TagText tag;

    void add(const std::string& key, const std::string& value) {
        fields.push_back({Field::text, key, value});
    }
    void number(const std::string& key, int64_t value) {
        fields.push_back({Field::number, key, std::to_string(value)});
    }
    void decimal(const std::string& key, double value, const char* pattern) {
        char text[64];
        std::snprintf(text, sizeof text, pattern, value);
        fields.push_back({Field::number, key, text});
    }
    void flag(const std::string& key, bool value) {
        fields.push_back({Field::flag, key, value ? "yes" : "no"});
    }
};

uint32_t le32(const std::string& b, size_t at) {
    return uint32_t{static_cast<uint8_t>(b[at])} | uint32_t{static_cast<uint8_t>(b[at + 1])} << 8 |
           uint32_t{static_cast<uint8_t>(b[at + 2])} << 16 |
           uint32_t{static_cast<uint8_t>(b[at + 3])} << 24;
}

bool plausibleId(const std::string& b, size_t at) {
    if (at + 4 > b.size()) return false;
    for (size_t i = 0; i < 4; ++i) {
        const auto c = static_cast<uint8_t>(b[at + i]);
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

// The text entries of a LIST chunk of type INFO (its body).
void readInfoList(const std::string& body, std::vector<InfoEntry>& out) {
    if (body.size() < 4 || body.compare(0, 4, "INFO") != 0) return;
    size_t at = 4;
    while (at + 8 <= body.size() && plausibleId(body, at)) {
        const uint32_t size = le32(body, at + 4);
        if (size > body.size() - at - 8) break;
        std::string text = body.substr(at + 8, size);
        while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.pop_back();
        out.push_back({body.substr(at, 4), text});
        at += 8 + size + (size & 1);
    }
}

// The chunks of bytes from `at` on, walked by their size fields while they
// look like chunks; returns where the walk stopped. A streamed file's data
// chunk header, at the end of its header bytes, is not listed.
size_t walkChunks(const std::string& b, size_t at, std::vector<Chunk>& chunks,
                  std::vector<InfoEntry>& info) {
    while (at + 8 <= b.size() && plausibleId(b, at)) {
        const std::string id = b.substr(at, 4);
        const uint32_t size = le32(b, at + 4);
        if (id == "data" && at + 8 == b.size()) return b.size();
        // A size past the bytes there: not a chunk (an appended tag, say).
        if (size > b.size() - at - 8) return at;
        chunks.push_back({id, size});
        if (id == "LIST") readInfoList(b.substr(at + 8, size), info);
        at += 8 + size;
        if (at < b.size() && (size & 1)) ++at;
    }
    return at;
}

void walkTrailer(const std::string& bytes, Report& r) {
    // The odd byte of an odd-sized data chunk comes first.
    const size_t start = !plausibleId(bytes, 0) && plausibleId(bytes, 1) ? 1 : 0;
    walkChunks(bytes, start, r.trailerChunks, r.info);
}

void addFormat(Report& r, const std::string& formatChunks, int64_t samples) {
    const int32_t channels = channelCount(formatChunks);
    const int32_t rate = sampleRate(formatChunks);
    r.number("channels", channels);
    r.number("sample rate", rate);
    r.number("bits per sample", bitsPerSample(formatChunks));
    r.number("samples", samples);
    const double seconds =
        channels > 0 && rate > 0 ? static_cast<double>(samples) / channels / rate : 0.0;
    r.decimal("duration", seconds, "%.3f");
}

// Streamed sizes, which -fix-sizes mends on restoring, and a source cut
// short, which is stored as it was.
void addSourceSizes(Report& r, const SourceSizes& sizes) {
    r.flag("streamed wav", sizes.streamed);
    if (sizes.streamed)
        r.add("sizes", "streamed sizes (restore with -fix-sizes for sizes that match the audio)");
    r.flag("cut source", sizes.missingBytes > 0);
    if (sizes.missingBytes > 0) r.number("missing bytes", sizes.missingBytes);
}

std::string readAt(const std::string& name, int64_t offset, int64_t count) {
    std::ifstream in;
    native::openInput(in, name);
    std::string bytes(static_cast<size_t>(std::max<int64_t>(count, 0)), '\0');
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

int64_t fileSizeOf(const std::string& name) {
    std::ifstream in;
    native::openInput(in, name);
    return in && in.seekg(0, std::ios::end) ? static_cast<int64_t>(in.tellg()) : 0;
}

Report compressedReport(const std::string& name) {
    CompressedFile file(name);
    Report r;
    r.add("file", name);
    r.add("format", "vo");
    r.number("version", file.version);
    addFormat(r, file.formatChunks, file.totalSamples);
    r.flag("seekable", file.seekable);
    r.number("segments", file.frameCount > 0 ? file.segmentCount() : 0);
    const int64_t size = fileSizeOf(name);
    const int64_t trailerStart = file.id3v2Bytes + file.trailerOffset;
    const int64_t trailer = file.version == 3 ? std::max<int64_t>(size - trailerStart, 0) : 0;
    const bool keptDataHeader = endsWithDataHeader(file.formatChunks);
    const SourceSizes sizes = file.sourceSizes(trailer - (file.hasId3v1 ? id3TagSize : 0));
    const int64_t wavSize = 12 + static_cast<int64_t>(file.formatChunks.size()) +
                            (keptDataHeader ? 0 : 8) + 2 * int64_t{file.totalSamples} + trailer;
    r.number("compressed size", size);
    r.number("wav size", wavSize);
    r.decimal("ratio",
              wavSize > 0 ? 100.0 * static_cast<double>(size) / static_cast<double>(wavSize) : 0.0,
              "%.1f");
    char crc[16];
    std::snprintf(crc, sizeof crc, "0x%08X", file.storedCrc);
    r.add("crc", crc);
    addSourceSizes(r, sizes);
    r.number("trailer size", trailer);
    walkChunks(file.formatChunks, 0, r.headerChunks, r.info);
    // An appended ID3v1 tag is the last 128 bytes of the trailer.
    const int64_t chunkBytes = trailer - (file.hasId3v1 ? id3TagSize : 0);
    if (chunkBytes > 0)
        walkTrailer(readAt(name, trailerStart, std::min(chunkBytes, trailerWindow)), r);
    if (file.hasId3v1) {
        r.tagKind = "ID3v1";
    } else if (file.tag.hasTag) {
        r.tagKind = "ID3v2." + std::to_string(file.id3v2Version);
    }
    if (!r.tagKind.empty()) r.tag = file.tagText;
    if (file.id3v2Bytes > 0) r.number("id3v2 bytes", file.id3v2Bytes);
    return r;
}

Report wavReport(const std::string& name) {
    WavReader reader(name, nullptr);
    Report r;
    r.add("file", name);
    r.add("format", "wav");
    const int32_t samples = reader.dataSize() / 2;
    addFormat(r, reader.formatChunks(), samples);
    const int64_t size = fileSizeOf(name);
    const int64_t trailer = size - reader.headerSize() - 2 * int64_t{samples};
    r.number("wav size", size);
    SourceSizes sizes;
    sizes.streamed = reader.streamed();
    sizes.missingBytes = reader.missingBytes();
    addSourceSizes(r, sizes);
    r.number("trailer size", trailer);
    const std::string problem = pcmFormatProblem(reader.formatChunks());
    r.add("storable", problem.empty() ? "yes" : "no: the file " + problem);
    walkChunks(reader.formatChunks(), 0, r.headerChunks, r.info);
    if (trailer > 0)
        walkTrailer(readAt(name, reader.headerSize() + 2 * int64_t{samples},
                           std::min(trailer, trailerWindow)),
                    r);
    return r;
}

// Text as JSON wants it: UTF-8 as it is; other bytes (an ID3v1 tag names no
// character set) taken as Latin-1.
std::string asUtf8(const std::string& text) {
    size_t i = 0;
    bool valid = true;
    while (i < text.size() && valid) {
        const auto c = static_cast<uint8_t>(text[i]);
        const size_t n = c < 0x80         ? 1
                         : (c >> 5) == 6  ? 2
                         : (c >> 4) == 14 ? 3
                         : (c >> 3) == 30 ? 4
                                          : 0;
        if (n == 0 || i + n > text.size()) valid = false;
        for (size_t k = 1; valid && k < n; ++k)
            if ((static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80) valid = false;
        i += n;
    }
    if (valid) return text;
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<uint8_t>(ch);
        if (c < 0x80) {
            out.push_back(ch);
        } else {
            out.push_back(static_cast<char>(0xC0 | c >> 6));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (char ch : asUtf8(text)) {
        const auto c = static_cast<uint8_t>(ch);
        if (ch == '"' || ch == '\\') {
            out.push_back('\\');
            out.push_back(ch);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out.push_back(ch);
        }
    }
    return out + "\"";
}

std::string jsonKey(const std::string& key) {
    std::string k = key;
    std::replace(k.begin(), k.end(), ' ', '_');
    return jsonString(k);
}

// One line per value: text may hold no line break.
std::string oneLine(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c == '\n' || c == '\r') c = ' ';
    return out;
}

std::vector<std::pair<std::string, std::string>> tagFields(const TagText& t) {
    return {{"title", t.title}, {"artist", t.artist}, {"album", t.album},    {"year", t.year},
            {"track", t.track}, {"genre", t.genre},   {"comment", t.comment}};
}

void printText(const Report& r, std::ostream& out) {
    for (const Field& f : r.fields) out << f.key << ": " << oneLine(f.value) << '\n';
    for (const Chunk& c : r.headerChunks) out << "header chunk: " << c.id << ' ' << c.size << '\n';
    for (const Chunk& c : r.trailerChunks)
        out << "trailer chunk: " << c.id << ' ' << c.size << '\n';
    for (const InfoEntry& e : r.info) out << "info " << e.id << ": " << oneLine(e.text) << '\n';
    out << "tag: " << (r.tagKind.empty() ? "none" : r.tagKind) << '\n';
    if (!r.tagKind.empty())
        for (const auto& [key, value] : tagFields(r.tag))
            if (!value.empty()) out << "tag " << key << ": " << oneLine(value) << '\n';
}

void printChunks(const char* key, const std::vector<Chunk>& chunks, std::ostream& out) {
    out << ", " << jsonString(key) << ": [";
    for (size_t i = 0; i < chunks.size(); ++i)
        out << (i ? ", " : "") << "{\"id\": " << jsonString(chunks[i].id)
            << ", \"size\": " << chunks[i].size << '}';
    out << ']';
}

void printJson(const Report& r, std::ostream& out) {
    out << '{';
    for (size_t i = 0; i < r.fields.size(); ++i) {
        const Field& f = r.fields[i];
        out << (i ? ", " : "") << jsonKey(f.key) << ": ";
        if (f.kind == Field::number)
            out << f.value;
        else if (f.kind == Field::flag)
            out << (f.value == "yes" ? "true" : "false");
        else
            out << jsonString(f.value);
    }
    printChunks("header_chunks", r.headerChunks, out);
    printChunks("trailer_chunks", r.trailerChunks, out);
    out << ", \"info\": {";
    for (size_t i = 0; i < r.info.size(); ++i)
        out << (i ? ", " : "") << jsonString(r.info[i].id) << ": " << jsonString(r.info[i].text);
    out << "}, \"tag\": ";
    if (r.tagKind.empty()) {
        out << "null";
    } else {
        out << "{\"kind\": " << jsonString(r.tagKind);
        for (const auto& [key, value] : tagFields(r.tag))
            if (!value.empty()) out << ", " << jsonString(key) << ": " << jsonString(value);
        out << '}';
    }
    out << "}\n";
}

bool isWavName(const std::string& name) {
    const size_t slash = name.find_last_of("\\/");
    std::string file = name.substr(slash == std::string::npos ? 0 : slash + 1);
    for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return file.find(".wav") != std::string::npos;
}

}  // namespace

void printFileInfo(const std::string& name, bool json, std::ostream& out) {
    const Report r = isWavName(name) ? wavReport(name) : compressedReport(name);
    if (json) {
        printJson(r, out);
    } else {
        printText(r, out);
    }
}

}  // namespace vo
