// File-system calls of the front end, through the file layer (wide calls on
// Windows).
#include "frontend/file_actions.h"

#include <cerrno>
#include <cstring>

#include "io/native_file.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/types.h>
#endif

namespace vo {

namespace {

std::string reasonOf(int code) { return native::reasonFor(code); }

}  // namespace

std::string folderProblem(const std::string& folder) {
    errno = 0;
    if (native::isFolder(folder)) return "";
    return reasonOf(errno);
}

FileAttributes readAttributes(const std::string& name, std::string& reason) {
    FileAttributes a;
    native::FileTimes times;
    errno = 0;
    if (!native::readTimes(name, times)) {
        reason = reasonOf(errno);
        return a;
    }
    a.accessSeconds = times.accessSeconds;
    a.accessNanos = times.accessNanos;
    a.modifySeconds = times.modifySeconds;
    a.modifyNanos = times.modifyNanos;
#ifndef _WIN32
    struct stat st;
    if (stat(name.c_str(), &st) != 0) {
        reason = reasonOf(errno);
        return a;
    }
    a.mode = static_cast<unsigned>(st.st_mode & 07777);
#endif
    a.known = true;
    return a;
}

std::string applyAttributes(const std::string& name, const FileAttributes& a) {
#ifndef _WIN32
    // Permission bits first: a file whose new mode denies writing can still
    // have its times set by its owner.
    if (chmod(name.c_str(), static_cast<mode_t>(a.mode)) != 0) return reasonOf(errno);
#endif
    native::FileTimes times;
    times.accessSeconds = a.accessSeconds;
    times.accessNanos = static_cast<int32_t>(a.accessNanos);
    times.modifySeconds = a.modifySeconds;
    times.modifyNanos = static_cast<int32_t>(a.modifyNanos);
    errno = 0;
    if (!native::writeTimes(name, times)) return reasonOf(errno);
    return "";
}

std::string removeFile(const std::string& name) {
    errno = 0;
    if (!native::removeFile(name)) return reasonOf(errno);
    return "";
}

std::string joinPath(const std::string& folder, const std::string& file) {
    if (folder.empty()) return file;
    const char last = folder.back();
#ifdef _WIN32
    if (last == '/' || last == '\\' || last == ':') return folder + file;
#else
    if (last == '/') return folder + file;
#endif
    return folder + "/" + file;
}

}  // namespace vo
