// The bit buffer and the arithmetic coding engine through which every coded bit
// of a compressed file passes. Bits are packed most significant bit first into
// a 4096-byte buffer that is exchanged with the FileStream in blocks of about
// 4 KB; on top of it sits a binary arithmetic coder with 31-bit code values, a
// low and a high bound and a count of bits owed after the next output bit.
//
// The residual coders never write bits themselves: they hand the engine a
// cumulative interval [cumLow, cumHigh) out of a total, or ask where the code
// value lies within a total. Every constant and every step of the interval
// arithmetic below is part of the file format.
//
// One object serves one direction and one coded segment. Writing: encode
// calls, finishEncoding(), flush(), destruction. Reading: startDecoding(),
// then pairs of a target call and decodeUpdate().
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vo/file_stream.h"

namespace vo {

class BitstreamFast {
public:
    // Interval constants of the engine (unsigned 32-bit arithmetic throughout).
    static constexpr uint32_t codeTop = 0x7FFFFFFFu;        // 2^31 - 1
    static constexpr uint32_t half = 0x40000000u;           // 2^30
    static constexpr uint32_t firstQuarter = 0x20000000u;   // 2^29
    static constexpr uint32_t thirdQuarter = 0x60000000u;   // 3 * 2^29
    static constexpr uint32_t maxTotal = firstQuarter;      // largest total a caller may use
    static constexpr uint32_t maxShift = 29;

    // Buffer geometry. The writer hands its buffer over as soon as the bit
    // count passes the mark after a completed byte (4089 bytes per write); the
    // reader refills when it reaches the mark (4088 bytes per read).
    static constexpr size_t bufferSize = 4096;
    static constexpr int32_t exchangeMark = 32704;  // bits, 4088 bytes
    static constexpr size_t refillBytes = 4088;

    // file is not owned and must outlive the object. reading selects the
    // direction for the object's whole life.
    BitstreamFast(FileStream& file, bool reading);
    BitstreamFast(const BitstreamFast&) = delete;
    BitstreamFast& operator=(const BitstreamFast&) = delete;

    // Bit level.
    void writeBit(uint32_t bit);  // bit is 0 or 1
    uint32_t readBit();           // 0 or 1
    void padToByte();
    void writeBuffer();
    void readBuffer();
    // Ends a written segment: pads to a byte, adds one zero byte and writes
    // out everything still buffered.
    void flush();

    // Encoder. REQUIRES: cumLow < cumHigh <= total, 1 <= total <= 2^29,
    // shift <= 29.
    void encodeRange(uint32_t cumLow, uint32_t cumHigh, uint32_t total);
    void encodeRangePow2(uint32_t cumLow, uint32_t cumHigh, uint32_t shift);
    void finishEncoding();

    // Decoder. A target is where the code value lies within the total; it is
    // not clamped, so on a damaged stream it can be at or above the total and
    // the caller must check it. Each target call is followed by decodeUpdate
    // with the interval of the symbol the target falls in (cumLow <= target <
    // cumHigh <= total), with no other engine call between the two.
    void startDecoding();
    uint32_t decodeTarget(uint32_t total);
    uint32_t decodeTargetPow2(uint32_t shift);
    void decodeUpdate(uint32_t cumLow, uint32_t cumHigh);

private:
    void writeBitAndPending(uint32_t bit);

