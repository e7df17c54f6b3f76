// Buffer exchange, segment termination and start-up of the bit stream; the
// per-bit and per-symbol operations are inline in the header.
#include "entropy/bitstream_fast.h"

#include "diagnostics/diagnostics.h"

namespace vo {

BitstreamFast::BitstreamFast(ByteSink& sink, Diagnostics* diagnostics)
    : sink_(&sink), buffer_(bufferSize, 0), diagnostics_(diagnostics) {}

// A reader starts at the mark so that its first bit triggers the first refill.
BitstreamFast::BitstreamFast(ByteSource& source, Diagnostics* diagnostics)
    : source_(&source),
      buffer_(bufferSize, 0),
      bitCount_(exchangeMark),
      diagnostics_(diagnostics) {}

void BitstreamFast::writeBuffer() {
    assertCheck(diagnostics_, (bitCount_ & 7) == 0, "BitstreamFast::writeBuffer()");
    if (bitCount_ != 0) sink_->write(buffer_.data(), static_cast<size_t>(bitCount_ / 8));
    bitCount_ = 0;
    cursor_ = 0;
}

void BitstreamFast::readBuffer() {
    assertCheck(diagnostics_, (bitCount_ & 7) == 0, "BitstreamFast::readBuffer()");
    // At the end of the file the read is short and the rest of the buffer
    // keeps its old bytes; the decoder's look-ahead past the segment end
    // cannot change a decoded symbol, so that is harmless.
    source_->read(buffer_.data(), refillBytes);
    bitCount_ = 0;
}

void BitstreamFast::padToByte() {
    const uint32_t used = static_cast<uint32_t>(bitCount_ & 7);
    if (used != 0) writeBits(0, 8 - used);
}

void BitstreamFast::flush() {
    padToByte();
    writeBits(0, 8);
    writeBuffer();
}

void BitstreamFast::finishEncoding() {
    // One bit and pending + 1 opposite bits name a point inside the final
    // interval whatever bits follow; format-critical.
    const uint32_t bit = low_ < firstQuarter ? 0 : 1;
    writeBit(bit);
    ++pending_;
    writePending(bit ^ 1u);
    padToByte();
}

void BitstreamFast::startDecoding() { value_ = readBits(31); }

}  // namespace vo
