// The system calls behind native_file.h: the wide Win32 calls on Windows, the
// POSIX ones elsewhere.
#include "io/native_file.h"

#include <cerrno>
#include <cstdlib>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include "common/utf16.h"
#include "common/windows_api.h"
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif
#endif

namespace vo::native {

#ifdef _WIN32

namespace {

// Carries out file operations on UTF-8 names and open stdio streams, with one set of functions
// built on Win32 and another on POSIX, picked at compile time. On Windows a name first goes
// through systemPath, where an empty result means it cannot be used, and Win32 error codes are
// turned into errno values; on POSIX the name's bytes go straight to the system. The functions fit
// together for writing a file under a temporary name: createNew makes it, holdWritersLock claims
// it, giveAttributes and syncFile finish it, replaceFile or renameWithoutReplacing gives it its
// final name, and syncFolderOf makes that rename last. Apart from errno, nothing is kept between
// calls.
std::wstring wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// Copies unit by unit up to the terminating zero, since wchar_t holds one UTF-16 unit on Windows.
std::string narrow(const wchar_t* text) {
    std::u16string units;
    for (; *text; ++text) units += static_cast<char16_t>(*text);
    return utf16ToUtf8(units);
}

// Paths from this length on are given in their \\?\ form; below it the
// system's own rules (trailing dots and spaces dropped, device names) apply,
// as the user expects from every other program.
constexpr size_t kLongPath = MAX_PATH - 12;

// Must come straight after the failing call, because a later system call can replace the last
// error code.
void setErrnoFromSystem() { errno = errnoFromSystem(GetLastError()); }

}  // namespace

// Several system codes share one errno value, so a file in use by another program reads as EACCES.
// The result is never zero, so reasonFor always finds a code to word.
int errnoFromSystem(unsigned long code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
            return ENOENT;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        default:
            return EINVAL;  // ERROR_INVALID_NAME and the rest
    }
}

std::wstring systemPath(const std::string& name) {
    std::u16string units;
    if (name.empty() || !utf8ToUtf16(name, units)) return std::wstring();
    std::wstring path = wide(units);
    if (path.size() < kLongPath) return path;
    // Already in a form the system takes as it is (\\?\ or \\.\).
    if (path.rfind(L"\\\\?\\", 0) == 0 || path.rfind(L"\\\\.\\", 0) == 0) return path;
    // A first guess that leaves room for a current folder of ordinary length in front of the name.
    std::wstring full(path.size() + MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
        // On failure the plain path is used, and the call that takes it reports the error.
        if (length == 0) return path;
        // When the result fits, the returned length leaves out the terminating zero and so is
        // below the buffer size; when it does not fit, it is the size needed with the zero.
        if (length < full.size()) {
            full.resize(length);
            break;
        }
        // The loop asks again instead of trusting one retry, since the current folder may have
        // changed to a longer one in between.
        full.assign(length + 1, L'\0');
    }
    // Making a name absolute can itself yield a device path, which must not get a second prefix.
    if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) return full;
    // A network path swaps its two leading backslashes for the prefix: \\server\share\x becomes
    // \\?\UNC\server\share\x.
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

namespace {

// A name that converts to no wide path names no file.
std::FILE* openWide(const std::string& name, const wchar_t* mode) {
    const std::wstring path = systemPath(name);
    if (path.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    return _wfopen(path.c_str(), mode);
}

}  // namespace

std::FILE* openForReading(const std::string& name) { return openWide(name, L"rb"); }

// This mode empties the file on opening, before anything is written, so the old content is gone
// even if no write follows.
std::FILE* openForUpdate(const std::string& name) { return openWide(name, L"w+b"); }

std::FILE* openInPlace(const std::string& name) {
    // Unlike the mode in openForUpdate, this one keeps the content and fails when the file is
    // missing.
    std::FILE* f = openWide(name, L"r+b");
    // The buffering has to be chosen before the first read or write on the stream.
    if (f) std::setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

std::string linkTarget(const std::string& name) { return name; }

// CREATE_NEW tests for a free name and makes the file in one step, so two processes cannot both
// get it. Ownership then passes from handle to descriptor to stream, and a failed step closes the
// outermost owner it has and deletes the new file.
std::FILE* createNew(const std::string& name, unsigned) {
    const std::wstring path = systemPath(name);
    if (path.empty()) {
        errno = EINVAL;
        return nullptr;
    }
    // Delete sharing lets the file be removed while it is still open.
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        setErrnoFromSystem();
        return nullptr;
    }
    // From here on the descriptor owns the handle: closing the descriptor closes both, so
    // CloseHandle is right only when this call fails.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        DeleteFileW(path.c_str());
        errno = EMFILE;
        return nullptr;
    }
    std::FILE* stream = _fdopen(fd, "wb");
    if (!stream) {
        // Closing and deleting may change errno, so the reason for the failure is kept and put
        // back.
        const int code = errno;
        _close(fd);
        DeleteFileW(path.c_str());
        errno = code;
    }
    return stream;
}

