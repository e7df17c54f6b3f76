// Reading the seven fields of ID3v2.2, 2.3 and 2.4 tags from their frames
// (id3v2_frames reads those, bounded by the bytes given), the header's
// syncsafe size, and the ID3v1 record made from the fields.
#include "codec/id3v2_tag.h"

#include <algorithm>
#include <cstring>

#include "codec/id3_tag.h"
#include "codec/id3v2_frames.h"

namespace vo {

namespace {

uint32_t syncsafe(const uint8_t* p) {
    return uint32_t{p[0]} << 21 | uint32_t{p[1]} << 14 | uint32_t{p[2]} << 7 | uint32_t{p[3]};
}

void keep(std::string& field, const std::string& value) {
    if (field.empty()) field = value;
}

void keepUserText(std::vector<std::pair<std::string, std::string>>& user,
                  std::pair<std::string, std::string> entry) {
    if (entry.first.empty() || entry.second.empty()) return;
    for (const auto& [description, text] : user)
        if (sameFieldName(description, entry.first)) return;
    user.push_back(std::move(entry));
}

// A frame of the seven fields, in the 2.4 layout (2.2 and 2.3 frames have
// been given it).
void takeFrame(TagText& text, const std::string& id, const std::string& data) {
    if (id == "TIT2")
        keep(text.title, id3v2TextOf(data));
    else if (id == "TPE1")
        keep(text.artist, id3v2TextOf(data));
    else if (id == "TALB")
        keep(text.album, id3v2TextOf(data));
    else if (id == "TYER" || id == "TDRC")
        keep(text.year, id3v2TextOf(data));
    else if (id == "TRCK")
        keep(text.track, id3v2TextOf(data));
    else if (id == "TCON")
        keep(text.genre, id3v2GenreName(id3v2TextOf(data)));
    else if (id == "COMM")
        keep(text.comment, id3v2DescribedTextOf(id, data).second);
    else if (id == "TXXX")
        keepUserText(text.user, id3v2DescribedTextOf(id, data));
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

bool sameFieldName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto fold = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

TagText parseId3v2(const uint8_t* header, const std::string& given) {
    TagText text;
    std::string content;
    for (const Id3v2Frame& frame : readId3v2Frames(header, given))
        if (id3v2FrameContent(frame, content)) takeFrame(text, frame.id, content);
    return text;
}

}  // namespace vo
