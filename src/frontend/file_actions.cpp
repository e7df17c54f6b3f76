// File-system calls of the front end, the platform's own in one place.
#include "frontend/file_actions.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <sys/utime.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vo {

namespace {

// Turns the results of file-system calls into text: an empty string means success, anything else
// is the system's reason. An error code of 0 becomes "I/O error", so a failure never looks like
// success. readAttributes fills a struct that applyAttributes can later write to another file, and
// no state is kept between calls.
std::string reasonOf(int code) { return code ? std::strerror(code) : "I/O error"; }

}  // namespace

std::string folderProblem(const std::string& folder) {
#ifdef _WIN32
    struct _stat64 st;
    if (_stat64(folder.c_str(), &st) != 0) return reasonOf(errno);
    // stat succeeded here, so errno holds no reason and ENOTDIR is passed by hand.
    if ((st.st_mode & _S_IFMT) != _S_IFDIR) return reasonOf(ENOTDIR);
#else
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) return reasonOf(errno);
    if (!S_ISDIR(st.st_mode)) return reasonOf(ENOTDIR);
#endif
    return "";
}

FileAttributes readAttributes(const std::string& name, std::string& reason) {
    FileAttributes a;
#ifdef _WIN32
    struct _stat64 st;
    if (_stat64(name.c_str(), &st) != 0) {
        reason = reasonOf(errno);
        return a;
    }
    a.accessSeconds = static_cast<long long>(st.st_atime);
    a.modifySeconds = static_cast<long long>(st.st_mtime);
#else
    struct stat st;
    if (stat(name.c_str(), &st) != 0) {
        reason = reasonOf(errno);
        return a;
    }
    a.accessSeconds = static_cast<long long>(st.st_atim.tv_sec);
    a.accessNanos = static_cast<long long>(st.st_atim.tv_nsec);
    a.modifySeconds = static_cast<long long>(st.st_mtim.tv_sec);
    a.modifyNanos = static_cast<long long>(st.st_mtim.tv_nsec);
    // Drops the file type and keeps the permission, set-id and sticky bits: 0100644 becomes 0644.
    a.mode = static_cast<unsigned>(st.st_mode & 07777);
#endif
    // Set last, so an early return leaves known false and the other fields zero.
    a.known = true;
    return a;
}

// Does not look at known: a struct from a failed read would set the times to the epoch and, on
// POSIX, the mode to 0, so callers must test it first.
std::string applyAttributes(const std::string& name, const FileAttributes& a) {
#ifdef _WIN32
    struct __utimbuf64 times;
    times.actime = static_cast<__time64_t>(a.accessSeconds);
    times.modtime = static_cast<__time64_t>(a.modifySeconds);
    if (_utime64(name.c_str(), &times) != 0) return reasonOf(errno);
#else
    // Permission bits first: a file whose new mode denies writing can still
    // have its times set by its owner.
    if (chmod(name.c_str(), static_cast<mode_t>(a.mode)) != 0) return reasonOf(errno);
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(a.accessSeconds);
    times[0].tv_nsec = static_cast<long>(a.accessNanos);
    times[1].tv_sec = static_cast<time_t>(a.modifySeconds);
    times[1].tv_nsec = static_cast<long>(a.modifyNanos);
    if (utimensat(AT_FDCWD, name.c_str(), times, 0) != 0) return reasonOf(errno);
#endif
    return "";
}

std::string removeFile(const std::string& name) {
    // Clears an older error, which would otherwise be reported if remove failed without setting
    // errno.
    errno = 0;
    if (std::remove(name.c_str()) != 0) return reasonOf(errno);
    return "";
}

std::string joinPath(const std::string& folder, const std::string& file) {
    // A separator here would turn a relative name into one at the root.
    if (folder.empty()) return file;
    const char last = folder.back();
#ifdef _WIN32
    // "C:" and "a.wav" give "C:a.wav", in the drive's current folder; a slash would mean its root.
    if (last == '/' || last == '\\' || last == ':') return folder + file;
#else
    if (last == '/') return folder + file;
#endif
    return folder + "/" + file;
}

}  // namespace vo
