// Reading ID3v2.2, 2.3 and 2.4 tags: the header's syncsafe size, the
// extended header, unsynchronisation, and the text frames in their four
// encodings. Everything is bounded by the bytes given; a frame that claims
// more than is there ends the walk.
#include "codec/id3v2_tag.h"

#include <algorithm>
#include <cstring>

#include "codec/id3_tag.h"

namespace vo {

namespace {

uint32_t syncsafe(const uint8_t* p) {
    return uint32_t{p[0]} << 21 | uint32_t{p[1]} << 14 | uint32_t{p[2]} << 7 | uint32_t{p[3]};
}

uint32_t be(const uint8_t* p, int width) {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) v = v << 8 | p[i];
    return v;
}

// FF 00 stands for FF in an unsynchronised tag or frame.
std::string resync(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        out.push_back(bytes[i]);
        if (static_cast<uint8_t>(bytes[i]) == 0xFF && i + 1 < bytes.size() && bytes[i + 1] == 0)
            ++i;
    }
    return out;
}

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
        bool little = false;
        if (encoding == 1 && n >= 2) {
            if (p[0] == 0xFF && p[1] == 0xFE)
                little = true, i = 2;
            else if (p[0] == 0xFE && p[1] == 0xFF)
                i = 2;
        }
        uint32_t high = 0;  // a pending high surrogate
        for (; i + 1 < n; i += 2) {
            const uint32_t u = little ? uint32_t{p[i]} | uint32_t{p[i + 1]} << 8
                                      : uint32_t{p[i]} << 8 | uint32_t{p[i + 1]};
            if (u == 0) {
                i += 2;
                break;
            }
            if (u >= 0xD800 && u < 0xDC00) {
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
            if (encoding == 3)
                out.push_back(static_cast<char>(p[i]));
            else
                appendUtf8(out, p[i]);
        }
    }
    if (used) *used = i > n ? n : i;
    while (!out.empty() && (out.back() == ' ' || out.back() == '\0')) out.pop_back();
    return out;
}

// A text frame: the encoding byte, then the text.
std::string textFrame(const std::string& data) {
    if (data.empty()) return "";
    const auto* p = reinterpret_cast<const uint8_t*>(data.data());
    return decodeText(p[0], p + 1, data.size() - 1, nullptr);
}

// A comment frame: encoding, 3-byte language, a short description, the text.
std::string commentFrame(const std::string& data) {
    if (data.size() < 4) return "";
    const auto* p = reinterpret_cast<const uint8_t*>(data.data());
    size_t used = 0;
    decodeText(p[0], p + 4, data.size() - 4, &used);
    return decodeText(p[0], p + 4 + used, data.size() - 4 - used, nullptr);
}

void keep(std::string& field, const std::string& value) {
    if (field.empty()) field = value;
}

void takeFrame(TagText& text, const std::string& id, const std::string& data) {
    if (id == "TIT2" || id == "TT2")
        keep(text.title, textFrame(data));
    else if (id == "TPE1" || id == "TP1")
        keep(text.artist, textFrame(data));
    else if (id == "TALB" || id == "TAL")
        keep(text.album, textFrame(data));
    else if (id == "TYER" || id == "TYE" || id == "TDRC")
        keep(text.year, textFrame(data));
    else if (id == "TRCK" || id == "TRK")
        keep(text.track, textFrame(data));
    else if (id == "TCON" || id == "TCO")
        keep(text.genre, id3v2GenreName(textFrame(data)));
    else if (id == "COMM" || id == "COM")
        keep(text.comment, commentFrame(data));
}

