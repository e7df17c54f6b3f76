// Buffer exchange, segment termination and start-up of the bit stream; the
// per-bit and per-symbol operations are inline in the header.
#include "entropy/bitstream_fast.h"

#include "diagnostics/diagnostics.h"

namespace vo {

BitstreamFast::BitstreamFast(FileStream& file, bool reading)
    : file_(file), buffer_(bufferSize, 0) {
    // A reader starts at the mark so that its first bit triggers the first
    // refill.
    if (reading) bitCount_ = exchangeMark;
}

void BitstreamFast::writeBuffer() {
    assertCheck((bitCount_ & 7) == 0, "BitstreamFast::writeBuffer()");
    if (bitCount_ != 0) file_.write(buffer_.data(), static_cast<size_t>(bitCount_ / 8));
    bitCount_ = 0;
    cursor_ = 0;
}

void BitstreamFast::readBuffer() {
    assertCheck((bitCount_ & 7) == 0, "BitstreamFast::readBuffer()");
    // At the end of the file the read is short and the rest of the buffer
    // keeps its old bytes; the decoder's look-ahead past the segment end
    // cannot change a decoded symbol, so that is harmless.
    file_.read(buffer_.data(), refillBytes);
    cursor_ = 0;
    bitCount_ = 0;
    currentByte_ = buffer_[0];
}

void BitstreamFast::padToByte() {
    while ((bitCount_ & 7) != 0) writeBit(0);
}

void BitstreamFast::flush() {
    padToByte();
    for (int i = 0; i < 8; ++i) writeBit(0);
    writeBuffer();
}

void BitstreamFast::finishEncoding() {
    // Two bits (plus the owed ones) pick a point inside the final interval
    // whatever bits follow; format-critical.
    if (low_ < firstQuarter) {
        writeBit(0);
        for (uint32_t i = 0; i < pending_ + 1; ++i) writeBit(1);
    } else {
        writeBit(1);
        for (uint32_t i = 0; i < pending_ + 1; ++i) writeBit(0);
    }
    pending_ = 0;
    padToByte();
}

void BitstreamFast::startDecoding() {
    for (int i = 0; i < 31; ++i) value_ = 2 * value_ + readBit();
}

}  // namespace vo