// An unusable name sets the failbit, just as a failed open does, so the caller has one check for
// both.
void openInput(std::ifstream& stream, const std::string& name) {
    const std::wstring path = systemPath(name);
    if (path.empty()) {
        stream.setstate(std::ios::failbit);
        return;
    }
    stream.open(path.c_str(), std::ios::in | std::ios::binary);
}

// Opened without the binary flag, so line ends are written the Windows way.
void openReport(std::ofstream& stream, const std::string& name) {
    const std::wstring path = systemPath(name);
    if (path.empty()) {
        stream.setstate(std::ios::failbit);
        return;
    }
    stream.open(path.c_str(), std::ios::out | std::ios::trunc);
}

bool exists(const std::string& name) {
    const std::wstring path = systemPath(name);
    if (path.empty()) return false;
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    // Denied or in use: something has the name all the same.
    const DWORD code = GetLastError();
    return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION;
}

bool removeFile(const std::string& name) {
    const std::wstring path = systemPath(name);
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    if (!DeleteFileW(path.c_str())) {
        setErrnoFromSystem();
        return false;
    }
    return true;
}

// Flushes only what has already reached the system; bytes still in the stream's own buffer must be
// flushed by the caller first. A stream with no system handle behind it counts as synced.
bool syncFile(std::FILE* file) {
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (h == INVALID_HANDLE_VALUE || FlushFileBuffers(h)) return true;
    errno = EIO;
    return false;
}

bool syncFolderOf(const std::string&) { return true; }

bool replaceFile(const std::string& from, const std::string& to) {
    const std::wstring source = systemPath(from), target = systemPath(to);
    if (source.empty() || target.empty()) {
        errno = EINVAL;
        return false;
    }
    // Write-through makes the call return only once the move is on the disk, which is why
    // syncFolderOf has nothing to do here. Copying is not allowed for, so a move to another volume
    // fails.
    if (MoveFileExW(source.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    setErrnoFromSystem();
    return false;
}

bool isStream(const std::string& name) {
    const std::wstring path = systemPath(name);
    if (path.empty()) return false;
    // Asking for no access rights is enough to query the type and does not clash with programs
    // that have the file open. The backup flag is needed to open a folder.
    const HANDLE file =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const DWORD type = GetFileType(file);
    CloseHandle(file);
    // Folders report the disk type too, and the unknown type is also what a failed query returns,
    // so both give false.
    return type != FILE_TYPE_DISK && type != FILE_TYPE_UNKNOWN;
}

bool isFolder(const std::string& name) {
    const std::wstring path = systemPath(name);
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        setErrnoFromSystem();
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
    errno = ENOTDIR;
    return false;
}

namespace {

// FILETIME counts 100 ns steps from 1601.
constexpr int64_t kFrom1601 = 11644473600LL;

// The division gives whole seconds and the remainder the 100 ns steps: 116444736000000005 steps
// are second 0 and 500 ns. Times shortly before 1970 get negative seconds, still with nanoseconds
// counted upwards: half a second before is -1 and 500000000.
void fromFileTime(const FILETIME& t, int64_t& seconds, int32_t& nanos) {
    const int64_t steps =
        static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    seconds = steps / 10000000 - kFrom1601;
    nanos = static_cast<int32_t>(steps % 10000000 * 100);
}

// The inverse of fromFileTime. Nanoseconds below a full step are cut off: second 0 with 250 ns
// gives 116444736000000002 steps, which reads back as 200 ns.
FILETIME toFileTime(int64_t seconds, int32_t nanos) {
    const uint64_t steps = static_cast<uint64_t>((seconds + kFrom1601) * 10000000 + nanos / 100);
    FILETIME t;
    t.dwLowDateTime = static_cast<DWORD>(steps);
    t.dwHighDateTime = static_cast<DWORD>(steps >> 32);
    return t;
}

}  // namespace

bool readTimes(const std::string& name, FileTimes& times) {
    const std::wstring path = systemPath(name);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        setErrnoFromSystem();
        return false;
    }
    fromFileTime(data.ftLastAccessTime, times.accessSeconds, times.accessNanos);
    fromFileTime(data.ftLastWriteTime, times.modifySeconds, times.modifyNanos);
    return true;
}

bool writeTimes(const std::string& name, const FileTimes& times) {
    const std::wstring path = systemPath(name);
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    // The right to write attributes is all that setting times takes, so the file's data need not
    // be writable. The backup flag lets name be a folder.
    const HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        setErrnoFromSystem();
        return false;
    }
    const FILETIME access = toFileTime(times.accessSeconds, times.accessNanos);
    const FILETIME modify = toFileTime(times.modifySeconds, times.modifyNanos);
    // The null argument leaves the creation time as it is.
    const bool set = SetFileTime(file, nullptr, &access, &modify) != 0;
    // Comes before CloseHandle, which could replace the error code.
    if (!set) setErrnoFromSystem();
    CloseHandle(file);
    return set;
}

