// A caller's byte source under a read stream. FileStream reads named files and
// standard input itself; an InputSource lets the library's users feed the same
// reading code from memory, a network buffer or their own I/O callbacks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vo {

class InputSource {
  public:
    enum class Whence { start, end };

    virtual ~InputSource() = default;
    // Reads up to n bytes into buffer and returns how many it read; fewer than
    // n only at the end of the source. Throws Error when the source fails.
    virtual size_t read(void* buffer, size_t n) = 0;
    // A source that cannot seek is read like standard input: forward only,
    // with the short step-back the bit reader needs.
    virtual bool canSeek() const = 0;
    // Absolute position from the start, or counted back from the end (offset
    // zero or negative). False on failure. Only called when canSeek().
    virtual bool seek(int64_t offset, Whence whence) = 0;
    // The read position, negative on failure. Only called when canSeek().
    virtual int64_t tell() = 0;
};

}  // namespace vo
