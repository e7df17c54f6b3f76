// The codec's one exception type. Every fatal condition of one file is
// reported by throwing Error with the message the user sees and the kind of
// fault, which callers such as the C interface turn into status codes.
#pragma once

#include <stdexcept>
#include <string>

namespace vo {

enum class ErrorKind {
    general,      // no particular cause: the caller decides what it stands for
    notFound,     // an input that does not exist or cannot be opened
    exists,       // an output that exists and may not be replaced
    io,           // a device, a callback or the system failed
    format,       // not a compressed file, not a usable WAV header
    version,      // a compressed file of another format version
    corrupt,      // damaged or truncated compressed data
    unsupported,  // valid input that this codec cannot store
    usage,        // a caller's argument or call does not fit
    internal,     // a fault of the codec itself
};

class Error : public std::runtime_error {
  public:
    Error(ErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    // namesFile false: the message does not name the file as it was given
    // (a fixed text that names none, or one that drops the folder), so a
    // caller that knows the file adds its name.
    Error(ErrorKind kind, const std::string& message, bool namesFile)
        : std::runtime_error(message), kind_(kind), namesFile_(namesFile) {}

    ErrorKind kind() const { return kind_; }
    bool namesFile() const { return namesFile_; }

  private:
    ErrorKind kind_;
    bool namesFile_ = true;
};

// Throws Error(kind, message) unless condition holds.
inline void require(bool condition, ErrorKind kind, const char* message) {
    if (!condition) throw Error(kind, message);
}
inline void require(bool condition, ErrorKind kind, const std::string& message) {
    if (!condition) throw Error(kind, message);
}

}  // namespace vo
