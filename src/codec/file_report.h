// What a file holds, as vo -info tells it: for a compressed file its header,
// seek table, sizes, the chunks kept around the samples and its tag; for a WAV
// file what it would be stored as. The one builder of these facts: the
// console, the C interface and through it the Python package and the page all
// print or parse what it gives, so none of them walks chunks itself.
//
// Only the header, the seek table and the first bytes of the trailer are
// read, so a report is instant and its memory bounded whatever the file's size.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "codec/file_tags.h"
#include "codec/id3v2_tag.h"

namespace vo {

class CompressedFile;
class WavReader;

// The trailer is looked at in its first bytes only.
constexpr int64_t reportTrailerWindow = 1 << 20;

struct ReportChunk {
    std::string id;
    uint32_t size = 0;
};

// One file's report. New facts are added as fields (they then appear in the
// text and in the JSON with no other change); the chunk lists, the INFO texts
// and the tag have shapes of their own.
struct FileReport {
    struct Field {
        enum Kind { text, number, flag } kind;
        std::string key;  // as printed; JSON keys have '_' for ' '
        std::string value;
    };
    std::vector<Field> fields;
    std::vector<ReportChunk> headerChunks;
    std::vector<ReportChunk> trailerChunks;
    std::vector<std::pair<std::string, std::string>> info;  // LIST/INFO id and text
    std::string tagKind;  // "ID3v1", "ID3v2.3", ...; "" without a tag
    TagText tag;
    // Every tag source of the file and their merged fields.
    FileTags tags;

    void add(const std::string& key, const std::string& value);
    void number(const std::string& key, int64_t value);
    void decimal(const std::string& key, double value, const char* pattern);
    void flag(const std::string& key, bool value);

    // "key: value" lines, as vo -info prints them. Text taken from the file
    // (names, chunk ids, tags) has its control characters shown as \xNN.
    std::string text() const;
    // One JSON object and a line break, as vo -info -json prints it.
    std::string json() const;
};

// The report of an open compressed file. Reads the first bytes of the
// trailer (at most reportTrailerWindow). Throws Error when the file cannot
// tell its size (standard input, a source that cannot seek) or fails to read.
FileReport compressedFileReport(CompressedFile& file);

// The tags of an open compressed file, read as its report reads them: INFO
// chunks among the kept header bytes and, with readTrailer, the first bytes
// of the trailer (the file must then be able to seek).
FileTags compressedFileTags(CompressedFile& file, bool readTrailer);

// The report of a WAV file whose header reader has just been opened (the
// reader must be able to seek).
FileReport wavFileReport(WavReader& reader);

// Text as UTF-8: UTF-8 as it is, other bytes (an ID3v1 tag or an INFO
// chunk names no character set) taken as Latin-1.
std::string asUtf8(const std::string& text);

// text as a JSON string, quotes included (text that is not UTF-8 is taken
// as Latin-1).
std::string jsonString(const std::string& text);

// Text from a file as it goes to a console: C0 controls and DEL as \xNN.
std::string printableText(const std::string& text);

}  // namespace vo