// Copies text into a field of width bytes and its NUL, cut so that no UTF-8
// character is split.
void fillField(char* field, size_t width, const std::string& text) {
    size_t n = std::min(width, text.size());
    if (n < text.size())
        while (n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
    // As trimField leaves an ID3v1 field: no trailing spaces.
    while (n > 1 && text[n - 1] == ' ') --n;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

}  // namespace

void fillTag(Id3Tag& tag, const TagText& text) {
    tag = Id3Tag();
    tag.hasTag = true;
    fillField(tag.title, 30, text.title);
    fillField(tag.artist, 30, text.artist);
    fillField(tag.album, 30, text.album);
    fillField(tag.year, 4, text.year);
    fillField(tag.comment, 29, text.comment);
    // "3/12" is track 3 of 12; the ID3v1 field holds a byte.
    int32_t track = 0;
    for (size_t i = 0; i < text.track.size() && text.track[i] >= '0' && text.track[i] <= '9'; ++i)
        track = std::min(track * 10 + (text.track[i] - '0'), 1000);
    const std::string digits = std::to_string(track <= 255 ? track : 0);
    std::memcpy(tag.track, digits.c_str(), digits.size() + 1);
    tag.genre = 255;
    for (int32_t g = 0; g < 145; ++g)
        if (!text.genre.empty() && genreName(g) == text.genre) tag.genre = static_cast<uint8_t>(g);
}

int64_t id3v2TagSize(const uint8_t* h) {
    if (std::memcmp(h, "ID3", 3) != 0) return 0;
    if (h[3] < 2 || h[3] > 4 || h[4] == 0xFF) return 0;
    for (int i = 6; i < 10; ++i)
        if (h[i] & 0x80) return 0;
    const bool footer = h[3] == 4 && (h[5] & 0x10) != 0;
    return id3v2HeaderSize + int64_t{syncsafe(h + 6)} + (footer ? 10 : 0);
}

std::string wavBehindId3v2Message(const std::string& name) {
    return "Error - file " + name +
           " is a WAV file with an ID3v2 tag in front, which vo does not store: remove the tag "
           "to compress it.";
}

std::string id3v2GenreName(const std::string& text) {
    // "(n)" with an optional refinement after it, or the number alone.
    size_t i = 0;
    const bool paren = !text.empty() && text[0] == '(';
    if (paren) i = 1;
    size_t digits = i;
    int32_t n = 0;
    while (digits < text.size() && digits - i < 3 && text[digits] >= '0' && text[digits] <= '9')
        n = n * 10 + (text[digits++] - '0');
    if (digits == i) return text;
    if (paren) {
        if (digits >= text.size() || text[digits] != ')') return text;
        const std::string rest = text.substr(digits + 1);
        return rest.empty() ? genreName(n) : rest;
    }
    return digits == text.size() ? genreName(n) : text;
}

TagText parseId3v2(const uint8_t* header, const std::string& given) {
    TagText text;
    const int version = header[3];
    const uint8_t flags = header[5];
    // Version 2.2 uses this flag for a compression that was never defined.
    if (version == 2 && (flags & 0x40)) return text;
    const std::string body = (version < 4 && (flags & 0x80)) ? resync(given) : given;
    const auto* p = reinterpret_cast<const uint8_t*>(body.data());
    const size_t n = body.size();
    size_t at = 0;
    if (version >= 3 && (flags & 0x40)) {
        if (n < 4) return text;
        const uint64_t extended = version == 3 ? uint64_t{be(p, 4)} + 4 : syncsafe(p);
        if (extended > n) return text;
        at = static_cast<size_t>(extended);
    }
    const size_t idSize = version == 2 ? 3 : 4;
    const size_t headSize = version == 2 ? 6 : 10;
    while (at + headSize <= n && p[at] != 0) {
        const std::string id(body, at, idSize);
        uint64_t size = version == 2   ? be(p + at + 3, 3)
                        : version == 3 ? be(p + at + 4, 4)
                                       : syncsafe(p + at + 4);
        const uint8_t format = version == 2 ? 0 : p[at + 9];
        at += headSize;
        if (size > n - at) break;
        std::string data(body, at, static_cast<size_t>(size));
        at += static_cast<size_t>(size);
        bool usable = true;
        if (version == 3) {
            if (format & 0xC0) usable = false;                // compressed or encrypted
            if (usable && (format & 0x20)) data.erase(0, 1);  // group id
        } else if (version == 4) {
            if (format & 0x0C) usable = false;
            if (usable && (format & 0x40)) data.erase(0, 1);
            if (usable && (format & 0x01)) data.erase(0, 4);  // data length
            if (usable && (format & 0x02)) data = resync(data);
        }
        if (usable) takeFrame(text, id, data);
    }
    return text;
}

}  // namespace vo
