// The ID3v1 tag that other tools append to a compressed file: its fields, the
// cleaning of its fixed-width text and the genre names by number.
#pragma once

#include <cstdint>
#include <string>

namespace vo {

// An ID3v1 tag as other tools append it to a compressed file. Every text field
// holds the tag bytes of its width and a NUL, trimmed with trimField.
struct Id3Tag {
    bool hasTag = false;
    char tagId[4] = {'T', 'A', 'G', '\0'};
    char title[31] = {};
    char artist[31] = {};
    char album[31] = {};
    char year[5] = {};
    char comment[30] = {};
    char track[4] = {};  // the track byte as decimal text, "0" to "255"
    uint8_t genre = 0;
};

// Writes a NUL at buffer[width], then turns trailing NULs and spaces into NULs.
// A space in position 0 stays, so a field of spaces reads as " ".
// REQUIRES: buffer holds width + 1 bytes.
void trimField(char* buffer, int32_t width);

// The genre's name for 0 ... 144, the empty string for any other number.
std::string genreName(int32_t genre);

}  // namespace vo
