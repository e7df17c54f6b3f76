// -info: what a compressed file holds, or what a WAV file would be stored as,
// printed from the library's report as "key: value" lines or as one JSON
// object (the keys are fixed, for scripts); -tags and -tag-from: the fields
// of its tags.
#include <cctype>
#include <ostream>
#include <string>

#include "codec/compressed_file.h"
#include "codec/file_report.h"
#include "drivers/drivers.h"
#include "io/wav_file.h"

namespace vo {

namespace {

// Only the last path component counts, and ".wav" may stand anywhere in it, in any case:
// "A.WAV.bak" matches, "x.wav/song.vo" does not. The unsigned char cast is needed because tolower
// is undefined for most negative values.
bool isWavName(const std::string& name) {
    const size_t slash = name.find_last_of("\\/");
    std::string file = name.substr(slash == std::string::npos ? 0 : slash + 1);
    for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return file.find(".wav") != std::string::npos;
}

FileReport reportOf(const std::string& name) {
    if (isWavName(name)) {
        WavReader reader(name, nullptr);
        return wavFileReport(reader);
    }
    CompressedFile file(name);
    return compressedFileReport(file);
}

}  // namespace

std::vector<ListedTag> listedTags(const std::string& name) {
    FileTags tags;
    if (isWavName(name)) {
        WavReader reader(name, nullptr);
        tags = mergeTags({{"INFO", infoTagText(wavFileReport(reader).info)}});
    } else {
        CompressedFile file(name);
        tags = compressedFileTags(file, true);
    }
    std::vector<ListedTag> listed;
    for (size_t i = 0; i < tagFieldNames.size(); ++i)
        if (!tags.from[i].empty())
            listed.push_back(
                {tagFieldNames[i], *tagField(tags.merged, tagFieldNames[i]), tags.from[i]});
    // A user text named as one of the fields would read as that field.
    for (size_t i = 0; i < tags.merged.user.size(); ++i)
        if (!tagField(tags.merged, canonicalFieldName(tags.merged.user[i].first)))
            listed.push_back(
                {tags.merged.user[i].first, tags.merged.user[i].second, tags.userFrom[i]});
    return listed;
}

void printFileTags(const std::string& name, bool json, bool named, std::ostream& out) {
    const std::vector<ListedTag> listed = listedTags(name);
    if (!json) {
        for (const ListedTag& t : listed)
            out << (named ? printableText(name) + ": " : "") << printableText(t.field) << '='
                << printableText(t.value) << '\n';
        return;
    }
    std::string fields, sources;
    for (const ListedTag& t : listed) {
        const std::string sep = fields.empty() ? "" : ", ";
        fields += sep + jsonString(t.field) + ": " + jsonString(t.value);
        sources += sep + jsonString(t.field) + ": " + jsonString(t.source);
    }
    out << "{\"file\": " << jsonString(name) << ", \"tags\": {" << fields << "}, \"tags_from\": {"
        << sources << "}}\n";
}

// Text of an ID3v1 tag or an INFO chunk names no character set: what is
// not UTF-8 is taken as Latin-1, as the report shows it.
TagChanges tagsOfFile(const std::string& name) {
    TagChanges changes;
    for (const ListedTag& t : listedTags(name)) changes.emplace_back(t.field, asUtf8(t.value));
    return changes;
}

void printFileInfo(const std::string& name, bool json, std::ostream& out) {
    const FileReport r = reportOf(name);
    out << (json ? r.json() : r.text());
}

}  // namespace vo