    FileStream& file_;
    std::vector<uint8_t> buffer_;
    size_t cursor_ = 0;
    uint8_t currentByte_ = 0;
    int32_t bitCount_ = 0;
    uint32_t low_ = 0;
    uint32_t high_ = codeTop;
    uint32_t step_ = 0;
    uint32_t pending_ = 0;
    uint32_t value_ = 0;
};

// The per-bit path is defined here so that the coders' symbol loops inline it.

inline void BitstreamFast::writeBit(uint32_t bit) {
    currentByte_ = static_cast<uint8_t>((currentByte_ << 1) | bit);
    ++bitCount_;
    if ((bitCount_ & 7) == 0) {
        buffer_[cursor_++] = currentByte_;
        currentByte_ = 0;
        if (bitCount_ > exchangeMark) writeBuffer();
    }
}

inline uint32_t BitstreamFast::readBit() {
    currentByte_ = static_cast<uint8_t>(currentByte_ << 1);
    if ((bitCount_ & 7) == 0) {
        if (bitCount_ == exchangeMark) {
            readBuffer();
        } else {
            currentByte_ = buffer_[++cursor_];
        }
    }
    ++bitCount_;
    return currentByte_ >> 7;
}

// One output bit followed by the bits owed from middle expansions, which are
// its opposite.
inline void BitstreamFast::writeBitAndPending(uint32_t bit) {
    writeBit(bit);
    for (; pending_ > 0; --pending_) writeBit(bit ^ 1u);
}

inline void BitstreamFast::encodeRange(uint32_t cumLow, uint32_t cumHigh, uint32_t total) {
    step_ = (high_ - low_ + 1) / total;
    high_ = low_ + step_ * cumHigh - 1;
    low_ = low_ + step_ * cumLow;
    for (;;) {
        if (high_ < half) {
            writeBitAndPending(0);
            low_ = 2 * low_;
            high_ = 2 * high_ + 1;
        } else if (low_ >= half) {
            writeBitAndPending(1);
            low_ = 2 * low_ - 0x80000000u;
            high_ = 2 * high_ - codeTop;
        } else {
            break;
        }
    }
    // After a middle expansion the interval still straddles half, so the
    // loop above never needs to run again.
    while (low_ >= firstQuarter && high_ < thirdQuarter) {
        ++pending_;
        low_ = 2 * low_ - half;
        high_ = 2 * high_ - (half - 1);
    }
}

inline void BitstreamFast::encodeRangePow2(uint32_t cumLow, uint32_t cumHigh, uint32_t shift) {
    // The same as encodeRange with total 2^shift: (range >> shift) equals
    // range / 2^shift, so only the division is saved.
    step_ = (high_ - low_ + 1) >> shift;
    high_ = low_ + step_ * cumHigh - 1;
    low_ = low_ + step_ * cumLow;
    for (;;) {
        if (high_ < half) {
            writeBitAndPending(0);
            low_ = 2 * low_;
            high_ = 2 * high_ + 1;
        } else if (low_ >= half) {
            writeBitAndPending(1);
            low_ = 2 * low_ - 0x80000000u;
            high_ = 2 * high_ - codeTop;
        } else {
            break;
        }
    }
    while (low_ >= firstQuarter && high_ < thirdQuarter) {
        ++pending_;
        low_ = 2 * low_ - half;
        high_ = 2 * high_ - (half - 1);
    }
}

inline uint32_t BitstreamFast::decodeTarget(uint32_t total) {
    step_ = (high_ - low_ + 1) / total;
    return (value_ - low_) / step_;
}

inline uint32_t BitstreamFast::decodeTargetPow2(uint32_t shift) {
    step_ = (high_ - low_ + 1) >> shift;
    return (value_ - low_) / step_;
}

inline void BitstreamFast::decodeUpdate(uint32_t cumLow, uint32_t cumHigh) {
    high_ = low_ + step_ * cumHigh - 1;
    low_ = low_ + step_ * cumLow;
    for (;;) {
        if (high_ < half) {
            low_ = 2 * low_;
            high_ = 2 * high_ + 1;
            value_ = 2 * value_ + readBit();
        } else if (low_ >= half) {
            low_ = 2 * low_ - 0x80000000u;
            high_ = 2 * high_ - codeTop;
            value_ = 2 * value_ - 0x80000000u + readBit();
        } else {
            break;
        }
    }
    while (low_ >= firstQuarter && high_ < thirdQuarter) {
        low_ = 2 * low_ - half;
        high_ = 2 * high_ - (half - 1);
        value_ = 2 * value_ - half + readBit();
    }
}

}  // namespace vo
