// Every call that names a file in the file system goes through here, so that
// one place decides how a name reaches the system. Names are UTF-8. On
// Windows they go to the wide (UTF-16) calls, absolute paths near or past the
// old 260-character limit in their \\?\ form, and a name that is not UTF-8
// opens nothing; elsewhere the bytes are passed on as they are.
//
// Failures set errno, so callers word their messages the same way on every
// system.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace vo::native {

// The system's words for errno value code, as messages quote it; fallback
// when the failing call set no code.
inline std::string reasonFor(int code, const char* fallback = "I/O error") {
    return code ? std::strerror(code) : fallback;
}

// An existing file for reading, in binary mode; null on failure.
std::FILE* openForReading(const std::string& name);

// A new file for writing, in binary mode, with the permission bits mode
// (less the umask; ignored on Windows). Never opens or truncates an
// existing one: null with errno EEXIST when the name is taken.
std::FILE* createNew(const std::string& name, unsigned mode = 0666);

// An existing file emptied and opened for reading and writing, in binary
// mode; null on failure.
std::FILE* openForUpdate(const std::string& name);

// An existing file opened for reading and writing in place, in binary mode
// and unbuffered (each write is one call to the system); null on failure.
std::FILE* openInPlace(const std::string& name);

// The file a symbolic link leads to (its full path), so that a rewrite
// replaces the file and keeps the link; name itself for anything else, and
// always on Windows.
std::string linkTarget(const std::string& name);

// A file stream for reading in binary mode; check the stream for failure.
void openInput(std::ifstream& stream, const std::string& name);

// A file stream for writing text, replacing what the file held; check the
// stream for failure. For reports of fixed names, not for coded output
// (which goes through a temporary file and createNew).
void openReport(std::ofstream& stream, const std::string& name);

// Any directory entry counts, also one that cannot be opened, so that an
// unreadable file is never taken for a free name.
bool exists(const std::string& name);

bool removeFile(const std::string& name);

// Renames from to to, replacing a file that has the name. False on failure.
bool replaceFile(const std::string& from, const std::string& to);

// Whether name is something other than a file or a folder (a pipe, a
// device), which cannot tell its length.
bool isStream(const std::string& name);

// Whether name is an existing folder; errno set when not (ENOTDIR for
// something else).
bool isFolder(const std::string& name);

// A file's access and modification times, counted from 1970 in UTC.
struct FileTimes {
    int64_t accessSeconds = 0;
    int32_t accessNanos = 0;
    int64_t modifySeconds = 0;
    int32_t modifyNanos = 0;
};

// False with errno set on failure. Windows keeps times to 100 ns.
bool readTimes(const std::string& name, FileTimes& times);
bool writeTimes(const std::string& name, const FileTimes& times);

// What a copy can take over from the file it was made from: its times, and
// on POSIX its permission bits, owner and group.
struct FileAttributes {
    FileTimes times;
    unsigned mode = 0;               // permission bits (07777); 0 on Windows
    int64_t owner = -1, group = -1;  // -1 on Windows
};

// False with errno set on failure.
bool readAttributes(const std::string& name, FileAttributes& attributes);

// Gives the open file the attributes, owner and group first (where the
// process may: a set-user or set-group bit is dropped when the owner or the
// group stays another), then the permission bits, then the times. False
// with errno set when the bits or the times cannot be set.
bool giveAttributes(std::FILE* file, const FileAttributes& attributes);

// Writes the file's data to the disk, so that a crash after the rename that
// follows finds the whole new file under its name. False with errno set on
// failure; a file system that cannot sync is not an error.
bool syncFile(std::FILE* file);

// Makes a rename into the folder of name durable (POSIX keeps directory
// entries apart from file data; on Windows the rename itself is written
// through). False with errno set on failure.
bool syncFolderOf(const std::string& name);

// Takes the writer's lock on the temporary file just made under name, held
// until it is closed (a process that dies lets go of it), so that no other
// run takes the file for one left behind. Until the lock is taken the file
// is held by no one, and a run that started in a later second may remove
// it: false when that happened, or is under way (the file is then to be
// closed and another name made). A file system without locks is no error.
// Windows: nothing to do (an open file cannot be removed unnoticed there,
// and no run removes any).
bool holdWritersLock(std::FILE* file, const std::string& name);

// Removes name when it is a file left behind by a writer that is gone: a
// plain file (not a link) that no writer holds locked and that was last
// changed before the second before (counted from 1970). True when it was
// removed. Windows: never removes anything.
bool removeAbandoned(const std::string& name, int64_t before);

// The names in a folder ("" for the current one, otherwise ending in its
// separator), "." and ".." left out. Empty when the folder cannot be read.
// On Windows through FindFirstFileW, long names only: a file's short 8.3
// alias never shows.
std::vector<std::string> listFolder(const std::string& folder);

enum class Placed { done, exists, failed };

// Renames from to to only if nothing has that name, in one step where the
// system allows it (someone may take the name at any moment). errno is set
// when the result is failed.
Placed renameWithoutReplacing(const std::string& from, const std::string& to);

#ifdef _WIN32
// The form of name that the wide calls take: UTF-16, absolute and prefixed
// with \\?\ when it is long. Empty when name is not UTF-8.
std::wstring systemPath(const std::string& name);

// name with its letters in lower case, as Windows compares names.
std::string lowerCase(const std::string& name);

// Win32 error codes as errno values.
int errnoFromSystem(unsigned long code);
#endif

}  // namespace vo::native