// Only the times are filled in; mode, owner and group keep the values the caller's struct came
// with.
bool readAttributes(const std::string& name, FileAttributes& attributes) {
    return readTimes(name, attributes.times);
}

bool giveAttributes(std::FILE* file, const FileAttributes& attributes) {
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    const FILETIME access =
        toFileTime(attributes.times.accessSeconds, attributes.times.accessNanos);
    const FILETIME modify =
        toFileTime(attributes.times.modifySeconds, attributes.times.modifyNanos);
    if (SetFileTime(h, nullptr, &access, &modify)) return true;
    setErrnoFromSystem();
    return false;
}

Placed renameWithoutReplacing(const std::string& from, const std::string& to) {
    const std::wstring source = systemPath(from), target = systemPath(to);
    if (source.empty() || target.empty()) {
        errno = EINVAL;
        return Placed::failed;
    }
    // Without MOVEFILE_REPLACE_EXISTING an existing target is refused.
    if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return Placed::done;
    // A taken name is an expected answer and gets its own result; only other codes are passed on
    // through errno.
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return Placed::exists;
    errno = errnoFromSystem(code);
    return Placed::failed;
}

bool holdWritersLock(std::FILE*, const std::string&) { return true; }

bool removeAbandoned(const std::string&, int64_t) { return false; }

