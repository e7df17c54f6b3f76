// What a file is by its first bytes, whatever its name says.
#include <cstdio>
#include <cstring>

#include "codec/id3v2_tag.h"
#include "drivers/drivers.h"
#include "io/native_file.h"

namespace vo {

namespace {

bool readAt(std::FILE* file, int64_t offset, char* bytes, size_t n) {
    // std::fseek takes a long, which has only 32 bits on some platforms, so a larger offset is
    // refused before the cast could change it.
    if (offset < 0 || offset > 0x7FFFFFFF) return false;
    if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) return false;
    // A short read counts as failure, so callers never compare a partly filled buffer.
    return std::fread(bytes, 1, n, file) == n;
}

// Needs at least four readable bytes.
bool isWavStart(const char* bytes) {
    return std::memcmp(bytes, "RIFF", 4) == 0 || std::memcmp(bytes, "RF64", 4) == 0 ||
           std::memcmp(bytes, "BW64", 4) == 0;
}

}  // namespace

FileKind fileKindOf(const std::string& name) {
    if (native::isFolder(name)) return FileKind::folder;
    if (!native::exists(name)) return FileKind::missing;
    std::FILE* file = native::openForReading(name);
    if (!file) return FileKind::unreadable;
    FileKind kind = FileKind::other;
    char head[id3v2HeaderSize] = {};
    // A file shorter than id3v2HeaderSize fails here and stays other, even when it begins with
    // "RIFF".
    if (readAt(file, 0, head, sizeof head)) {
        if (isWavStart(head)) {
            kind = FileKind::wav;
        } else if (std::memcmp(head, "VO", 2) == 0) {
            // A nonzero size doubles as the offset of the first byte behind the tag.
            kind = FileKind::compressed;
        } else if (const int64_t tag = id3v2TagSize(reinterpret_cast<const uint8_t*>(head))) {
            // A tagger's tag in front: what follows it decides.
            char next[4] = {};
            if (readAt(file, tag, next, sizeof next)) {
                if (isWavStart(next)) kind = FileKind::wavBehindId3v2;
                // A second "ID3" directly behind the first tag is taken as compressed without
                // looking further.
                if (std::memcmp(next, "VO", 2) == 0 || std::memcmp(next, "ID3", 3) == 0)
                    kind = FileKind::compressed;
            }
        }
    }
    std::fclose(file);
    return kind;
}

}  // namespace vo
