// Playlist titles: the two title formats the user sets in the player's
// settings file, their expansion from a file's tag and path, and the bounded
// copy of a title into the host's buffer.
#pragma once

#include <cstddef>
#include <string>

#include "codec/compressed_file.h"

namespace vo::plugin {

struct TitleFormats {
    std::string id3Format = "%1 - %2";  // for files with a tag
    std::string normFormat = "%7";      // for files without one
};

// The size of the title buffer every host gives, and of the kept file name.
inline constexpr size_t titleCapacity = 260;

// The settings file in the folder above the one holding the plug-in:
// modulePath cut before its last separator twice, then separator +
// "Winamp.ini". A cut without a separator to cut at leaves the text as it is.
std::string settingsFilePath(const std::string& modulePath, char separator);

// Reads the settings file line by line (at most 999 characters a line): a line
// containing "id3_format_string" sets id3Format to the text after its first
// "=" (the whole line when it has none), and likewise "norm_format_string"
// sets normFormat. A later line overrides an earlier one. A missing file
// changes nothing; a longer line ends the reading after its first 999
// characters have been looked at.
void readTitleFormats(const std::string& settingsPath, TitleFormats& formats);

// Expands "%1" ... "%9", "%a", "%A" in this order, each at its first
// occurrence in the text so far and at most once.
std::string formatTitle(const std::string& format, const Id3Tag& tag, const std::string& path);

// The text after the last '\' or '/' of the path (the whole path without one).
std::string fileNamePart(const std::string& path);

// Copies text into dest (capacity bytes, capacity >= 1) with a terminating
// NUL, cut at a character boundary when it does not fit.
void copyBounded(char* dest, size_t capacity, const std::string& text);

}  // namespace vo::plugin
