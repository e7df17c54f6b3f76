// Editing the tags of a compressed file. vo writes them as an ID3v2.4 tag
// (UTF-8) in front of the file, which every reader of the format steps over:
// the stored WAV bytes are never touched, so the file restores the same WAV
// file before and after. Frames that vo does not edit (pictures, other
// taggers' fields) are kept.
//
// The file is rewritten through a temporary file that is synced and renamed
// over it (FileStream's machinery: a run that fails or is killed leaves the
// old file), leaving tagPadding bytes of padding for later edits. When the
// new frames fit the old 2.4 tag and every byte that changes lies in the
// file's first 4 KiB, they are written in place instead, in one write to
// one page, so that an interrupted edit leaves the old tag or the new one.
//
// Bytes after the file's trailer offset are the restored WAV file's; an
// ID3v1 tag that another tool appended there is kept as it is, since vo
// cannot tell it from the end of the original WAV file.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "codec/id3v2_frames.h"

namespace vo {

// Fields and their new values, applied in order; an empty value removes the
// field. A name is one of tagFieldNames in any case ("TITLE" is "title"), or
// any other, which is a user text (TXXX frame) with that description,
// matched without case ("REPLAYGAIN_TRACK_GAIN").
using TagChanges = std::vector<std::pair<std::string, std::string>>;

// The padding a rewritten tag leaves for later edits.
constexpr size_t tagPadding = 4096;

// Why a field cannot be set as given, or "" when it can: a name of printable
// ASCII characters without '=' (at most 255), a value of UTF-8 text.
std::string tagChangeProblem(const std::string& name, const std::string& value);

// The name as a field is known: the lower-case name of one of the seven,
// else the name as given.
std::string canonicalFieldName(const std::string& name);

// Applies changes to the frames of a tag: the frames of each changed field
// are removed and the new ones put first, in the order of the changes.
void applyTagChanges(std::vector<Id3v2Frame>& frames, const TagChanges& changes);

struct TagWriteResult {
    bool changed = false;    // false: the tag already held every value; nothing written
    bool inPlace = false;    // written into the old tag's padding
    bool keptId3v1 = false;  // the file ends with an ID3v1 tag, kept as it was
};

// Writes changes into the tags of compressed file name (a symbolic link's
// file is rewritten, the link kept). Throws Error naming the file: not a
// compressed file, damaged, unreadable, a folder that cannot take the
// temporary file, a full disk (the file is then as it was), or a change
// that tagChangeProblem refuses. keepTimes: the file keeps its access and
// modification times (-preserve).
TagWriteResult writeTags(const std::string& name, const TagChanges& changes,
                         bool keepTimes = false);

}  // namespace vo
