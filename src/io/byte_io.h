// The byte interfaces the codec reads and writes through, so that coded data
// can go to a file, to standard output, to a block of memory or to a caller's
// own callbacks alike. FileStream implements all of them; MemorySink and
// MemorySource (src/io/memory_stream.h) hold a coded segment in memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vo {

// Where bytes go, in order. write throws Error when the bytes cannot be
// stored; after that the sink's content is unspecified.
class ByteSink {
  public:
    virtual ~ByteSink() = default;
    virtual void write(const void* buffer, size_t n) = 0;
};

// A sink that can also step back: the Encoder writes the whole compressed
// file through one and seeks back to fill the header fields (seek table, CRC,
// trailer offset) once their values are known. tell is the offset of the next
// byte written (negative on failure); seek moves it to an absolute offset
// that is not beyond what has been written.
class OutputSink : public ByteSink {
  public:
    virtual int64_t tell() = 0;
    virtual void seek(int64_t offset) = 0;
};

// Where bytes come from, in order. read fills buffer with the next n bytes;
// bytes past the end are left as they were. It tolerates four reads that
// reach the end (the bit reader reads ahead of the coded data) and throws
// "Error - unexpected end of file." on the fifth.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual void read(void* buffer, size_t n) = 0;
};

}  // namespace vo
