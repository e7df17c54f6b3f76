// Memory-backed byte sink and source.
#include "io/memory_stream.h"

#include <algorithm>
#include <cstring>

#include "common/error.h"

namespace vo {

// Stores written bytes in growing vectors and serves reads from a borrowed range. The sink only
// appends; the output and the source each keep a position where their next call starts.
void MemorySink::write(const void* buffer, size_t n) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    bytes_.insert(bytes_.end(), bytes, bytes + n);
}

void MemoryOutput::write(const void* buffer, size_t n) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    // With 10 bytes held, position 8 and n 5, the first 2 bytes overwrite and the other 3 are
    // appended.
    const size_t overlap = std::min(n, bytes_.size() - position_);
    if (overlap > 0) std::memcpy(bytes_.data() + position_, bytes, overlap);
    bytes_.insert(bytes_.end(), bytes + overlap, bytes + n);
    position_ += n;
}

void MemoryOutput::seek(int64_t offset) {
    // The end itself is allowed, and write's subtraction relies on the position never passing the
    // size.
    if (offset < 0 || static_cast<uint64_t>(offset) > bytes_.size())
        throw Error(ErrorKind::internal, "Error - seek outside the written output.", false);
    position_ = static_cast<size_t>(offset);
}

void MemorySource::read(void* buffer, size_t n) {
    const size_t available = size_ - position_;
    const size_t take = n < available ? n : available;
    if (take > 0) std::memcpy(buffer, data_ + position_, take);
    position_ += take;
    if (take < n && ++endReads_ > 4)
        throw Error(ErrorKind::corrupt, "Error - unexpected end of file.", false);
}

}  // namespace vo
