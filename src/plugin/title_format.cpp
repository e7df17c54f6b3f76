// Title formats from the settings file, their expansion, and bounded copies
// into the host's buffers.
#include "plugin/title_format.h"

#include <cstring>
#include <fstream>
#include <utility>

#include "io/native_file.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vo::plugin {

namespace {

// Paths come from the host with backslashes; a forward slash can only be a
// separator too, and is the one a POSIX host uses.
constexpr const char* separators = "\\/";

std::string field(const char* text, size_t width) {
    return std::string(text, strnlen(text, width));
}

// Length of the longest prefix of text[0, limit) that ends on a character
// boundary of the host's narrow encoding.
size_t characterBoundary(const std::string& text, size_t limit) {
#ifdef _WIN32
    // The ANSI code page: step over double-byte characters whole.
    size_t end = 0;
    while (end < limit) {
        const size_t step = IsDBCSLeadByte(static_cast<BYTE>(text[end])) ? 2 : 1;
        if (end + step > limit) break;
        end += step;
    }
    return end;
#else
    // UTF-8: never end just before a continuation byte.
    size_t end = limit;
    while (end > 0 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return end;
#endif
}

void cutBeforeLastSeparator(std::string& path) {
    const size_t cut = path.find_last_of(separators);
    if (cut != std::string::npos) path.erase(cut);
}

void applySettingsLine(const std::string& line, const char* key, std::string& format) {
    if (line.find(key) == std::string::npos) return;
    const size_t equals = line.find('=');
    format = equals == std::string::npos ? line : line.substr(equals + 1);
}

}  // namespace

std::string settingsFilePath(const std::string& modulePath, char separator) {
    std::string path = modulePath;
    cutBeforeLastSeparator(path);  // the plug-in's own file name
    cutBeforeLastSeparator(path);  // the plug-in folder
    return path + separator + "Winamp.ini";
}

void readTitleFormats(const std::string& settingsPath, TitleFormats& formats) {
    std::ifstream in;
    native::openInput(in, settingsPath);
    if (!in) return;
    char buffer[1000];
    while (in.good()) {
        buffer[0] = '\0';
        in.getline(buffer, sizeof buffer);
        std::string line = buffer;
        // A file written on Windows read on POSIX keeps its carriage returns.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        applySettingsLine(line, "id3_format_string", formats.id3Format);
        applySettingsLine(line, "norm_format_string", formats.normFormat);
    }
}

std::string fileNamePart(const std::string& path) {
    const size_t slash = path.find_last_of(separators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string formatTitle(const std::string& format, const Id3Tag& tag, const std::string& path) {
    const size_t slash = path.find_last_of(separators);
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.find_last_of('.');
    const bool dotInName = dot != std::string::npos && dot >= nameStart;

    const std::string name =
        path.substr(nameStart, dotInName ? dot - nameStart : std::string::npos);
    const std::string directory =
        slash == std::string::npos ? std::string() : path.substr(0, slash);
    const std::string extension = dot == std::string::npos ? path : path.substr(dot + 1);

    const bool t = tag.hasTag;
    const std::string track = t ? field(tag.track, sizeof tag.track) : std::string();
    const std::pair<const char*, std::string> placeholders[] = {
        {"%1", t ? field(tag.artist, sizeof tag.artist) : std::string()},
        {"%2", t ? field(tag.title, sizeof tag.title) : std::string()},
        {"%3", t ? field(tag.album, sizeof tag.album) : std::string()},
        {"%4", t ? field(tag.year, sizeof tag.year) : std::string()},
        {"%5", t ? field(tag.comment, sizeof tag.comment) : std::string()},
        {"%6", t ? genreName(tag.genre) : std::string()},
        {"%7", name},
        {"%8", directory},
        {"%9", extension},
        {"%a", track},
        {"%A", track},
    };

    std::string text = format;
    for (const auto& [placeholder, value] : placeholders) {
        const size_t at = text.find(placeholder);
        if (at != std::string::npos) text.replace(at, 2, value);
    }
    return text;
}

void copyBounded(char* dest, size_t capacity, const std::string& text) {
    if (capacity == 0) return;
    const size_t length =
        text.size() < capacity ? text.size() : characterBoundary(text, capacity - 1);
    std::memcpy(dest, text.data(), length);
    dest[length] = '\0';
}

}  // namespace vo::plugin
