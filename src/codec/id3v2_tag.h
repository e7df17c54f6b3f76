// ID3v2 tags that taggers put at the start of a compressed file. They were
// never part of the WAV file, so the reader steps over them; their text
// frames (title, artist, album, year, track, genre, comment) stand in for an
// ID3v1 tag when the file has none.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vo {

struct Id3Tag;

constexpr int32_t id3v2HeaderSize = 10;
// The bytes of a tag that are read for its text frames; frames beyond them
// (after large pictures, say) are stepped over unread.
constexpr int64_t id3v2ReadLimit = 1 << 20;

// A tag's text fields as UTF-8, trailing spaces and NULs removed; empty when
// the tag does not hold the field.
struct TagText {
    std::string title;
    std::string artist;
    std::string album;
    std::string year;
    std::string track;
    std::string genre;
    std::string comment;
    // User texts (ID3v2 TXXX frames): description and text, the first of a
    // description (compared without case) only, texts not empty.
    std::vector<std::pair<std::string, std::string>> user;

    bool empty() const {
        return title.empty() && artist.empty() && album.empty() && year.empty() && track.empty() &&
               genre.empty() && comment.empty() && user.empty();
    }
};

// The size of the whole tag (header, body and footer) that starts with these
// 10 bytes, or 0 when they are not an ID3v2 header.
int64_t id3v2TagSize(const uint8_t* header);

// The major version (2, 3 or 4) of a header that id3v2TagSize accepts.
inline int id3v2Version(const uint8_t* header) { return header[3]; }

// The text frames of a tag: header is its 10-byte header, body the bytes that
// follow it (all of them, or the first id3v2ReadLimit). Never throws on bad
// bytes: what cannot be read is left out.
TagText parseId3v2(const uint8_t* header, const std::string& body);

// An ID3v1 record made from the fields of another tag: texts cut to the
// ID3v1 widths, the track number when it fits a byte (else 0), the genre's
// number when it is one of the table's names (else 255).
void fillTag(Id3Tag& tag, const TagText& text);

// The one reason given for a WAV file behind an ID3v2 tag, whichever name
// it has: its tag would be lost, and the WAV reader would take it for a
// compressed file.
std::string wavBehindId3v2Message(const std::string& name);

// Whether two field names or user-text descriptions are the same, ASCII
// letters compared without case.
bool sameFieldName(const std::string& a, const std::string& b);

// An ID3v2 genre ("(17)", "17", "(17)Rock" or plain text) as a name.
std::string id3v2GenreName(const std::string& text);

}  // namespace vo
