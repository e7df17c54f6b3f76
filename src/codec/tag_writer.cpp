// Rewriting the ID3v2 tag in front of a compressed file: in place when that
// is one write to the first page, else through a temporary file.
#include "codec/tag_writer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "codec/compressed_file.h"
#include "codec/file_tags.h"
#include "codec/id3v2_tag.h"
#include "common/error.h"
#include "io/file_stream.h"
#include "io/native_file.h"

namespace vo {

namespace {

// Bytes that change in place must lie in this first page of the file.
constexpr size_t inPlaceLimit = 4096;

// The frame id of one of the seven fields ("" for a user text).
std::string frameIdOf(const std::string& field) {
    static const std::pair<const char*, const char*> ids[] = {
        {"title", "TIT2"}, {"artist", "TPE1"}, {"album", "TALB"},  {"year", "TDRC"},
        {"track", "TRCK"}, {"genre", "TCON"},  {"comment", "COMM"}};
    for (const auto& [name, id] : ids)
        if (field == name) return id;
    return "";
}

bool validUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<uint8_t>(s[i]);
        const size_t more = c < 0x80         ? 0
                            : (c >> 5) == 6  ? 1
                            : (c >> 4) == 14 ? 2
                            : (c >> 3) == 30 ? 3
                                             : 4;
        if (more == 4 || more >= s.size() - i) {
            if (more != 0) return false;
        }
        uint32_t code = c & (0x7F >> more);
        for (size_t k = 1; k <= more; ++k) {
            const auto d = static_cast<uint8_t>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            code = code << 6 | (d & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF.
        if ((more == 1 && code < 0x80) || (more == 2 && code < 0x800) ||
            (more == 3 && code < 0x10000) || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))
            return false;
        i += more + 1;
    }
    return true;
}

// Whether frame belongs to field (canonical name).
bool holdsField(const Id3v2Frame& frame, const std::string& field) {
    const std::string id = frameIdOf(field);
    std::string content;
    if (id == "TDRC") return frame.id == "TDRC" || frame.id == "TYER";
    if (id == "COMM") {
        // The comment is the one without a description; described ones are
        // other programs' notes.
        return frame.id == "COMM" && id3v2FrameContent(frame, content) &&
               id3v2DescribedTextOf("COMM", content).first.empty();
    }
    if (!id.empty()) return frame.id == id;
    return frame.id == "TXXX" && id3v2FrameContent(frame, content) &&
           sameFieldName(id3v2DescribedTextOf("TXXX", content).first, field);
}

Id3v2Frame newFrame(const std::string& field, const std::string& value) {
    const std::string id = frameIdOf(field);
    if (id == "COMM") return id3v2CommentFrame(value);
    if (!id.empty()) return id3v2TextFrame(id, value);
    return id3v2UserTextFrame(field, value);
}

// The first ID3v2 tag of a file, as it is on the disk.
struct OldTag {
    bool present = false;
    uint8_t header[id3v2HeaderSize] = {};
    std::string body;  // everything after the header (a footer included)
    int64_t size = 0;  // header, body and footer
};

[[noreturn]] void readFailed(const std::string& name, int code) {
    throw Error(ErrorKind::io, "Error - cannot read " + name + ": " + native::reasonFor(code));
}

OldTag readOldTag(std::FILE* f, const std::string& name) {
    OldTag tag;
    errno = 0;
    const size_t got = std::fread(tag.header, 1, id3v2HeaderSize, f);
    if (std::ferror(f)) readFailed(name, errno);
    if (got < id3v2HeaderSize) return tag;
    tag.size = id3v2TagSize(tag.header);
    if (tag.size == 0) return tag;
    tag.present = true;
    tag.body.resize(static_cast<size_t>(tag.size - id3v2HeaderSize));
    errno = 0;
    if (std::fread(&tag.body[0], 1, tag.body.size(), f) != tag.body.size()) {
        if (std::ferror(f)) readFailed(name, errno);
        throw Error(ErrorKind::corrupt,
                    "Error - " + name + " is damaged: its ID3v2 tag runs past the end of the file");
    }
    return tag;
}

// Frames of a 2.4 tag that vo may write over in place: no flags (no
// extended header, footer or unsynchronisation to keep consistent).
bool plainVersion4(const OldTag& tag) {
    return tag.present && tag.header[3] == 4 && tag.header[4] == 0 && tag.header[5] == 0;
}

// times: given back to the file after the write, when not null.
void writeInPlace(const std::string& name, const std::string& bytes,
                  const native::FileAttributes* times) {
    std::FILE* f = native::openInPlace(name);
    if (!f)
        throw Error(ErrorKind::io,
                    "Error - cannot write " + name + ": " + native::reasonFor(errno));
    errno = 0;
    bool ok = std::fseek(f, id3v2HeaderSize, SEEK_SET) == 0 &&
              std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && native::syncFile(f);
    if (ok && times) ok = native::giveAttributes(f, *times);
    const int code = errno;
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        throw Error(ErrorKind::io, "Error - cannot write " + name + ": " + native::reasonFor(code));
}

native::FileTimes now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
    native::FileTimes t;
    t.accessSeconds = t.modifySeconds = static_cast<int64_t>(seconds.count());
    t.accessNanos = t.modifyNanos = static_cast<int32_t>(nanos.count());
    return t;
}

}  // namespace

