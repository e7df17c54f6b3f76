// The frames of an ID3v2 tag as a tag editor sees them: every frame of a
// 2.2, 2.3 or 2.4 tag in the 2.4 layout (four-character ids, 2.4 flags, the
// data as stored), so that the frames vo does not edit are kept when it
// writes the tag again; and the writing of a 2.4 tag from such frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vo {

struct Id3v2Frame {
    std::string id;      // four characters
    uint16_t flags = 0;  // the 2.4 status byte (high) and format byte (low)
    std::string data;    // the bytes after the frame header, as stored
};

// The frames of a tag: header is its 10-byte header (id3v2TagSize accepts
// it), body the bytes that follow (all of them, or the first ones; a frame
// that claims more than is there ends the walk). Never throws on bad bytes.
// A 2.3 tag's frames get the 2.4 layout (TYER becomes TDRC; an encrypted
// frame, whose layout cannot be carried over, is left out). Of a 2.2 tag
// only the frames of the seven fields and user texts are kept, under their
// 2.4 ids.
std::vector<Id3v2Frame> readId3v2Frames(const uint8_t* header, const std::string& body);

// Where the frames of a 2.4 tag without an extended header or
// unsynchronisation end in its body: the first byte of its padding.
size_t id3v2FramesEnd(const std::string& body);

// The frame's bytes with the grouping id, data length and unsynchronisation
// undone; false for a compressed or encrypted frame.
bool id3v2FrameContent(const Id3v2Frame& frame, std::string& content);

// The first string of a text frame's content, as UTF-8.
std::string id3v2TextOf(const std::string& content);
// The description and the text of a comment (COMM) or user text (TXXX)
// frame's content.
std::pair<std::string, std::string> id3v2DescribedTextOf(const std::string& id,
                                                         const std::string& content);

// New frames in UTF-8: a text frame, a comment with no description, a user
// text with its description.
Id3v2Frame id3v2TextFrame(const std::string& id, const std::string& text);
Id3v2Frame id3v2CommentFrame(const std::string& text);
Id3v2Frame id3v2UserTextFrame(const std::string& description, const std::string& text);

// The bytes of the frames in a 2.4 tag, headers included, without padding.
size_t id3v2FramesSize(const std::vector<Id3v2Frame>& frames);
// A whole 2.4 tag: header, frames and padding zero bytes. REQUIRES: the
// frames and padding fit the 28 bits of the tag size.
std::string id3v2TagBytes(const std::vector<Id3v2Frame>& frames, size_t padding);

// The largest tag body the header's size can tell.
constexpr size_t id3v2MaxBody = (size_t{1} << 28) - 1;

}  // namespace vo
