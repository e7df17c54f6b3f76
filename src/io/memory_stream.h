// Coded bytes in memory: a segment coded by a worker thread collects in a
// MemorySink before it is written out in order, a segment read ahead of
// decoding is decoded from a MemorySource, and a MemoryOutput holds a whole
// compressed file (tests, callers that want the file in memory).
#pragma once

#include <cstdint>
#include <vector>

#include "io/byte_io.h"

namespace vo {

class MemorySink final : public ByteSink {
  public:
    void write(const void* buffer, size_t n) override;

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::vector<uint8_t>& bytes() { return bytes_; }
    size_t size() const { return bytes_.size(); }

  private:
    std::vector<uint8_t> bytes_;
};

// A whole output file in memory: writes at the position, which seek moves
// back over what has been written (writing there overwrites).
class MemoryOutput final : public OutputSink {
  public:
    void write(const void* buffer, size_t n) override;
    int64_t tell() override { return static_cast<int64_t>(position_); }
    void seek(int64_t offset) override;

    const std::vector<uint8_t>& bytes() const { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
    size_t position_ = 0;
};

// Reads [data, data + size) with FileStream's end-of-file tolerance: a read
// that reaches past the end fills what there is, leaves the rest of the buffer
// as it was and counts; the fifth such read throws "Error - unexpected end of
// file.". The bytes are not owned and must outlive the source.
class MemorySource final : public ByteSource {
  public:
    MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    void read(void* buffer, size_t n) override;

  private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
    int32_t endReads_ = 0;
};

}  // namespace vo
