// Fuzz target: the cheap part of opening a compressed file, without decoding
// a frame: the ID3v1 tag at the end, the header with the stored WAV header
// bytes, the seek table and the trailer offset, then the trailer itself. The
// input is read from memory, as a seekable file or (when its length is odd)
// as a pipe, which reads it in order and has no tag. Inputs may raise Error,
// nothing else.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "codec/compressed_file.h"
#include "common/error.h"
#include "io/input_source.h"

namespace {

class MemorySource : public vo::InputSource {
  public:
    MemorySource(const uint8_t* data, size_t size, bool seekable)
        : data_(data), size_(size), seekable_(seekable) {}

    size_t read(void* buffer, size_t n) override {
        const size_t count = std::min(n, size_ - std::min(size_, position_));
        if (count > 0) std::memcpy(buffer, data_ + position_, count);
        position_ += count;
        return count;
    }
    bool canSeek() const override { return seekable_; }
    bool seek(int64_t offset, Whence whence) override {
        const int64_t base = whence == Whence::end ? static_cast<int64_t>(size_) : 0;
        if (offset < -base || offset > INT64_MAX - base) return false;
        position_ = static_cast<size_t>(base + offset);
        return true;
    }
    int64_t tell() override { return static_cast<int64_t>(position_); }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
    bool seekable_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const bool pipe = (size & 1) != 0;
    MemorySource source(data, size, !pipe);
    try {
        vo::CompressedFile file(source, "fuzz");
        // The fields a player shows, as it would read them.
        const std::string shown = vo::genreName(file.tag.genre) + file.tag.title + file.tag.artist +
                                  file.tag.album + file.tag.year + file.tag.comment +
                                  file.tag.track;
        if (file.frameCount < 0 || file.totalSamples < 0 || shown.size() > size + 32)
            __builtin_trap();
        const std::string trailer = file.readTrailer();
        if (trailer.size() > size) __builtin_trap();  // bytes that are not there
    } catch (const vo::Error&) {
    }
    return 0;
}