std::string tagChangeProblem(const std::string& name, const std::string& value) {
    if (name.empty()) return "a field needs a name, as NAME=VALUE";
    if (name.size() > 255) return "a field name has at most 255 characters";
    for (char c : name)
        if (c < 0x20 || c > 0x7E || c == '=') return "a field name is printable ASCII without '='";
    if (!validUtf8(value)) return "the value is not UTF-8 text";
    if (value.find('\0') != std::string::npos) return "the value holds a NUL character";
    return "";
}

std::string canonicalFieldName(const std::string& name) {
    for (const char* field : tagFieldNames)
        if (sameFieldName(name, field)) return field;
    return name;
}

void applyTagChanges(std::vector<Id3v2Frame>& frames, const TagChanges& changes) {
    std::vector<Id3v2Frame> added;
    for (const auto& [given, value] : changes) {
        std::string field = canonicalFieldName(given);
        const auto holds = [&](const Id3v2Frame& f) { return holdsField(f, field); };
        // A user text keeps the spelling its description had.
        std::string content;
        for (const Id3v2Frame& f : frames)
            if (f.id == "TXXX" && holds(f) && id3v2FrameContent(f, content)) {
                field = id3v2DescribedTextOf("TXXX", content).first;
                break;
            }
        frames.erase(std::remove_if(frames.begin(), frames.end(), holds), frames.end());
        added.erase(std::remove_if(added.begin(), added.end(), holds), added.end());
        if (!value.empty()) added.push_back(newFrame(field, value));
    }
    frames.insert(frames.begin(), added.begin(), added.end());
}

TagWriteResult writeTags(const std::string& name, const TagChanges& changes, bool keepTimes) {
    for (const auto& [field, value] : changes) {
        const std::string problem = tagChangeProblem(field, value);
        if (!problem.empty())
            throw Error(ErrorKind::usage, "Error - tag field " + field + ": " + problem + ".");
    }
    TagWriteResult result;
    // Only a compressed file whose header reads is rewritten; its messages
    // name the file.
    {
        CompressedFile probe(name);
        result.keptId3v1 = probe.hasId3v1;
    }
    const std::string target = native::linkTarget(name);
    std::FILE* in = native::openForReading(target);
    if (!in) readFailed(name, errno);
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{in};
    const OldTag old = readOldTag(in, name);

    std::vector<Id3v2Frame> frames;
    if (old.present) {
        // A 2.4 footer repeats the header; it holds no frames.
        const bool footer = old.header[3] == 4 && (old.header[5] & 0x10) != 0;
        frames =
            readId3v2Frames(old.header, old.body.substr(0, old.body.size() - (footer ? 10 : 0)));
    }
    applyTagChanges(frames, changes);
    const size_t framesSize = id3v2FramesSize(frames);
    if (framesSize + tagPadding > id3v2MaxBody)
        throw Error(ErrorKind::usage, "Error - " + name + ": the tags would not fit an ID3v2 tag.");

    native::FileAttributes attributes;
    if (!native::readAttributes(target, attributes)) readFailed(name, errno);
    if (!keepTimes) attributes.times = now();

    const std::string written = id3v2TagBytes(frames, 0).substr(id3v2HeaderSize);
    if (plainVersion4(old)) {
        const size_t oldEnd = id3v2FramesEnd(old.body);
        if (oldEnd == written.size() && old.body.compare(0, oldEnd, written) == 0) return result;
        const size_t span = std::max(written.size(), oldEnd);
        if (framesSize <= old.body.size() && id3v2HeaderSize + span <= inPlaceLimit) {
            std::string bytes = written;
            bytes.resize(span, '\0');
            writeInPlace(target, bytes, keepTimes ? &attributes : nullptr);
            result.changed = result.inPlace = true;
            return result;
        }
    } else if (!old.present && frames.empty()) {
        return result;
    }

    // A new file: the tag (none when no frame is left), then every byte
    // after the old one as it was.
    KeptAttributes kept;
    kept.from = attributes;
    FileStream out(target, false, true, &kept);
    if (!frames.empty()) {
        const std::string tag = id3v2TagBytes(frames, tagPadding);
        out.write(tag.data(), tag.size());
    }
    errno = 0;
    if (std::fseek(in, static_cast<long>(old.present ? old.size : 0), SEEK_SET) != 0)
        readFailed(name, errno);
    std::vector<char> buffer(1 << 20);
    for (;;) {
        errno = 0;
        const size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
        if (std::ferror(in)) readFailed(name, errno);
        if (got == 0) break;
        out.write(buffer.data(), got);
    }
    out.commit();
    result.changed = true;
    return result;
}

}  // namespace vo
