// What the front end does to files beside coding them: checking an output
// folder, giving an output its input's times and permission bits, and
// removing an input whose output is in place. Each failure names the file
// and the system's reason.
#pragma once

#include <cstdint>
#include <string>

#include "io/native_file.h"

namespace vo {

// "" when folder is a directory; otherwise the reason ("No such file or
// directory", "Not a directory").
std::string folderProblem(const std::string& folder);

// The input's attributes that -preserve copies, read before it is coded.
// Returns "" or the reason they cannot be read.
std::string readAttributes(const std::string& name, native::FileAttributes& attributes);

// Gives name the times and permission bits of attributes, for a driver that
// did not give them to its output before placing it. Returns "" or the
// reason of the failure.
std::string applyAttributes(const std::string& name, const native::FileAttributes& attributes);

// Removes name. Returns "" or the reason of the failure.
std::string removeFile(const std::string& name);

// What tells two names apart as the file system does: an existing file by
// its device and file number, so that a hard link or a symbolic link to it is
// the same file; a name still to be made by the numbers of the folder it
// would be made in (reached through links as well) and its last component.
struct FileIdentity {
    bool exists = false;
    bool folderKnown = false;
    uint64_t device = 0, number = 0;  // the file's, or its folder's
    std::string folder;               // the folder as named ("" the current one)
    std::string name;                 // the last component, for a name still to be made
};
FileIdentity identify(const std::string& path);

// Whether two names of folder that differ only in the case of their letters
// name one file there. Told from an entry of the folder looked up under its
// name with the case of its letters swapped; a folder with no entry that
// shows it counts as folding case, the safe answer.
bool foldsCase(const std::string& folder);

// Joins a folder and a file name with one separator.
std::string joinPath(const std::string& folder, const std::string& file);

}  // namespace vo
