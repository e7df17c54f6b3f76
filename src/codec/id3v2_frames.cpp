// Reading the frames of ID3v2.2, 2.3 and 2.4 tags into the 2.4 layout, the
// text of their frames in the four encodings, and writing 2.4 tags. Every
// read is bounded by the bytes given.
#include "codec/id3v2_frames.h"

#include "codec/id3v2_tag.h"

namespace vo {

namespace {

// Joins four bytes at seven bits each, the highest first: 00 00 02 01 gives 2 * 128 + 1 = 257. Top
// bits are not masked off, so bytes of 80 and up can push the result past 28 bits; callers compare
// it with the bytes at hand before using it.
uint32_t syncsafe(const uint8_t* p) {
    return uint32_t{p[0]} << 21 | uint32_t{p[1]} << 14 | uint32_t{p[2]} << 7 | uint32_t{p[3]};
}

// Big-endian, for a width of up to 4 bytes; more would shift the first ones out of the 32 bits.
uint32_t be(const uint8_t* p, int width) {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) v = v << 8 | p[i];
    return v;
}

// The inverse of syncsafe for values below 2^28: 257 gives 00 00 02 01. Higher bits are dropped
// without notice, so callers must keep sizes within id3v2MaxBody.
std::string syncsafeBytes(size_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[static_cast<size_t>(i)] = static_cast<char>(v >> (21 - 7 * i) & 0x7F);
    return out;
}

// FF 00 stands for FF in an unsynchronised tag or frame.
std::string resync(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        out.push_back(bytes[i]);
        // Only the one zero right after an FF goes: FF 00 00 becomes FF 00. An FF at the very end
        // has nothing to skip.
        if (static_cast<uint8_t>(bytes[i]) == 0xFF && i + 1 < bytes.size() && bytes[i + 1] == 0)
            ++i;
    }
    return out;
}

