// FileStream over C stdio. The end-of-file tolerance and the console history
// exist for the bit reader, which reads up to one buffer past the end of a
// coded segment and must be able to step back over what it read ahead.
#include "io/file_stream.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "common/byte_order.h"
#include "common/error.h"
#include "common/file_name.h"
#include "io/native_file.h"
#include "io/temporary_files.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#define VO_GETPID _getpid
#else
#include <unistd.h>
#define VO_GETPID getpid
#endif

namespace vo {

namespace {

constexpr size_t kHistoryKeep = 16;

int seekHandle(std::FILE* f, int64_t offset, int whence) {
#ifdef _WIN32
    return _fseeki64(f, offset, whence);
#else
    return fseeko(f, static_cast<off_t>(offset), whence);
#endif
}

int64_t tellHandle(std::FILE* f) {
#ifdef _WIN32
    return _ftelli64(f);
#else
    return static_cast<int64_t>(ftello(f));
#endif
}

// The folder part of name, with its separator ("" for the current folder).
std::string folderOf(const std::string& name) {
#ifdef _WIN32
    const size_t cut = name.find_last_of("\\/:");
#else
    const size_t cut = name.find_last_of('/');
#endif
    return cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
}

uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

const char kLetters[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The start of the temporary names of output name: ".vo-" and two letters or
// digits drawn from its last component (in lower case, as a folder that
// ignores case sees it), so that a later run finds what an earlier one left
// of the same output.
std::string temporaryPrefix(const std::string& name) {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (const char c : baseName(name)) {
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        hash = (hash ^ static_cast<unsigned char>(lower)) * 0x100000001B3ull;
    }
    hash = mix(hash);
    return folderOf(name) + ".vo-" + kLetters[hash % 62] + kLetters[(hash >> 8) % 62];
}

// Removes the temporary files of output name that a run which ended without
// cleaning up (killed outright, a power cut) left: changed before the second
// before (the start of this run) and held by no writer.
void removeStaleTemporaries(const std::string& name, int64_t before) {
    const std::string prefix = temporaryPrefix(name);
    const std::string folder = folderOf(name);
    const std::string start = prefix.substr(folder.size());
    for (const std::string& entry : native::listFolder(folder))
        if (entry.size() == start.size() + 4 && entry.compare(0, start.size(), start) == 0)
            native::removeAbandoned(folder + entry, before);
}

// A short name of its own in the output's folder (".vo-" and six letters or
// digits, the first two from the output's name), so that any output name the
// file system takes also works while it is written. Created exclusively: an
// existing file is never opened. Locked for as long as it is written.
// Returns nullptr with errno set on failure.
std::FILE* createTemporary(const std::string& name, unsigned mode, std::string& temp) {
    static std::atomic<uint64_t> counter{0};
    const std::string prefix = temporaryPrefix(name);
    uint64_t seed =
        mix(static_cast<uint64_t>(VO_GETPID()) << 32 ^
            static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            mix(counter++));
    for (int attempt = 0; attempt < 100; ++attempt) {
        seed = mix(seed);
        std::string candidate = prefix;
        for (int i = 0; i < 4; ++i) candidate += kLetters[(seed >> (6 * i)) % 62];
        std::FILE* f = native::createNew(candidate, mode);
        if (!f) {
            if (errno == EEXIST) continue;
            return nullptr;
        }
        if (!native::holdWritersLock(f, candidate)) {
            // Removed by another run as a leftover before it was locked.
            std::fclose(f);
            continue;
        }
        temp = std::move(candidate);
        return f;
    }
    errno = EEXIST;
    return nullptr;
}

std::string existsMessage(const std::string& name) {
    return "File " + baseName(name) + " already exists, skipping (-overwrite forces overwrite).";
}

std::string reason(int code) { return native::reasonFor(code); }

}  // namespace

FileStream::FileStream(const std::string& name, bool isInput, bool overwrite,
                       KeptAttributes* attributes, int64_t staleBefore) {
    open(name, isInput, overwrite, attributes, staleBefore);
}

FileStream::~FileStream() { releaseHandle(); }

void FileStream::releaseHandle() noexcept {
    if (handle_ && !isConsole_) std::fclose(handle_);
    handle_ = nullptr;
    source_ = nullptr;
    sourceEnd_ = false;
    if (!tempName_.empty()) {
        native::removeFile(tempName_);
        tempName_.clear();
    }
    forgetTemporaryFile(tempSlot_);
    tempSlot_ = -1;
    history_.clear();
}

void FileStream::open(const std::string& name, bool isInput, bool overwrite,
                      KeptAttributes* attributes, int64_t staleBefore) {
    releaseHandle();
    attributes_ = nullptr;
    name_ = name;
    isInput_ = isInput;
    isConsole_ = name.empty();
    origin_ = 0;
    position_ = 0;
    eofReads_ = 0;
    unread_ = 0;
    consoleEnd_ = -1;
    history_.clear();

    if (isConsole_) {
        handle_ = isInput ? stdin : stdout;
#ifdef _WIN32
        _setmode(_fileno(handle_), _O_BINARY);
#endif
        return;
    }
    if (isInput) {
        if (native::isFolder(name))
            throw Error(ErrorKind::notFound,
                        "Error - " + name + " is a directory, not a compressed file.");
        errno = 0;
        handle_ = native::openForReading(name);
        if (!handle_) {
            // The fixed text; a reason other than a missing file follows it.
            const int code = errno;
            std::string message = "File " + baseName(name) + " not found.";
            if (code != 0 && code != ENOENT) message += " (" + reason(code) + ")";
            // The fixed text shows the name without its folder.
            throw Error(ErrorKind::notFound, message, baseName(name) == name);
        }
        return;
    }
    overwrite_ = overwrite;
    if (!overwrite && native::exists(name))
        throw Error(ErrorKind::exists, existsMessage(name), baseName(name) == name);
    attributes_ = attributes;
    removeStaleTemporaries(
        name, staleBefore >= 0 ? staleBefore : static_cast<int64_t>(std::time(nullptr)));
    const unsigned mode = attributes ? (attributes->from.mode & 0777) | 0600 : 0666;
    std::string temp;
    const auto create = [&] {
        handle_ = createTemporary(name, mode, temp);
        return handle_ != nullptr;
    };
    if (!createTemporaryFile(create, temp, tempSlot_)) {
        const int code = errno;
        throw Error(ErrorKind::io, "Error - cannot create file " + name + ": " + reason(code));
    }
    tempName_ = temp;
}

void FileStream::openSource(InputSource& source, const std::string& name) {
    releaseHandle();
    name_ = name;
    isInput_ = true;
    isConsole_ = !source.canSeek();
    origin_ = 0;
    position_ = 0;
    eofReads_ = 0;
    unread_ = 0;
    consoleEnd_ = -1;
    source_ = &source;
}

void FileStream::openConsole(std::FILE* handle, bool isInput) {
    releaseHandle();
    name_.clear();
    isInput_ = isInput;
    isConsole_ = true;
    origin_ = 0;
    position_ = 0;
    eofReads_ = 0;
    unread_ = 0;
    consoleEnd_ = -1;
    handle_ = handle;
}

size_t FileStream::readRaw(void* buffer, size_t n) {
    if (n == 0) return 0;
    if (source_) {
        auto* out = static_cast<uint8_t*>(buffer);
        size_t got = 0;
        while (got < n) {
            const size_t step = source_->read(out + got, n - got);
            if (step == 0) break;
            got += step;
        }
        if (got < n) sourceEnd_ = true;
        return got;
    }
    errno = 0;
    const size_t got = std::fread(buffer, 1, n, handle_);
    // A failing device is an error, not a run of stale bytes.
    if (std::ferror(handle_)) throwReadError();
    return got;
}

bool FileStream::endReached() const {
    if (source_) return sourceEnd_;
    return handle_ == nullptr || std::feof(handle_) != 0;
}

void FileStream::resetEnd() {
    eofReads_ = 0;
    sourceEnd_ = false;
    if (handle_) std::clearerr(handle_);
}

void FileStream::countEndOfFile() {
    if (endReached()) {
        const int32_t before = eofReads_++;
        if (before >= 4) throw Error(ErrorKind::corrupt, "Error - unexpected end of file.", false);
    }
}

void FileStream::throwReadError() const {
    const int code = errno;
    const std::string shown = isConsole_ ? std::string("standard input") : name_;
    throw Error(ErrorKind::io, "Error - cannot read " + shown + ": " + reason(code));
}

void FileStream::read(void* buffer, size_t n) {
    if (!isOpen()) throw Error(ErrorKind::corrupt, "Error - unexpected end of file.", false);
    auto* out = static_cast<uint8_t*>(buffer);
    if (!isConsole_) {
        readRaw(out, n);
        countEndOfFile();
        return;
    }

    if (unread_ > static_cast<int64_t>(n)) {
        const size_t from = history_.size() - static_cast<size_t>(unread_);
        std::memcpy(out, history_.data() + from, n);
        unread_ -= static_cast<int64_t>(n);
        return;
    }
    const size_t again = static_cast<size_t>(unread_);
    if (again > 0) std::memcpy(out, history_.data() + (history_.size() - again), again);
    const size_t k = n - again;
    const size_t got = readRaw(out + again, k);
    if (got < k && consoleEnd_ < 0) consoleEnd_ = position_ + static_cast<int64_t>(got);
    countEndOfFile();

    const size_t keep = history_.size() < kHistoryKeep ? history_.size() : kHistoryKeep;
    std::vector<uint8_t> next;
    next.reserve(keep + n);
    next.insert(next.end(), history_.end() - static_cast<std::ptrdiff_t>(keep), history_.end());
    next.insert(next.end(), out, out + n);
    history_.swap(next);
    // All k bytes count, also those a short read at the end did not fill:
    // they are in the history as delivered, so offsets stay in step with it.
    position_ += static_cast<int64_t>(k);
    unread_ = 0;
}

size_t FileStream::readUpTo(void* buffer, size_t n) {
    if (!isOpen() || n == 0) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    if (!isConsole_) return readRaw(out, n);
    // Bytes stepped back over come first, from the history.
    size_t done = 0;
    uint8_t byte = 0;
    while (done < n && unread_ > 0) {
        if (!getByte(byte)) return done;
        out[done++] = byte;
    }
    if (done == n) return done;
    const size_t got = readRaw(out + done, n - done);
    position_ += static_cast<int64_t>(got);
    if (got < n - done && consoleEnd_ < 0) consoleEnd_ = position_;
    // The history keeps the latest bytes, as after any other read.
    const size_t total = done + got;
    const size_t keep = std::min(total, kHistoryKeep);
    history_.insert(history_.end(), out + total - keep, out + total);
    if (history_.size() > kHistoryKeep)
        history_.erase(history_.begin(),
                       history_.end() - static_cast<std::ptrdiff_t>(kHistoryKeep));
    return total;
}

int32_t FileStream::readInt32() {
    uint8_t b[4] = {0, 0, 0, 0};
    read(b, 4);
    return static_cast<int32_t>(loadLe32(b));
}

uint8_t FileStream::readByte() {
    uint8_t b = 0;
    read(&b, 1);
    return b;
}

bool FileStream::getByte(uint8_t& byte) {
    if (!isOpen()) return false;
    if (isConsole_ && unread_ > 0) {
        // Bytes the history holds past the real end of the input were never
        // read: the copy of the rest ends there.
        if (consoleEnd_ >= 0 && position_ - unread_ >= consoleEnd_) return false;
        byte = history_[history_.size() - static_cast<size_t>(unread_)];
        --unread_;
        return true;
    }
    if (source_) {
        if (readRaw(&byte, 1) != 1) return false;
    } else {
        errno = 0;
        const int c = std::fgetc(handle_);
        if (c == EOF) {
            if (std::ferror(handle_)) throwReadError();
            return false;
        }
        byte = static_cast<uint8_t>(c);
    }
    if (isConsole_) {
        ++position_;
        if (history_.size() > kHistoryKeep)
            history_.erase(history_.begin(), history_.end() - kHistoryKeep);
        history_.push_back(byte);
    }
    return true;
}

void FileStream::throwWriteError(const char* what) const {
    const int code = errno;
    const std::string shown = isConsole_ ? std::string("standard output") : name_;
    throw Error(ErrorKind::io,
                std::string("Error - cannot ") + what + " " + shown + ": " + reason(code));
}

void FileStream::write(const void* buffer, size_t n) {
    if (!handle_ || n == 0) return;
    errno = 0;
    if (std::fwrite(buffer, 1, n, handle_) != n) throwWriteError("write");
}

void FileStream::writeInt32(int32_t value) {
    uint8_t b[4];
    storeLe32(b, static_cast<uint32_t>(value));
    write(b, 4);
}

void FileStream::writeByte(uint8_t value) { write(&value, 1); }

int64_t FileStream::tell() {
    if (!isOpen()) return -1;
    if (isConsole_) return isInput_ ? position_ - unread_ : tellHandle(handle_);
    const int64_t at = source_ ? source_->tell() : tellHandle(handle_);
    return at < 0 ? at : at - origin_;
}

void FileStream::startHere() {
    if (!isInput_) return;
    if (isConsole_) {
        const int64_t here = position_ - unread_;
        position_ -= here;
        if (consoleEnd_ >= 0) consoleEnd_ -= here;
        return;
    }
    const int64_t here = tell();
    if (here > 0) origin_ += here;
}

void FileStream::seek(int64_t offset) {
    offset += origin_;
    if (source_) {
        // Like fseek, a seek clears the end-of-file state; a failed one
        // shows as a negative tell.
        if (!isConsole_ && source_->seek(offset, InputSource::Whence::start)) sourceEnd_ = false;
        return;
    }
    if (handle_) seekHandle(handle_, offset, SEEK_SET);
}

void FileStream::seekFromEnd(int64_t back) {
    if (source_) {
        if (!isConsole_ && source_->seek(-back, InputSource::Whence::end)) sourceEnd_ = false;
        return;
    }
    if (handle_) seekHandle(handle_, -back, SEEK_END);
}

bool FileStream::atEnd() const { return endReached(); }

void FileStream::flush() {
    if (!handle_ || isInput_) return;
    errno = 0;
    if (std::fflush(handle_) != 0) throwWriteError("write");
}

void FileStream::close() {
    if (source_) {
        source_ = nullptr;
        sourceEnd_ = false;
        history_.clear();
        return;
    }
    if (!handle_) return;
    if (isConsole_) {
        if (!isInput_) flush();
        handle_ = nullptr;
        history_.clear();
        return;
    }
    std::FILE* f = handle_;
    handle_ = nullptr;
    errno = 0;
    // Close even when the flush failed, so the handle is never leaked.
    const bool flushFailed = !isInput_ && std::fflush(f) != 0;
    const bool closeFailed = std::fclose(f) != 0;
    const bool failed = flushFailed || closeFailed;
    history_.clear();
    if (failed && !isInput_) throwWriteError("write");
}

void FileStream::consoleSeek(int64_t target) {
    const int64_t here = position_;
    if (target < here) {
        // Only the latest read and the 16 bytes before it can be delivered again.
        if (here - target > static_cast<int64_t>(history_.size()))
            throw Error(ErrorKind::corrupt, "Unable to seek - corrupt input file?", false);
        unread_ = here - target;
    } else if (target > here) {
        unread_ = 0;
        std::vector<uint8_t> skip(4096);
        int64_t left = target - here;
        while (left > 0) {
            const size_t step = left < 4096 ? static_cast<size_t>(left) : size_t{4096};
            read(skip.data(), step);
            left -= static_cast<int64_t>(step);
            if (atEnd()) break;
        }
    } else {
        unread_ = 0;
    }
}

void FileStream::commit() {
    if (isInput_) return;
    if (isConsole_) {
        flush();
        return;
    }
    const std::string temp = tempName_;
    if (handle_) {
        errno = 0;
        if (std::fflush(handle_) != 0) throwWriteError("write");
        if (attributes_) {
            errno = 0;
            attributes_->applied = native::giveAttributes(handle_, attributes_->from);
            if (!attributes_->applied) attributes_->problem = reason(errno);
        }
        if (!native::syncFile(handle_)) throwWriteError("write");
    }
    close();  // keeps tempName_ so a failed close still removes it below
    errno = 0;
    using native::Placed;
    const Placed placed = overwrite_
                              ? (native::replaceFile(temp, name_) ? Placed::done : Placed::failed)
                              : native::renameWithoutReplacing(temp, name_);
    if (placed != Placed::done) {
        const int code = errno;
        native::removeFile(temp);
        tempName_.clear();
        forgetTemporaryFile(tempSlot_);
        tempSlot_ = -1;
        if (placed == Placed::exists)
            throw Error(ErrorKind::exists, existsMessage(name_), baseName(name_) == name_);
        throw Error(ErrorKind::io, "Error - cannot create file " + name_ + ": " + reason(code));
    }
    tempName_.clear();
    forgetTemporaryFile(tempSlot_);
    tempSlot_ = -1;
    if (!native::syncFolderOf(name_)) throwWriteError("write");
}

}  // namespace vo
