// Reading the INFO fields and merging the tag sources of a compressed file.
#include "codec/file_tags.h"

#include "codec/compressed_file.h"

namespace vo {

namespace {

// Maps a field name to its member, or to nullptr for an unknown one. Callers here dereference the
// result unchecked, so every name in tagFieldNames and in the ids table of infoTagText must have a
// branch.
std::string* mutableField(TagText& t, const std::string& key) {
    return key == "title"     ? &t.title
           : key == "artist"  ? &t.artist
           : key == "album"   ? &t.album
           : key == "year"    ? &t.year
           : key == "track"   ? &t.track
           : key == "genre"   ? &t.genre
           : key == "comment" ? &t.comment
                              : nullptr;
}

}  // namespace

const std::string* tagField(const TagText& text, const std::string& key) {
    // The cast lets both lookups share one chain; only an address is taken, and it goes back to
    // const on return.
    return mutableField(const_cast<TagText&>(text), key);
}

TagText infoTagText(const InfoEntries& info) {
    TagText t;
    // Order matters where two ids share a field: with ITRK "3" and IPRT "5" the track is "3", and
    // IPRT counts only when no ITRK entry has text.
    const std::pair<const char*, const char*> ids[] = {
        {"INAM", "title"}, {"IART", "artist"}, {"IPRD", "album"}, {"ICRD", "year"},
        {"ITRK", "track"}, {"IPRT", "track"},  {"IGNR", "genre"}, {"ICMT", "comment"}};
    for (const auto& [id, key] : ids) {
        std::string* field = mutableField(t, key);
        for (const auto& [entryId, text] : info) {
            if (entryId != id || text.empty()) continue;
            if (field->empty()) *field = text;
            break;
        }
    }
    return t;
}

FileTags mergeTags(std::vector<TagSource> sources) {
    FileTags tags;
    for (TagSource& s : sources)
        if (!s.text.empty()) tags.sources.push_back(std::move(s));
    // The index i ties from[i] to tagFieldNames[i]; the first source with a non-empty value ends
    // the search, so a blank field never hides a later source's value.
    for (size_t i = 0; i < tagFieldNames.size(); ++i) {
        std::string* field = mutableField(tags.merged, tagFieldNames[i]);
        for (const TagSource& s : tags.sources) {
            const std::string& value = *tagField(s.text, tagFieldNames[i]);
            if (value.empty()) continue;
            *field = value;
            tags.from[i] = s.kind;
            break;
        }
    }
    for (const TagSource& s : tags.sources)
        for (const auto& entry : s.text.user) {
            // Checked against the growing merged list, so a description repeated within one source
            // is also dropped, and the earliest entry stays.
            bool known = false;
            for (const auto& [description, text] : tags.merged.user)
                known = known || sameFieldName(description, entry.first);
            if (!known) {
                tags.merged.user.push_back(entry);
                tags.userFrom.push_back(s.kind);
            }
        }
    return tags;
}

FileTags fileTags(const CompressedFile& file, const InfoEntries& info) {
    std::vector<TagSource> sources;
    if (file.id3v2Bytes > 0)
        sources.push_back({"ID3v2." + std::to_string(file.id3v2Version), file.id3v2Text});
    // Push order is precedence order for mergeTags, which also drops this source if no INFO field
    // was found.
    sources.push_back({"INFO", infoTagText(info)});
    if (file.hasId3v1) {
        TagText v1 = file.tagText;
        // Track 0 is an ID3v1 tag without a track number; a field of
        // spaces holds nothing.
        if (v1.track == "0") v1.track.clear();
        for (const char* key : tagFieldNames) {
            std::string& field = *mutableField(v1, key);
            if (field.find_first_not_of(' ') == std::string::npos) field.clear();
        }
        sources.push_back({"ID3v1", v1});
    }
    return mergeTags(std::move(sources));
}

Id3Tag mergedRecord(const CompressedFile& file, const FileTags& tags) {
    if (tags.sources.empty() || (tags.sources.size() == 1 && file.hasId3v1)) return file.tag;
    Id3Tag record;
    // Merged fields can mix sources, such as an ID3v2 title with an ID3v1 comment.
    fillTag(record, tags.merged);
    return record;
}

}  // namespace vo
