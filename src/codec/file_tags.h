// The tags a compressed file carries, from all three places they can be: an
// ID3v2 tag in front, LIST/INFO chunks among the kept WAV header or trailer
// bytes, and an ID3v1 tag at the end. Each is read as it is (its source) and
// the three are merged field by field: ID3v2 wins over INFO over ID3v1.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "codec/id3v2_tag.h"

namespace vo {

class CompressedFile;
struct Id3Tag;

// LIST/INFO entries: the four-character id and the text.
using InfoEntries = std::vector<std::pair<std::string, std::string>>;

// The field names in the order they are listed.
constexpr std::array<const char*, 7> tagFieldNames = {"title", "artist", "album",  "year",
                                                      "track", "genre",  "comment"};

// The field of text named key; nullptr for a name not in tagFieldNames.
const std::string* tagField(const TagText& text, const std::string& key);

// The fields of INFO entries: INAM, IART, IPRD, ICRD, ITRK (or IPRT), IGNR
// and ICMT; the first entry of an id counts.
TagText infoTagText(const InfoEntries& info);

struct TagSource {
    std::string kind;  // "ID3v2.3", "INFO", "ID3v1", ...
    TagText text;
};

struct FileTags {
    // The sources that hold at least one field, in precedence order.
    std::vector<TagSource> sources;
    TagText merged;
    // For each of tagFieldNames, the kind of the source that gave the merged
    // field ("" when none has it).
    std::array<std::string, tagFieldNames.size()> from;
    // For each of merged.user, the kind of the source that gave it.
    std::vector<std::string> userFrom;
};

// The merged tags of the sources given in precedence order (empty ones are
// left out).
FileTags mergeTags(std::vector<TagSource> sources);

// The tags of an open file whose INFO entries (header and trailer) are given.
FileTags fileTags(const CompressedFile& file, const InfoEntries& info);

// The record that players show: the file's ID3v1 tag when it is the only
// source (or every source is blank), else the merged fields cut to the
// record's widths.
Id3Tag mergedRecord(const CompressedFile& file, const FileTags& tags);

}  // namespace vo
