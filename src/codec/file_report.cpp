// The -info report: the chunk walk over the kept header bytes and the start
// of the trailer, the sizes of the file and of the WAV file it restores, and
// the two ways of printing it.
#include "codec/file_report.h"

#include <algorithm>
#include <cstdio>

#include "codec/compressed_file.h"
#include "codec/format_version.h"
#include "codec/vo_format.h"
#include "common/byte_order.h"
#include "common/error.h"
#include "io/wav_file.h"
#include "io/wav_format.h"

namespace vo {

namespace {

// Does no bounds check of its own: the callers first make sure that at + 8 fits, so the four size
// bytes at at + 4 are there.
uint32_t le32(const std::string& b, size_t at) { return loadLe32(b.data() + at); }

// Four printable ASCII bytes, space included, so "fmt " passes. Fewer than four bytes left gives
// false rather than a read past the end, which lets callers probe an offset freely.
bool plausibleId(const std::string& b, size_t at) {
    if (at + 4 > b.size()) return false;
    for (size_t i = 0; i < 4; ++i) {
        const auto c = static_cast<uint8_t>(b[at + i]);
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

// The text entries of a LIST chunk of type INFO (its body).
void readInfoList(const std::string& body, FileReport& r) {
    // A LIST chunk of another type, or one too short to hold a type, adds nothing to the report.
    if (body.size() < 4 || body.compare(0, 4, "INFO") != 0) return;
    size_t at = 4;
    while (at + 8 <= body.size() && plausibleId(body, at)) {
        const uint32_t size = le32(body, at + 4);
        // The loop condition guarantees at + 8 <= body.size(), so the subtraction cannot wrap,
        // while at + 8 + size could where size_t has 32 bits. An entry that claims more than is
        // left ends the list; those before it are kept.
        if (size > body.size() - at - 8) break;
        // The text may be padded with zero bytes or spaces at its end. An entry of nothing but
        // padding becomes an empty string and is still listed.
        std::string text = body.substr(at + 8, size);
        while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.pop_back();
        r.info.emplace_back(body.substr(at, 4), text);
        // Entries start at even offsets: a size of 5 advances by 8 + 5 + 1 = 14. If the pad byte
        // is missing at the end, at passes the end and the loop condition stops the walk.
        at += 8 + size + (size & 1);
    }
}

// The chunks of bytes from `at` on, walked by their size fields while they
// look like chunks. A streamed file's data chunk header, at the end of its
// header bytes, is not listed.
void walkChunks(const std::string& b, size_t at, std::vector<ReportChunk>& chunks, FileReport& r) {
    while (at + 8 <= b.size() && plausibleId(b, at)) {
        const std::string id = b.substr(at, 4);
        const uint32_t size = le32(b, at + 4);
        // A nonzero size would already fail the test below, as no bytes follow; this catches a
        // data header of size 0, which would otherwise be listed as an empty chunk.
        if (id == "data" && at + 8 == b.size()) return;
        // A size past the bytes there: not a chunk (an appended tag, say).
        if (size > b.size() - at - 8) return;
        // Listed before its body is looked at, so a LIST chunk appears among the chunks whatever
        // its type.
        chunks.push_back({id, size});
        if (id == "LIST") readInfoList(b.substr(at + 8, size), r);
        at += 8 + size;
        // The pad byte is not counted in the chunk's size: a chunk of size 3 at offset 0 ends at
        // 11 and the next starts at 12.
        if (at < b.size() && (size & 1)) ++at;
    }
}

// Looks for the first offset where a whole chunk fits and walks from there. bytes may be just the
// beginning of the trailer, so a chunk that reaches past it ends the walk and is not listed.
void walkTrailer(const std::string& bytes, FileReport& r) {
    // The odd byte of an odd-sized data chunk comes first, then its pad
    // byte (which some writers leave out): the chunks start at 0, 1 or 2.
    const auto fits = [&bytes](size_t at) {
        // The same tests as walkChunks makes, so an offset accepted here is one where the walk can
        // take its first step. The order matters: the length is checked before the id and size are
        // read.
        return at + 8 <= bytes.size() && plausibleId(bytes, at) &&
               le32(bytes, at + 4) <= bytes.size() - at - 8;
    };
    size_t start = 0;
    // The lowest offset that fits wins. With an odd byte, a zero pad byte and then "LIST", offsets
    // 0 and 1 fail because the zero is not printable, and 2 is taken. If none fits, start stays 0
    // and the walk lists nothing.
    for (const size_t at : {size_t{0}, size_t{1}, size_t{2}}) {
        if (fits(at)) {
            start = at;
            break;
        }
    }
    walkChunks(bytes, start, r.trailerChunks, r);
}

// samples counts the samples of all channels together, which is why the duration divides by the
// channel count as well as by the rate.
void addFormat(FileReport& r, const std::string& formatChunks, int64_t samples) {
    const int32_t channels = channelCount(formatChunks);
    const int32_t rate = sampleRate(formatChunks);
    r.number("channels", channels);
    r.number("sample rate", rate);
    r.number("bits per sample", bitsPerSample(formatChunks));
    // What only an extensible header says: the bits of the signal within
    // the container, and the speaker positions.
    PcmLayout layout;
    // An empty problem text means that layout was filled in and can be used. For a plain header
    // neither field is reported, so their absence in the output is normal.
    if (pcmLayoutProblem(formatChunks, layout).empty() && layout.extensible) {
        r.number("valid bits", layout.validBits);
        char mask[16];
        std::snprintf(mask, sizeof mask, "0x%X", layout.channelMask);
        r.add("channel mask", mask);
    }
    r.number("samples", samples);
    // 88200 samples in 2 channels at 44100 Hz give 1.000. A header with zero channels or a zero
    // rate gives 0 instead of a division by zero, whose inf or nan would not be a JSON number.
    const double seconds =
        channels > 0 && rate > 0 ? static_cast<double>(samples) / channels / rate : 0.0;
    r.decimal("duration", seconds, "%.3f");
}

// Bytes from 0x80 up do not count as control, so UTF-8 sequences pass through the escaping byte by
// byte and stay whole.
bool isControl(uint8_t c) { return c < 0x20 || c == 0x7F; }

// Turns the label of the text report into a JSON key, "sample rate" into "sample_rate", so both
// reports share one list of fields.
std::string jsonKey(const std::string& key) {
    std::string k = key;
    std::replace(k.begin(), k.end(), ' ', '_');
    return jsonString(k);
}

// The order here is the order of printing. Empty fields are included; the callers skip them.
std::vector<std::pair<std::string, std::string>> tagFields(const TagText& t) {
    return {{"title", t.title}, {"artist", t.artist}, {"album", t.album},    {"year", t.year},
            {"track", t.track}, {"genre", t.genre},   {"comment", t.comment}};
}

// A user text listed under its description, unless that is one of the
// fields' names (which it would hide).
bool listedUserText(const std::string& description) {
    for (const char* key : tagFieldNames)
        if (sameFieldName(description, key)) return false;
    return true;
}

// The fields of a source, then its user texts (ReplayGain, say).
std::vector<std::pair<std::string, std::string>> sourceFields(const TagText& t) {
    std::vector<std::pair<std::string, std::string>> fields = tagFields(t);
    for (const auto& entry : t.user)
        if (listedUserText(entry.first)) fields.push_back(entry);
    return fields;
}

// Begins with a comma, so out must already hold a member of the object. The ids go through
// jsonString because a printable id can still contain a quote or a backslash.
void jsonChunks(const char* key, const std::vector<ReportChunk>& chunks, std::string& out) {
    out += ", " + jsonString(key) + ": [";
    for (size_t i = 0; i < chunks.size(); ++i)
        out += (i ? ", " : "") + std::string("{\"id\": ") + jsonString(chunks[i].id) +
               ", \"size\": " + std::to_string(chunks[i].size) + '}';
    out += ']';
}

}  // namespace

// Returns text unchanged when its bytes have the form of UTF-8, the empty string included.
// Otherwise the whole text is read as Latin-1, so one bad byte converts the others from 0x80 up
// too.
std::string asUtf8(const std::string& text) {
    size_t i = 0;
    bool valid = true;
    while (i < text.size() && valid) {
        const auto c = static_cast<uint8_t>(text[i]);
        // The leading bits give the length of the sequence: 0xC3 >> 5 is 6, so two bytes. A
        // continuation byte in lead position, or 0xF8 and above, gives 0 and makes the text
        // invalid.
        const size_t n = c < 0x80         ? 1
                         : (c >> 5) == 6  ? 2
                         : (c >> 4) == 14 ? 3
                         : (c >> 3) == 30 ? 4
                                          : 0;
        // Clearing valid here also keeps the loop below from running, so a sequence cut off by the
        // end of the text is not read past it.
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
            // A Latin-1 byte is its own code point and takes two bytes in UTF-8: 0xE9 becomes 0xC0
            // | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            out.push_back(static_cast<char>(0xC0 | c >> 6));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Returns the text with its surrounding quotes. Converting to UTF-8 first matters, as tag texts in
// other encodings would make the JSON unreadable to a parser.
std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (char ch : asUtf8(text)) {
        const auto c = static_cast<uint8_t>(ch);
        if (ch == '"' || ch == '\\') {
            out.push_back('\\');
            out.push_back(ch);
        } else if (isControl(c)) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out.push_back(ch);
        }
    }
    return out + "\"";
}

// Keeps one value on one line: a newline inside a tag prints as \x0a and cannot pass for another
// line of the report. Unlike jsonString it leaves the encoding, quotes and backslashes as they
// are.
std::string printableText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<uint8_t>(ch);
        if (isControl(c)) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

void FileReport::add(const std::string& key, const std::string& value) {
    fields.push_back({Field::text, key, value});
}

void FileReport::number(const std::string& key, int64_t value) {
    fields.push_back({Field::number, key, std::to_string(value)});
}

// pattern must be a printf format for one double. json() copies the result unquoted, so it must
// also read as a JSON number; text beyond 63 characters is cut off.
void FileReport::decimal(const std::string& key, double value, const char* pattern) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    fields.push_back({Field::number, key, text});
}

// The words are for the text report; json() compares the value with "yes" to write true or false,
// so the two must change together.
void FileReport::flag(const std::string& key, bool value) {
    fields.push_back({Field::flag, key, value ? "yes" : "no"});
}

std::string FileReport::text() const {
    std::string out;
    // Escapes the value but not head. Ids and user descriptions come from the file, so the calls
    // below pass them through printableText before they put them into head.
    const auto line = [&out](const std::string& head, const std::string& value) {
        out += head + printableText(value) + '\n';
    };
    for (const Field& f : fields) line(f.key + ": ", f.value);
    for (const ReportChunk& c : headerChunks)
        line("header chunk: ", c.id + ' ' + std::to_string(c.size));
    for (const ReportChunk& c : trailerChunks)
        line("trailer chunk: ", c.id + ' ' + std::to_string(c.size));
    for (const auto& [id, value] : info) line("info " + printableText(id) + ": ", value);
    line("tag: ", tagKind.empty() ? "none" : tagKind);
    if (!tagKind.empty())
        for (const auto& [key, value] : tagFields(tag))
            if (!value.empty()) line("tag " + key + ": ", value);
    for (const TagSource& s : tags.sources)
        for (const auto& [key, value] : sourceFields(s.text))
            if (!value.empty()) line("source " + s.kind + ' ' + printableText(key) + ": ", value);
    // tags.from runs parallel to tagFieldNames, and an empty entry means that no source gave this
    // field. The source is shown in brackets after the value.
    for (size_t i = 0; i < tagFieldNames.size(); ++i)
        if (!tags.from[i].empty())
            line("merged " + std::string(tagFieldNames[i]) + ": ",
                 *tagField(tags.merged, tagFieldNames[i]) + " (" + tags.from[i] + ')');
    // userFrom is indexed like merged.user, so i must stay the index in the full list even where
    // an entry is skipped.
    for (size_t i = 0; i < tags.merged.user.size(); ++i)
        if (listedUserText(tags.merged.user[i].first))
            line("merged " + printableText(tags.merged.user[i].first) + ": ",
                 tags.merged.user[i].second + " (" + tags.userFrom[i] + ')');
    return out;
}

std::string FileReport::json() const {
    std::string out = "{";
    for (size_t i = 0; i < fields.size(); ++i) {
        const Field& f = fields[i];
        out += (i ? ", " : "") + jsonKey(f.key) + ": ";
        // Numbers were formatted when they were added and go out without quotes, with the same
        // digits as in the text report.
        if (f.kind == Field::number)
            out += f.value;
        else if (f.kind == Field::flag)
            out += f.value == "yes" ? "true" : "false";
        else
            out += jsonString(f.value);
    }
    jsonChunks("header_chunks", headerChunks, out);
    jsonChunks("trailer_chunks", trailerChunks, out);
    out += ", \"info\": {";
    for (size_t i = 0; i < info.size(); ++i)
        out += (i ? ", " : "") + jsonString(info[i].first) + ": " + jsonString(info[i].second);
    out += "}, \"tag\": ";
    // A file without a tag gives null, not an empty object. With one, kind is written first, so
    // the fields after it can each start with a comma.
    if (tagKind.empty()) {
        out += "null";
    } else {
        out += "{\"kind\": " + jsonString(tagKind);
        for (const auto& [key, value] : tagFields(tag))
            if (!value.empty()) out += ", " + jsonString(key) + ": " + jsonString(value);
        out += '}';
    }
    out += ", \"tag_sources\": [";
    for (size_t i = 0; i < tags.sources.size(); ++i) {
        out += (i ? ", " : "") + std::string("{\"kind\": ") + jsonString(tags.sources[i].kind);
        for (const auto& [key, value] : sourceFields(tags.sources[i].text))
            if (!value.empty()) out += ", " + jsonString(key) + ": " + jsonString(value);
        out += '}';
    }
    // Both objects are built in the same passes, so each key in tags has its source under the same
    // key in tags_from.
    std::string merged, from;
    for (size_t i = 0; i < tagFieldNames.size(); ++i) {
        if (tags.from[i].empty()) continue;
        // Testing merged is enough for both strings, since they gain their entries together. The
        // separator must be taken before merged grows.
        const std::string sep = merged.empty() ? "" : ", ";
        merged += sep + jsonString(tagFieldNames[i]) + ": " +
                  jsonString(*tagField(tags.merged, tagFieldNames[i]));
        from += sep + jsonString(tagFieldNames[i]) + ": " + jsonString(tags.from[i]);
    }
    for (size_t i = 0; i < tags.merged.user.size(); ++i) {
        const auto& [description, text] = tags.merged.user[i];
        if (!listedUserText(description)) continue;
        const std::string sep = merged.empty() ? "" : ", ";
        merged += sep + jsonString(description) + ": " + jsonString(text);
        from += sep + jsonString(description) + ": " + jsonString(tags.userFrom[i]);
    }
    out += "], \"tags\": {" + merged + "}, \"tags_from\": {" + from + '}';
    return out + "}\n";
}

namespace {

// Streamed sizes, which -fix-sizes mends on restoring, and a source cut
// short, which is stored as it was.
void addSourceSizes(FileReport& r, const SourceSizes& sizes) {
    r.flag("streamed wav", sizes.streamed);
    if (sizes.streamed)
        r.add("sizes", "streamed sizes (restore with -fix-sizes for sizes that match the audio)");
    r.flag("cut source", sizes.missingBytes > 0);
    if (sizes.missingBytes > 0) r.number("missing bytes", sizes.missingBytes);
}

}  // namespace

FileReport compressedFileReport(CompressedFile& file) {
    const int64_t size = file.fileSize();
    if (size < 0)
        throw Error(ErrorKind::usage,
                    "Error - " + file.name + " cannot tell its size: a report needs a file.");
    FileReport r;
    r.add("file", file.name);
    r.add("format", "vo");
    r.number("version", file.format().number);
    r.add("rules", formatRuleNames(file.format().rules));
    if (file.layout.split()) {
        // The channels of each coded stream: "0+1, 2, 3, 4+5" for 5.1.
        std::string streams;
        for (const ChannelStream& stream : file.layout.streams) {
            if (!streams.empty()) streams += ", ";
            for (size_t i = 0; i < stream.size(); ++i)
                streams += (i > 0 ? "+" : "") + std::to_string(stream[i]);
        }
        r.add("streams", streams);
    }
    addFormat(r, file.formatChunks, file.totalSamples);
    r.flag("seekable", file.seekable);
    // An empty file reports 0 segments without asking segmentCount.
    r.number("segments", file.frameCount > 0 ? file.segmentCount() : 0);
    // The stored offset does not count an ID3v2 tag in front of the compressed data. With a tag of
    // 1000 bytes and an offset of 5000, the trailer starts at 6000; a file of 6400 bytes then has
    // 400 bytes of it.
    const int64_t trailerStart = file.id3v2Bytes + file.trailerOffset;
    // Clamped to 0 for a file that ends before its trailer would start. A format without a trailer
    // offset reports no trailer.
    const int64_t trailer =
        file.format().hasTrailerOffset ? std::max<int64_t>(size - trailerStart, 0) : 0;
    const SourceSizes sizes = file.sourceSizes(trailer);
    // The restored file: the header as restoring writes it, the samples and
    // the trailer.
    const int64_t wavSize =
        static_cast<int64_t>(
            restoredWavHeader(file.riffHeader, file.formatChunks, file.totalSamples, false)
                .size()) +
        file.sampleWidth * int64_t{file.totalSamples} + trailer;
    r.number("compressed size", size);
    r.number("wav size", wavSize);
    // The compressed size as a percentage of the WAV size, so smaller is better: 600 bytes for
    // 1000 gives 60.0.
    r.decimal("ratio",
              wavSize > 0 ? 100.0 * static_cast<double>(size) / static_cast<double>(wavSize) : 0.0,
              "%.1f");
    char crc[16];
    // Added as text, because JSON has no hexadecimal numbers.
    std::snprintf(crc, sizeof crc, "0x%08X", file.storedCrc);
    r.add("crc", crc);
    addSourceSizes(r, sizes);
    r.number("trailer size", trailer);
    // Besides listing the chunks, this walk and the trailer's collect the INFO entries in r.info,
    // the header's first. Both must run before fileTags reads them.
    walkChunks(file.formatChunks, 0, r.headerChunks, r);
    // An appended ID3v1 tag is the last 128 bytes of the trailer.
    const int64_t chunkBytes = trailer - (file.hasId3v1 ? id3TagSize : 0);
    if (chunkBytes > 0)
        walkTrailer(file.readTrailerStart(std::min(chunkBytes, reportTrailerWindow)), r);
    // An ID3v1 tag at the end decides the kind shown even when file.tag holds one as well.
    if (file.hasId3v1) {
        r.tagKind = "ID3v1";
    } else if (file.tag.hasTag) {
        r.tagKind = "ID3v2." + std::to_string(file.id3v2Version);
    }
    if (!r.tagKind.empty()) r.tag = file.tagText;
    if (file.id3v2Bytes > 0) r.number("id3v2 bytes", file.id3v2Bytes);
    r.tags = fileTags(file, r.info);
    return r;
}

// Makes the same walks as the full report, with a FileReport used just to collect the INFO
// entries. Without readTrailer, INFO entries behind the samples are not found, but the trailer is
// not read.
FileTags compressedFileTags(CompressedFile& file, bool readTrailer) {
    FileReport r;
    walkChunks(file.formatChunks, 0, r.headerChunks, r);
    const int64_t size = file.fileSize();
    const int64_t trailerStart = file.id3v2Bytes + file.trailerOffset;
    // An unknown size counts as no trailer here, where the full report throws, so tags can still
    // be had from a source that cannot tell its size.
    const int64_t trailer = readTrailer && file.format().hasTrailerOffset && size >= 0
                                ? std::max<int64_t>(size - trailerStart, 0)
                                : 0;
    // With no trailer read and an ID3v1 tag present this is negative, which the test below also
    // treats as nothing to walk.
    const int64_t chunkBytes = trailer - (file.hasId3v1 ? id3TagSize : 0);
    if (chunkBytes > 0)
        walkTrailer(file.readTrailerStart(std::min(chunkBytes, reportTrailerWindow)), r);
    return fileTags(file, r.info);
}

FileReport wavFileReport(WavReader& reader) {
    const int64_t size = reader.fileSize();
    if (size < 0)
        throw Error(ErrorKind::usage, "Error - " + reader.fileName() +
                                          " cannot tell its size: a report needs a file.");
    FileReport r;
    r.add("file", reader.fileName());
    r.add("format", "wav");
    // vo stores 16-bit samples, and 8-bit ones in format version 4.
    std::string problem = pcmFormatProblem(reader.formatChunks());
    PcmLayout layout;
    const bool eightBit =
        pcmLayoutProblem(reader.formatChunks(), layout).empty() && layout.containerBytes == 1;
    // pcmFormatProblem reports a problem for samples other than 16-bit; clearing it makes an 8-bit
    // file count as storable below.
    if (eightBit) problem.clear();
    const int32_t width = eightBit ? 1 : 2;
    // The division drops an incomplete last sample. With 1001 data bytes of 16-bit samples it
    // gives 500, and the odd byte becomes the first byte of the trailer, where walkTrailer expects
    // it.
    const int64_t samples = reader.dataSize() / width;
    addFormat(r, reader.formatChunks(), samples);
    const int64_t trailerStart = reader.headerSize() + width * int64_t{samples};
    const int64_t trailer = size - trailerStart;
    r.number("wav size", size);
    SourceSizes sizes;
    sizes.streamed = reader.streamed();
    // Bytes missing from the data chunk and bytes missing after it are reported as one number.
    sizes.missingBytes = reader.missingBytes() + reader.tailMissingBytes();
    sizes.tailCut = reader.tailMissingBytes() > 0;
    sizes.headerCut = reader.headerCut();
    addSourceSizes(r, sizes);
    r.number("trailer size", trailer);
    r.add("storable", problem.empty() ? "yes" : "no: the file " + problem);
    walkChunks(reader.formatChunks(), 0, r.headerChunks, r);
    // Bytes are read from the file only when some follow the samples, and no more than the
    // report's window.
    if (trailer > 0)
        walkTrailer(reader.bytesAt(trailerStart, std::min(trailer, reportTrailerWindow)), r);
    // INFO entries are the one source of tags for a WAV file here, so the merge must follow both
    // walks, which fill r.info.
    r.tags = mergeTags({{"INFO", infoTagText(r.info)}});
    return r;
}

}  // namespace vo
