// File-system calls of the front end, through the file layer (wide calls on
// Windows).
#include "frontend/file_actions.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "io/native_file.h"

#ifdef _WIN32
#include "common/windows_api.h"
#else
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#endif

namespace vo {

namespace {

// Wraps the file layer so that success comes back as an empty string and failure as the reason
// text for errno. It also tells whether two paths mean the same file: an existing file is known by
// its device and file number, one that cannot be looked up by the numbers of its folder plus its
// name. The case test relies on the same numbers, looking a directory entry up under a
// case-swapped name.
std::string reasonOf(int code) { return native::reasonFor(code); }

}  // namespace

std::string folderProblem(const std::string& folder) {
    // Cleared first, so that a failure which sets no errno is not reported with the error of an
    // earlier call.
    errno = 0;
    if (native::isFolder(folder)) return "";
    return reasonOf(errno);
}

std::string readAttributes(const std::string& name, native::FileAttributes& attributes) {
    errno = 0;
    if (native::readAttributes(name, attributes)) return "";
    return reasonOf(errno);
}

std::string applyAttributes(const std::string& name, const native::FileAttributes& a) {
#ifndef _WIN32
    // Permission bits first: a file whose new mode denies writing can still
    // have its times set by its owner.
    if (chmod(name.c_str(), static_cast<mode_t>(a.mode)) != 0) return reasonOf(errno);
#endif
    errno = 0;
    if (!native::writeTimes(name, a.times)) return reasonOf(errno);
    return "";
}

std::string removeFile(const std::string& name) {
    errno = 0;
    if (!native::removeFile(name)) return reasonOf(errno);
    return "";
}

namespace {

// The folder part of a path with its separator, "" for a bare name.
std::string folderOf(const std::string& path) {
#ifdef _WIN32
    const size_t cut = path.find_last_of("\\/:");
#else
    const size_t cut = path.find_last_of('/');
#endif
    // The separator stays with the folder: "out/a.wav" gives "out/", and on Windows "C:a.wav"
    // gives "C:".
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// The device and file number of an existing file, links followed.
bool fileNumbers(const std::string& path, uint64_t& device, uint64_t& number) {
    // A bare name has the folder part "", which stands for the current directory here.
    const std::string name = path.empty() ? std::string(".") : path;
#ifdef _WIN32
    // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder; without it only files could be
    // identified.
    const HANDLE handle = CreateFileW(native::systemPath(name).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (!known) return false;
    device = info.dwVolumeSerialNumber;
    number = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return true;
#else
    struct stat st;
    if (stat(name.c_str(), &st) != 0) return false;
    device = static_cast<uint64_t>(st.st_dev);
    number = static_cast<uint64_t>(st.st_ino);
    return true;
#endif
}

}  // namespace

FileIdentity identify(const std::string& path) {
    FileIdentity id;
    if (fileNumbers(path, id.device, id.number)) {
        id.exists = true;
        return id;
    }
    // From here device and number describe the folder, not the file, so they mean something else
    // than when exists is set. "out/a.wav" and "./out/a.wav" get equal numbers and the name
    // "a.wav".
    id.folder = folderOf(path);
    id.name = path.substr(id.folder.size());
    id.folderKnown = fileNumbers(id.folder, id.device, id.number);
    return id;
}

bool foldsCase(const std::string& folder) {
#ifdef _WIN32
    (void)folder;
    return true;
#else
    const auto swapCase = [](const std::string& name) {
        std::string swapped = name;
        for (char& c : swapped) {
            const unsigned char u = static_cast<unsigned char>(c);
            if (std::isupper(u))
                c = static_cast<char>(std::tolower(u));
            else if (std::islower(u))
                c = static_cast<char>(std::toupper(u));
        }
        return swapped;
    };
    DIR* listing = opendir(folder.empty() ? "." : folder.c_str());
    // A folder that cannot be listed counts as folding case, as does one without a usable entry.
    if (!listing) return true;
    bool folds = true;
    while (const dirent* found = readdir(listing)) {
        const std::string entry = found->d_name;
        const std::string swapped = swapCase(entry);
        // A name without letters, such as ".." or "01", proves nothing.
        if (swapped == entry) continue;
        uint64_t device = 0, number = 0, swappedDevice = 0, swappedNumber = 0;
        if (!fileNumbers(folder + entry, device, number)) continue;
        // The first usable entry decides: for "a.wav", "A.WAV" must exist and be the same file,
        // since a case-sensitive folder may hold both as separate files. The names are joined
        // directly, so folder must be empty or end with its separator.
        folds = fileNumbers(folder + swapped, swappedDevice, swappedNumber) &&
                device == swappedDevice && number == swappedNumber;
        break;
    }
    closedir(listing);
    return folds;
#endif
}

std::string joinPath(const std::string& folder, const std::string& file) {
    if (folder.empty()) return file;
    const char last = folder.back();
#ifdef _WIN32
    // "C:" takes no slash, which would turn a path relative to the drive's current folder into one
    // from its root.
    if (last == '/' || last == '\\' || last == ':') return folder + file;
#else
    if (last == '/') return folder + file;
#endif
    return folder + "/" + file;
}

}  // namespace vo
