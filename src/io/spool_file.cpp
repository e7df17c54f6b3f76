// The spool file: mkstemp and unlink on POSIX, a uniquely named file removed
// by the destructor on Windows.
#include "io/spool_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/error.h"
#include "io/native_file.h"
#include "io/temporary_files.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include "common/utf16.h"
#include "common/windows_api.h"
#else
#include <unistd.h>
#endif

namespace vo {

namespace {

// Both copy loops below also use this as their end test: a read that returns fewer than these
// 65536 bytes is taken as the last one.
constexpr size_t piece = 1 << 16;

}  // namespace

// The result ends in a separator, so callers append a file name directly: "/var/tmp" comes back as
// "/var/tmp/".
std::string temporaryDirectory() {
#ifdef _WIN32
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    // GetTempPathW returns 0 on failure and the needed length when the buffer is too small, so
    // both ends are checked before the buffer is read.
    if (n > 0 && n <= MAX_PATH) return utf16ToUtf8(std::u16string(buffer, buffer + n));
    return ".\\";
#else
    const char* dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, which also keeps path non-empty for the back() call.
    std::string path = dir && *dir ? dir : "/tmp";
    if (path.back() != '/') path += '/';
    return path;
#endif
}

// Opens the file three times, so that the writer and the two readers each keep a position of their
// own. The destructor does not run when a constructor throws, so the failure branches release what
// they hold themselves.
SpoolFile::SpoolFile() {
    const std::string dir = temporaryDirectory();
#ifdef _WIN32
    wchar_t name[MAX_PATH + 1];
    std::string path;
    const auto create = [&] {
        // With 0 as the number, GetTempFileNameW picks an unused name and creates the file, which
        // reserves the name until it is opened below.
        if (GetTempFileNameW(native::systemPath(dir).c_str(), L"vo", 0, name) == 0) return false;
        path = utf16ToUtf8(std::u16string(name, name + wcslen(name)));
        return true;
    };
    if (!createTemporaryFile(create, path, slot_))
        throw Error(ErrorKind::io, "Error - cannot create a temporary file in " + dir + ".", false);
    path_ = path;
    handle_ = native::openForUpdate(path_);
    // Saved before the cleanup calls, which may change errno.
    const int code = errno;
    if (!handle_) {
        native::removeFile(path_);
        forgetTemporaryFile(slot_);
        throw Error(
            ErrorKind::io,
            "Error - cannot create a temporary file in " + dir + ": " + native::reasonFor(code),
            false);
    }
    native::openInput(reader_, path_);
    native::openInput(second_, path_);
#else
    std::string pattern = dir + "vo-spool-XXXXXX";
    // mkstemp overwrites the X characters in place, so it needs a writable, null-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = -1;
    std::string path;
    const auto create = [&] {
        fd = mkstemp(name.data());
        path = name.data();
        return fd >= 0;
    };
    if (!createTemporaryFile(create, path, slot_)) {
        const int code = errno;
        throw Error(
            ErrorKind::io,
            "Error - cannot create a temporary file in " + dir + ": " + native::reasonFor(code),
            false);
    }
    handle_ = fdopen(fd, "w+b");
    if (handle_) {
        // The readers are opened by name, so this must come before the unlink; the open streams
        // then keep the data reachable without a name.
        reader_.open(name.data(), std::ios::in | std::ios::binary);
        second_.open(name.data(), std::ios::in | std::ios::binary);
    }
    // Gone from the directory before a single byte is in it.
    unlink(name.data());
    // The table entry is dropped only after the name is gone, so an interrupt before that still
    // finds it. path_ stays empty here, and the destructor has no name to remove.
    forgetTemporaryFile(slot_);
    slot_ = -1;
    if (!handle_) {
        const int code = errno;
        // A failed fdopen does not take over the descriptor; after a successful one, fclose closes
        // it.
        close(fd);
        throw Error(
            ErrorKind::io,
            "Error - cannot create a temporary file in " + dir + ": " + native::reasonFor(code),
            false);
    }
#endif
    if (!reader_ || !second_) {
        std::fclose(handle_);
        handle_ = nullptr;
        if (!path_.empty()) native::removeFile(path_);
        forgetTemporaryFile(slot_);
        throw Error(ErrorKind::io, "Error - cannot open a temporary file in " + dir + ".", false);
    }
}

// A reader handed out by takeReader is no longer open here and is left to its new owner. The table
// entry goes last, after the file is removed.
SpoolFile::~SpoolFile() {
    if (reader_.is_open()) reader_.close();
    if (second_.is_open()) second_.close();
    if (handle_) std::fclose(handle_);
    if (!path_.empty()) native::removeFile(path_);
    forgetTemporaryFile(slot_);
}

std::ifstream SpoolFile::takeReader() { return std::move(reader_); }

// The returned total includes prefix: 12 prefix bytes and 100000 from in give 100012, read as
// 65536 and then 34464.
int64_t SpoolFile::fill(std::FILE* in, const std::string& prefix, const std::string& inName) {
#ifdef _WIN32
    _setmode(_fileno(in), _O_BINARY);
#endif
    std::vector<char> buffer(piece);
    int64_t total = 0;
    const auto put = [&](const char* bytes, size_t n) {
        // Cleared first, so that a failure that sets no errno is not reported with a stale reason.
        errno = 0;
        if (n > 0 && std::fwrite(bytes, 1, n, handle_) != n) {
            const int code = errno;
            throw Error(ErrorKind::io,
                        "Error - cannot write a temporary file in " + temporaryDirectory() + ": " +
                            native::reasonFor(code),
                        false);
        }
        total += static_cast<int64_t>(n);
    };
    put(prefix.data(), prefix.size());
    for (;;) {
        errno = 0;
        const size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
        // fread returns a short count for an error as well as for the end, so the error is ruled
        // out before the count is trusted.
        if (std::ferror(in)) {
            const int code = errno;
            throw Error(ErrorKind::io,
                        "Error - cannot read " + inName + ": " + native::reasonFor(code));
        }
        put(buffer.data(), got);
        if (got < buffer.size()) break;
    }
    errno = 0;
    // Moves the buffered bytes to the file, where the separate readers can see them; a write error
    // held back by buffering also shows here.
    if (std::fflush(handle_) != 0) {
        const int code = errno;
        throw Error(ErrorKind::io,
                    "Error - cannot write a temporary file in " + temporaryDirectory() + ": " +
                        native::reasonFor(code),
                    false);
    }
    return total;
}

void SpoolFile::copyTo(std::FILE* out, const std::string& outName) {
#ifdef _WIN32
    // No line-end translation of the bytes.
    _setmode(_fileno(out), _O_BINARY);
#endif
    std::vector<char> buffer(piece);
    std::fflush(handle_);
    // C requires a flush or a reposition between writing and reading one stream; rewinding also
    // makes the copy start at the first byte.
    std::rewind(handle_);
    for (;;) {
        const size_t got = std::fread(buffer.data(), 1, buffer.size(), handle_);
        if (std::ferror(handle_))
            throw Error(
                ErrorKind::io,
                "Error - cannot read back a temporary file in " + temporaryDirectory() + ".",
                false);
        errno = 0;
        if (got > 0 && std::fwrite(buffer.data(), 1, got, out) != got) {
            const int code = errno;
            throw Error(ErrorKind::io,
                        "Error - cannot write " + outName + ": " + native::reasonFor(code));
        }
        // A length that is an exact multiple of the buffer costs one more read, which returns 0
        // and ends the loop.
        if (got < buffer.size()) break;
    }
    errno = 0;
    if (std::fflush(out) != 0) {
        const int code = errno;
        throw Error(ErrorKind::io,
                    "Error - cannot write " + outName + ": " + native::reasonFor(code));
    }
}

}  // namespace vo
