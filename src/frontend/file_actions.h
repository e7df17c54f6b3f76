// What the front end does to files beside coding them: checking an output
// folder, giving an output its input's times and permission bits, and
// removing an input whose output is in place. Each failure names the file
// and the system's reason.
#pragma once

#include <string>

namespace vo {

// "" when folder is a directory; otherwise the reason ("No such file or
// directory", "Not a directory").
std::string folderProblem(const std::string& folder);

// The attributes of a file that -preserve copies: its access and
// modification times, and on POSIX its permission bits.
struct FileAttributes {
    bool known = false;
    long long accessSeconds = 0, accessNanos = 0;
    long long modifySeconds = 0, modifyNanos = 0;
    unsigned mode = 0;
};

// The input's attributes, read before it is coded. known is false (and
// reason set) when they cannot be read.
FileAttributes readAttributes(const std::string& name, std::string& reason);

// Gives name the attributes. Returns "" or the reason of the failure.
std::string applyAttributes(const std::string& name, const FileAttributes& attributes);

// Removes name. Returns "" or the reason of the failure.
std::string removeFile(const std::string& name);

// Joins a folder and a file name with one separator.
std::string joinPath(const std::string& folder, const std::string& file);

}  // namespace vo