// One to four bytes by the size of the code point: E9 takes the second branch and gives C3 A9.
void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | c >> 12));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | c >> 18));
        out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The first string of a text in the given encoding (0 Latin-1, 1 UTF-16
// with a byte-order mark, 2 UTF-16 big-endian, 3 UTF-8), as UTF-8. *used is
// set to the bytes taken, its terminator included.
std::string decodeText(int encoding, const uint8_t* p, size_t n, size_t* used) {
    std::string out;
    size_t i = 0;
    if (encoding == 1 || encoding == 2) {
        // Encoding 1 without a byte-order mark is read as big-endian from its first byte.
        bool little = false;
        if (encoding == 1 && n >= 2) {
            if (p[0] == 0xFF && p[1] == 0xFE)
                little = true, i = 2;
            else if (p[0] == 0xFE && p[1] == 0xFF)
                i = 2;
        }
        uint32_t high = 0;  // a pending high surrogate
        // Takes whole 16-bit units only; an odd last byte is never read as half of one.
        for (; i + 1 < n; i += 2) {
            const uint32_t u = little ? uint32_t{p[i]} | uint32_t{p[i + 1]} << 8
                                      : uint32_t{p[i]} << 8 | uint32_t{p[i + 1]};
            if (u == 0) {
                i += 2;
                break;
            }
            if (u >= 0xD800 && u < 0xDC00) {
                // Held until the next unit: D83D then DE00 gives 10000 + (3D << 10) + 200 = 1F600.
                // A high surrogate without its low one, or a low one alone, adds nothing to the
                // text.
                high = u;
                continue;
            }
            if (u >= 0xDC00 && u < 0xE000) {
                if (high) appendUtf8(out, 0x10000 + ((high - 0xD800) << 10) + (u - 0xDC00));
                high = 0;
                continue;
            }
            high = 0;
            appendUtf8(out, u);
        }
    } else {
        for (; i < n; ++i) {
            if (p[i] == 0) {
                ++i;
                break;
            }
            // UTF-8 bytes are copied unchecked. Encoding bytes other than 1, 2 and 3 are read as
            // Latin-1, whose values equal the code points.
            if (encoding == 3)
                out.push_back(static_cast<char>(p[i]));
            else
                appendUtf8(out, p[i]);
        }
    }
    // Set before the trimming, which shortens only the text: a caller that goes on to a second
    // string needs the stored length, spaces and terminator included.
    if (used) *used = i > n ? n : i;
    while (!out.empty() && (out.back() == ' ' || out.back() == '\0')) out.pop_back();
    return out;
}

bool validId(const std::string& id) {
    for (char c : id)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// The 2.4 id of a 2.2 frame that is kept; nullptr for the others.
const char* idOfVersion2(const std::string& id) {
    static const std::pair<const char*, const char*> ids[] = {
        {"TT2", "TIT2"}, {"TP1", "TPE1"}, {"TAL", "TALB"}, {"TYE", "TDRC"},
        {"TRK", "TRCK"}, {"TCO", "TCON"}, {"COM", "COMM"}, {"TXX", "TXXX"}};
    for (const auto& [old, now] : ids)
        if (id == old) return now;
    return nullptr;
}

// A 2.3 frame in the 2.4 layout: the flags moved to their 2.4 bits, the
// data's prefixes (decompressed size, grouping id) in the 2.4 order. False
// when it cannot be carried over.
bool fromVersion3(uint8_t status, uint8_t format, Id3v2Frame& frame) {
    if (format & 0x40) return false;  // encrypted: the method byte has no 2.4 place
    // The three status bits each move one place down, then into the high byte: status 80 becomes
    // flags 4000.
    uint16_t flags = static_cast<uint16_t>((status & 0xE0) >> 1) << 8;
    std::string prefix;
    size_t at = 0;
    const auto* p = reinterpret_cast<const uint8_t*>(frame.data.data());
    uint32_t length = 0;
    // In 2.3 the decompressed size comes before the grouping id, in 2.4 after it and syncsafe.
    // With format A0, the data 00 00 01 01 05 ... becomes 05 00 00 02 01 ..., and the format byte
    // 49.
    if (format & 0x80) {
        if (frame.data.size() < 4) return false;
        length = be(p, 4);
        // A larger length would lose its high bits in syncsafeBytes.
        if (length > id3v2MaxBody) return false;
        at = 4;
    }
    if (format & 0x20) {
        if (frame.data.size() < at + 1) return false;
        prefix.push_back(frame.data[at++]);
        flags |= 0x40;
    }
    if (format & 0x80) {
        prefix += syncsafeBytes(length);
        // Marks the frame as compressed and as having a data length. id3v2FrameContent refuses
        // such a frame, but it can still be written back as stored.
        flags |= 0x08 | 0x01;
    }
    frame.data = prefix + frame.data.substr(at);
    frame.flags = flags;
    if (frame.id == "TYER") frame.id = "TDRC";
    return true;
}

}  // namespace

// REQUIRES: a header that id3v2TagSize accepts, since the version picks the layout of every frame.
// Frames come back in stored order, duplicates included.
std::vector<Id3v2Frame> readId3v2Frames(const uint8_t* header, const std::string& given) {
    std::vector<Id3v2Frame> frames;
    const int version = header[3];
    const uint8_t flags = header[5];
    // Version 2.2 uses this flag for a compression that was never defined.
    if (version == 2 && (flags & 0x40)) return frames;
    // Up to 2.3 the tag is unsynchronised as a whole, frame headers included, so this must be
    // undone before a size is read. In 2.4 the sizes count the stored bytes, and id3v2FrameContent
    // undoes each frame by itself.
    const std::string body = (version < 4 && (flags & 0x80)) ? resync(given) : given;
    const auto* p = reinterpret_cast<const uint8_t*>(body.data());
    const size_t n = body.size();
    size_t at = 0;
    if (version >= 3 && (flags & 0x40)) {
        if (n < 4) return frames;
        // The 2.3 size leaves out its own four bytes, the 2.4 size counts them. 64 bits keep the +
        // 4 from wrapping for a size near 2^32.
        const uint64_t extended = version == 3 ? uint64_t{be(p, 4)} + 4 : syncsafe(p);
        if (extended > n) return frames;
        at = static_cast<size_t>(extended);
    }
    const size_t idSize = version == 2 ? 3 : 4;
    const size_t headSize = version == 2 ? 6 : 10;
    // No id starts with a zero byte, so one here is the start of the padding.
    while (at + headSize <= n && p[at] != 0) {
        Id3v2Frame frame;
        frame.id.assign(body, at, idSize);
        const uint64_t size = version == 2   ? be(p + at + 3, 3)
                              : version == 3 ? be(p + at + 4, 4)
                                             : syncsafe(p + at + 4);
        const uint8_t status = version == 2 ? 0 : p[at + 8];
        const uint8_t format = version == 2 ? 0 : p[at + 9];
        at += headSize;
        // The loop condition keeps at within n, so the subtraction cannot wrap. A frame cut short
        // is not returned, and without its end there is no next header to find.
        if (size > n - at) break;
        frame.data.assign(body, at, static_cast<size_t>(size));
        at += static_cast<size_t>(size);
        // at is already past the data, so this and the later continues drop one frame and the walk
        // goes on.
        if (!validId(frame.id)) continue;
        if (version == 2) {
            const char* id = idOfVersion2(frame.id);
            if (!id) continue;
            frame.id = id;
        } else if (version == 3) {
            if (!fromVersion3(status, format, frame)) continue;
        } else {
            // A tag unsynchronised as a whole has every frame so (some
            // writers leave the frames' own flag clear).
            frame.flags = static_cast<uint16_t>(status << 8 | format | (flags & 0x80 ? 0x02 : 0));
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

// A frame with 5 bytes of data followed by 20 zeros ends at 10 + 5 = 15.
size_t id3v2FramesEnd(const std::string& body) {
    const auto* p = reinterpret_cast<const uint8_t*>(body.data());
    const size_t n = body.size();
    size_t at = 0;
    while (at + 10 <= n && p[at] != 0) {
        const uint64_t size = syncsafe(p + at + 4);
        // The frame runs past the body, so no byte can be told to be padding: the whole body
        // counts as in use.
        if (size > n - at - 10) return n;
        at += 10 + static_cast<size_t>(size);
    }
    // Fewer than a header's bytes left that are not padding: all in use.
    for (size_t i = at; i < n; ++i)
        if (p[i] != 0) return n;
    return at;
}

// On false, content keeps its former value.
bool id3v2FrameContent(const Id3v2Frame& frame, std::string& content) {
    const uint8_t format = frame.flags & 0xFF;
    if (format & 0x0C) return false;
    content = frame.data;
    // The grouping id is one byte and the data length four, both ahead of the content. Erasing
    // from position 0 takes what is there when the data is shorter and does not throw.
    if (format & 0x40) content.erase(0, 1);
    if (format & 0x01) content.erase(0, 4);
    if (format & 0x02) content = resync(content);
    return true;
}

std::string id3v2TextOf(const std::string& content) {
    if (content.empty()) return "";
    const auto* p = reinterpret_cast<const uint8_t*>(content.data());
    // The first byte names the encoding and is not part of the text.
    return decodeText(p[0], p + 1, content.size() - 1, nullptr);
}

std::pair<std::string, std::string> id3v2DescribedTextOf(const std::string& id,
                                                         const std::string& content) {
    // A comment has a 3-byte language after its encoding.
    const size_t skip = id == "COMM" ? 4 : 1;
    if (content.size() < skip) return {};
    const auto* p = reinterpret_cast<const uint8_t*>(content.data());
    size_t used = 0;
    std::string description = decodeText(p[0], p + skip, content.size() - skip, &used);
    // For 03, three language bytes, "a", 00, "b", skip is 4 and used 2, so the text starts at byte
    // 6. A UTF-16 text is decoded afresh, with a byte-order mark of its own.
    std::string text = decodeText(p[0], p + skip + used, content.size() - skip - used, nullptr);
    return {std::move(description), std::move(text)};
}

Id3v2Frame id3v2TextFrame(const std::string& id, const std::string& text) {
    // 03 marks the text as UTF-8; text must be so already, as nothing is converted here.
    return Id3v2Frame{id, 0, '\x03' + text};
}

Id3v2Frame id3v2CommentFrame(const std::string& text) {
    // "XXX": the language is not known.
    return Id3v2Frame{"COMM", 0, std::string("\x03XXX\0", 5) + text};
}

Id3v2Frame id3v2UserTextFrame(const std::string& description, const std::string& text) {
    // The NUL is added as a char, so it is kept. One inside description would end it early for a
    // reader.
    return Id3v2Frame{"TXXX", 0, '\x03' + description + '\0' + text};
}

size_t id3v2FramesSize(const std::vector<Id3v2Frame>& frames) {
    size_t size = 0;
    // 10 is the frame header: id 4, size 4, flags 2.
    for (const Id3v2Frame& frame : frames) size += 10 + frame.data.size();
    return size;
}

std::string id3v2TagBytes(const std::vector<Id3v2Frame>& frames, size_t padding) {
    const size_t body = id3v2FramesSize(frames) + padding;
    // The length 6 keeps the zero revision and flags bytes. The size counts frames and padding but
    // not this 10-byte header.
    std::string out = std::string("ID3\x04\0\0", 6) + syncsafeBytes(body);
    out.reserve(id3v2HeaderSize + body);
    for (const Id3v2Frame& frame : frames) {
        // The id must have exactly four characters, or the frame no longer matches the size
        // counted for it.
        out += frame.id;
        out += syncsafeBytes(frame.data.size());
        out.push_back(static_cast<char>(frame.flags >> 8));
        out.push_back(static_cast<char>(frame.flags & 0xFF));
        out += frame.data;
    }
    out.append(padding, '\0');
    return out;
}

}  // namespace vo