std::vector<std::string> listFolder(const std::string& folder) {
    std::vector<std::string> names;
    // The folder already ends in its separator, so "*" completes the search pattern; an empty
    // folder gives "*" alone, which is the current one.
    const std::wstring path = systemPath(folder + "*");
    if (path.empty()) return names;
    WIN32_FIND_DATAW found;
    // The basic information level leaves out the short alias names.
    const HANDLE search =
        FindFirstFileExW(path.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring entry = found.cFileName;
        if (entry != L"." && entry != L"..") names.push_back(narrow(found.cFileName));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// A name that is not UTF-8 comes back unchanged.
std::string lowerCase(const std::string& name) {
    std::u16string units;
    if (!utf8ToUtf16(name, units)) return name;
    std::wstring text = wide(units);
    // Works in place on a counted buffer, so the text keeps its length.
    if (!text.empty()) CharLowerBuffW(&text[0], static_cast<DWORD>(text.size()));
    return narrow(text.c_str());
}

#else

std::FILE* openForReading(const std::string& name) { return std::fopen(name.c_str(), "rb"); }

std::FILE* openForUpdate(const std::string& name) { return std::fopen(name.c_str(), "w+b"); }

std::FILE* openInPlace(const std::string& name) {
    std::FILE* f = std::fopen(name.c_str(), "r+b");
    if (f) std::setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

// lstat looks at the link itself, so a plain file or a missing name is returned as given. realpath
// then follows a whole chain of links to the last file; for a link that leads nowhere it fails,
// and name is returned.
std::string linkTarget(const std::string& name) {
    struct stat st;
    if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
    char* full = realpath(name.c_str(), nullptr);
    if (!full) return name;
    std::string target = full;
    // realpath allocated this buffer, so it is freed here once copied.
    std::free(full);
    return target;
}

std::FILE* createNew(const std::string& name, unsigned mode) {
    // O_EXCL makes the test for a free name and the creation one step, and refuses even a link
    // that leads nowhere. The mask drops set-user, set-group and sticky bits, which giveAttributes
    // can set later; 0666 under a umask of 022 gives 0644.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          static_cast<mode_t>(mode & 0777));
    if (fd < 0) return nullptr;
    std::FILE* stream = fdopen(fd, "wb");
    if (!stream) {
        // Saved because close and unlink may change errno.
        const int code = errno;
        ::close(fd);
        ::unlink(name.c_str());
        errno = code;
    }
    return stream;
}

void openInput(std::ifstream& stream, const std::string& name) {
    stream.open(name, std::ios::in | std::ios::binary);
}

void openReport(std::ofstream& stream, const std::string& name) {
    stream.open(name, std::ios::out | std::ios::trunc);
}

bool exists(const std::string& name) {
    struct stat st;
    // lstat rather than stat, so that a link leading nowhere still counts as a taken name.
    return lstat(name.c_str(), &st) == 0;
}

bool removeFile(const std::string& name) { return std::remove(name.c_str()) == 0; }

bool syncFile(std::FILE* file) {
    // fsync covers only what has reached the system, so the caller must flush the stream first.
    // The two codes let through mean that this kind of file cannot be synced.
    return fsync(fileno(file)) == 0 || errno == EINVAL || errno == ENOTSUP;
}

bool syncFolderOf(const std::string& name) {
    const size_t cut = name.find_last_of('/');
    // Keeping the slash makes the root work: "/a" gives "/", "out/a" gives "out/", and a bare "a"
    // gives ".".
    const std::string folder = cut == std::string::npos ? "." : name.substr(0, cut + 1);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC);
    // A folder that cannot be opened for reading (write and search rights
    // only) cannot be synced by this process either.
    if (fd < 0) return true;
    // Some file systems refuse to sync a folder with one of these codes. EBADF cannot mean a
    // closed descriptor here, as fd was opened just above.
    const bool ok = fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP || errno == EBADF;
    // close may change errno, which the caller reads when the result is false.
    const int code = errno;
    ::close(fd);
    errno = code;
    return ok;
}

bool replaceFile(const std::string& from, const std::string& to) {
    // rename swaps the name in one step, so others see either the old file or the new one. Both
    // names must be on the same file system.
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool isStream(const std::string& name) {
    struct stat st;
    // stat follows links, so a link to a pipe counts as a pipe. A name that cannot be examined
    // gives false.
    return stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

bool isFolder(const std::string& name) {
    struct stat st;
    // stat has already set errno here; only the case of something other than a folder needs it set
    // by hand.
    if (stat(name.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) return true;
    errno = ENOTDIR;
    return false;
}

bool readTimes(const std::string& name, FileTimes& times) {
    struct stat st;
    if (stat(name.c_str(), &st) != 0) return false;
    times.accessSeconds = static_cast<int64_t>(st.st_atim.tv_sec);
    times.accessNanos = static_cast<int32_t>(st.st_atim.tv_nsec);
    times.modifySeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
    times.modifyNanos = static_cast<int32_t>(st.st_mtim.tv_nsec);
    return true;
}

bool writeTimes(const std::string& name, const FileTimes& times) {
    // The order is fixed by the call: access time first, modification time second.
    struct timespec both[2];
    both[0].tv_sec = static_cast<time_t>(times.accessSeconds);
    both[0].tv_nsec = static_cast<long>(times.accessNanos);
    both[1].tv_sec = static_cast<time_t>(times.modifySeconds);
    both[1].tv_nsec = static_cast<long>(times.modifyNanos);
    // Without flags the call follows a link, matching the stat in readTimes, so both work on the
    // file behind it.
    return utimensat(AT_FDCWD, name.c_str(), both, 0) == 0;
}

bool readAttributes(const std::string& name, FileAttributes& attributes) {
    struct stat st;
    if (!readTimes(name, attributes.times) || stat(name.c_str(), &st) != 0) return false;
    // The mask strips the file type: 0100644 becomes 0644.
    attributes.mode = static_cast<unsigned>(st.st_mode & 07777);
    attributes.owner = static_cast<int64_t>(st.st_uid);
    attributes.group = static_cast<int64_t>(st.st_gid);
    return true;
}

// Works on the open file, not on a name, so it cannot hit another file that has taken the name.
// The order matters: a change of owner can clear the set-user and set-group bits, so the bits are
// set after it.
bool giveAttributes(std::FILE* file, const FileAttributes& attributes) {
    const int fd = fileno(file);
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    const auto owner = static_cast<uid_t>(attributes.owner);
    const auto group = static_cast<gid_t>(attributes.group);
    // A negative owner or group means unknown and skips the change, as does a file that already
    // has both.
    if (attributes.owner >= 0 && attributes.group >= 0 &&
        (st.st_uid != owner || st.st_gid != group)) {
        // Only a privileged process gives a file away; any owner may still
        // hand it to a group of its own. Neither is an error.
        if (fchown(fd, owner, group) != 0) (void)fchown(fd, static_cast<uid_t>(-1), group);
        // Reads back who owns the file now, since either change may have been refused; the masks
        // below depend on the real result.
        if (fstat(fd, &st) != 0) return false;
    }
    mode_t mode = static_cast<mode_t>(attributes.mode & 07777);
    // A program with this bit runs with its owner's rights, so the bit must not pass to a
    // different owner: with mode 04755 and an owner that could not be set, the file gets 0755.
    if (attributes.owner >= 0 && st.st_uid != owner) mode &= ~static_cast<mode_t>(S_ISUID);
    if (attributes.group >= 0 && st.st_gid != group) mode &= ~static_cast<mode_t>(S_ISGID);
    // Unlike the mode given to createNew, this one is not reduced by the umask.
    if (fchmod(fd, mode) != 0) return false;
    struct timespec both[2];
    both[0].tv_sec = static_cast<time_t>(attributes.times.accessSeconds);
    both[0].tv_nsec = static_cast<long>(attributes.times.accessNanos);
    both[1].tv_sec = static_cast<time_t>(attributes.times.modifySeconds);
    both[1].tv_nsec = static_cast<long>(attributes.times.modifyNanos);
    // A later write would move the modification time again, so the stream's buffer has to be
    // flushed before this function is called.
    return futimens(fd, both) == 0;
}

bool holdWritersLock(std::FILE* file, const std::string& name) {
    const int fd = fileno(file);
    // Held by another: only a run removing what it takes for a leftover
    // locks a temporary file that is not its own, and it unlinks it next.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return errno != EWOULDBLOCK;
    // Locked, but perhaps only once a remover had let go of it: the name
    // must still be this file.
    struct stat held, named;
    // Device and inode together identify a file. If a remover unlinked it first, lstat finds
    // nothing or a different file, and the result is false.
    return fstat(fd, &held) == 0 && lstat(name.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// The lock comes last before the unlink and is held until close, so a writer in holdWritersLock
// either finds it taken or finds the name gone. The age must be strictly below the limit: with
// before at 100, a file changed in second 99 can go and one changed in second 100 stays.
bool removeAbandoned(const std::string& name, int64_t before) {
    // O_NOFOLLOW refuses a link, and O_NONBLOCK keeps the open from waiting on a pipe that has no
    // writer.
    const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    // The change time, which no writer sets back: setting a file's times
    // changes it too.
    const bool removed = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                         static_cast<int64_t>(st.st_ctim.tv_sec) < before &&
                         flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(name.c_str()) == 0;
    ::close(fd);
    return removed;
}

std::vector<std::string> listFolder(const std::string& folder) {
    std::vector<std::string> names;
    DIR* listing = opendir(folder.empty() ? "." : folder.c_str());
    if (!listing) return names;
    while (const dirent* found = readdir(listing)) {
        // Copied at once, because the next readdir may overwrite the entry.
        const std::string entry = found->d_name;
        if (entry != "." && entry != "..") names.push_back(entry);
    }
    closedir(listing);
    return names;
}

// Tries up to three ways, strongest first: a rename that refuses a taken name, a hard link, then a
// check followed by a plain rename. The next is tried only when errno says the system or file
// system lacks the one before.
Placed renameWithoutReplacing(const std::string& from, const std::string& to) {
#if defined(__linux__) && defined(SYS_renameat2)
#ifdef RENAME_NOREPLACE
    constexpr unsigned kNoReplace = RENAME_NOREPLACE;
#else
    constexpr unsigned kNoReplace = 1;  // the kernel's RENAME_NOREPLACE
#endif
    // Called directly: older C libraries have no wrapper for it.
    if (syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), kNoReplace) == 0)
        return Placed::done;
    if (errno == EEXIST) return Placed::exists;
    // Kernels or file systems without the flag refuse it; anything else is
    // a real failure.
    if (errno != EINVAL && errno != ENOSYS) return Placed::failed;
#endif
    // A hard link also refuses an existing name; the temporary name then goes.
    if (link(from.c_str(), to.c_str()) == 0) {
        // Both names lead to the same file at this point, so dropping the old one loses no data.
        unlink(from.c_str());
        return Placed::done;
    }
    if (errno == EEXIST) return Placed::exists;
    // File systems without hard links: check and rename, which leaves only
    // the short gap between the two.
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != ENOSYS)
        return Placed::failed;
    // Needed because rename replaces an existing file without a word.
    if (exists(to)) return Placed::exists;
    return std::rename(from.c_str(), to.c_str()) == 0 ? Placed::done : Placed::failed;
}

#endif

}  // namespace vo::native
