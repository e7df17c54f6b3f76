// The bit buffer and the arithmetic coding engine through which every coded bit
// of a compressed file passes. Bits are packed most significant bit first into
// a 4096-byte buffer that is exchanged with a byte sink or source (a file, or
// a segment held in memory) in blocks of about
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
#include <cstring>
#include <vector>

#include "entropy/divisor.h"
#include "io/byte_io.h"

namespace vo {

class Diagnostics;

class BitstreamFast {
  public:
    // Interval constants of the engine (unsigned 32-bit arithmetic throughout).
    static constexpr uint32_t codeTop = 0x7FFFFFFFu;       // 2^31 - 1
    static constexpr uint32_t half = 0x40000000u;          // 2^30
    static constexpr uint32_t firstQuarter = 0x20000000u;  // 2^29
    static constexpr uint32_t thirdQuarter = 0x60000000u;  // 3 * 2^29
    static constexpr uint32_t maxTotal = firstQuarter;     // largest total a caller may use
    static constexpr uint32_t maxShift = 29;

    // Buffer geometry. The writer hands its buffer over as soon as the bit
    // count passes the mark after a completed byte (4089 bytes per write); the
    // reader refills when it reaches the mark (4088 bytes per read).
    static constexpr size_t bufferSize = 4096;
    static constexpr int32_t exchangeMark = 32704;  // bits, 4088 bytes
    static constexpr size_t refillBytes = 4088;

    // A writer over sink or a reader over source; neither is owned and it
    // must outlive the object.
    // Internal faults are reported through diagnostics (null unless
    // -debug), which must outlive the object too.
    explicit BitstreamFast(ByteSink& sink, Diagnostics* diagnostics = nullptr);
    explicit BitstreamFast(ByteSource& source, Diagnostics* diagnostics = nullptr);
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
    // encodeRange with total.value() as the total, dividing by multiplication.
    void encodeRange(uint32_t cumLow, uint32_t cumHigh, const Divisor& total);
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
    // The first half of decodeTarget(total.value()) without its second
    // division: sets the step and returns the code value's offset o in the
    // interval. The target is o / step(); a count c is at most the target
    // exactly when c * step() <= o, so a symbol search can compare against
    // multiples of the step instead of dividing. decodeUpdate follows as
    // after decodeTarget.
    uint32_t decodeOffset(const Divisor& total);
    uint32_t step() const { return step_; }

  private:
    // Up to 56 (writing) or 31 (reading) bits at once, most significant
    // first; the same bytes and the same buffer exchanges as that many single
    // bits. A count of 0 does nothing.
    void writeBits(uint64_t bits, uint32_t count);
    uint32_t readBits(uint32_t count);
    void writePending(uint32_t bit);
    void encodeInterval(uint32_t low, uint32_t high);

    ByteSink* sink_ = nullptr;      // writer
    ByteSource* source_ = nullptr;  // reader
    std::vector<uint8_t> buffer_;
    size_t cursor_ = 0;        // writer: where the next completed byte goes
    uint8_t currentByte_ = 0;  // writer: bits of the incomplete byte
    // Bits written to or taken from the buffer since the last exchange; the
    // reader finds its byte and bit from it.
    int32_t bitCount_ = 0;
    uint32_t low_ = 0;
    uint32_t high_ = codeTop;
    uint32_t step_ = 0;
    uint32_t pending_ = 0;
    uint32_t value_ = 0;
    Diagnostics* diagnostics_ = nullptr;
};

// The per-bit paths are defined here so that the coders' symbol loops inline
// them.
//
// Renormalisation works on whole runs of bits. Doubling the interval while it
// lies in one half is a left shift in the 31-bit code space, so the run length
// is the number of leading bits low and high share; a middle expansion keeps
// bit 30 and drops bit 29, so its run length is the number of leading
// positions from bit 29 down where low has a 1 and high a 0. The results are
// exactly those of the step-by-step loops. The bounds live in locals: the byte
// stores may alias any member and would force reloads otherwise.

namespace detail {
inline uint32_t leadingZeros(uint32_t x) {  // REQUIRES: x != 0
    return static_cast<uint32_t>(__builtin_clz(x));
}
// Length of the run of shared leading bits of low and high (31-bit values).
// diff < 2^31, so diff << 1 | 1 has one leading zero fewer than diff, and 31
// when diff is 0.
inline uint32_t sharedBits(uint32_t low, uint32_t high) {
    return leadingZeros(((low ^ high) << 1) | 1u);
}
// Number of middle expansions due for low < 2^30 <= high.
inline uint32_t middleExpansions(uint32_t low, uint32_t high) {
    const uint32_t straddle = (low & ~high) & 0x3FFFFFFFu;
    return leadingZeros(~(straddle << 2));  // the two low bits of the shift stop the run
}
// Eight bytes as one big-endian number, and back.
inline uint64_t loadBigEndian(const uint8_t* in) {
    uint64_t word;
    std::memcpy(&word, in, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return __builtin_bswap64(word);
#else
    word = 0;
    for (int i = 0; i < 8; ++i) word = (word << 8) | in[i];
    return word;
#endif
}
inline void storeBigEndian(uint8_t* out, uint64_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    word = __builtin_bswap64(word);
    std::memcpy(out, &word, sizeof word);
#else
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(word >> (56 - 8 * i));
#endif
}
}  // namespace detail

inline void BitstreamFast::writeBits(uint64_t bits, uint32_t count) {
    // Fast path: no buffer exchange falls inside this call (the first one
    // comes with the byte that takes the bit count to 32712), so the held bits
    // and the new ones go out as whole bytes in one 8-byte store. The cursor
    // is then at most 4088, so the store stays inside the 4096-byte buffer;
    // the bytes past the completed ones are scratch that later bytes
    // overwrite before anything is written out.
    if (bitCount_ + static_cast<int32_t>(count) < exchangeMark + 8) {
        const uint32_t used = static_cast<uint32_t>(bitCount_ & 7);
        const uint32_t total = used + count;  // 0 to 63 bits
        const uint64_t held =
            (static_cast<uint64_t>(currentByte_) << count) | (bits & ((uint64_t{1} << count) - 1));
        const uint64_t aligned = (held << 1) << (63 - total);
        detail::storeBigEndian(buffer_.data() + cursor_, aligned);
        cursor_ += total >> 3;
        currentByte_ = static_cast<uint8_t>(held & ((1u << (total & 7)) - 1));
        bitCount_ += static_cast<int32_t>(count);
        return;
    }
    while (count > 0) {
        const uint32_t room = 8 - static_cast<uint32_t>(bitCount_ & 7);
        const uint32_t take = count < room ? count : room;
        count -= take;
        currentByte_ = static_cast<uint8_t>((static_cast<uint32_t>(currentByte_) << take) |
                                            ((bits >> count) & ((1u << take) - 1)));
        bitCount_ += static_cast<int32_t>(take);
        if ((bitCount_ & 7) == 0) {
            buffer_[cursor_++] = currentByte_;
            currentByte_ = 0;
            if (bitCount_ > exchangeMark) writeBuffer();
        }
    }
}

inline uint32_t BitstreamFast::readBits(uint32_t count) {
    // Fast path: the bits end at or before the refill mark, so no refill is
    // due and one 8-byte big-endian window at byte bitCount_ / 8 <= 4088
    // (inside the 4096-byte buffer) holds them all. count may be 0.
    if (bitCount_ + static_cast<int32_t>(count) <= exchangeMark) {
        const uint64_t window = detail::loadBigEndian(buffer_.data() + (bitCount_ >> 3))
                                << static_cast<uint32_t>(bitCount_ & 7);
        bitCount_ += static_cast<int32_t>(count);
        return static_cast<uint32_t>((window >> 1) >> (63 - count));
    }
    uint32_t result = 0;
    while (count > 0) {
        if (bitCount_ == exchangeMark) readBuffer();
        const uint32_t available = 8 - static_cast<uint32_t>(bitCount_ & 7);
        const uint32_t take = count < available ? count : available;
        const uint32_t byte = buffer_[static_cast<size_t>(bitCount_ >> 3)];
        result = (result << take) | ((byte >> (available - take)) & ((1u << take) - 1));
        bitCount_ += static_cast<int32_t>(take);
        count -= take;
    }
    return result;
}

inline void BitstreamFast::writeBit(uint32_t bit) { writeBits(bit, 1); }

inline uint32_t BitstreamFast::readBit() { return readBits(1); }

// The bits owed from middle expansions: the opposite of the bit just written.
inline void BitstreamFast::writePending(uint32_t bit) {
    const uint32_t pattern = bit ? 0xFFFFFFFFu : 0u;
    while (pending_ > 0) {
        const uint32_t take = pending_ < 24 ? pending_ : 24;
        writeBits(pattern, take);
        pending_ -= take;
    }
}

inline void BitstreamFast::encodeInterval(uint32_t low, uint32_t high) {
    const uint32_t shared = detail::sharedBits(low, high);
    const uint32_t owed = pending_;
    if (owed <= 24) {
        // The run's first bit, the owed opposite bits and the rest of the run
        // as one write of at most 55 bits; nothing when the run is empty.
        // run1 stands in for an empty run only to keep the shifts defined.
        const uint32_t run1 = shared > 0 ? shared : 1;
        const uint64_t run = low >> (31 - run1);
        const uint64_t first = run >> (run1 - 1);
        const uint64_t rest = run & ((uint64_t{1} << (run1 - 1)) - 1);
        const uint64_t opposite = (first - 1) & ((uint64_t{1} << owed) - 1);
        const uint64_t bits = (first << (run1 - 1 + owed)) | (opposite << (run1 - 1)) | rest;
        writeBits(bits, shared > 0 ? shared + owed : 0);
        pending_ = shared > 0 ? 0 : owed;
    } else if (shared > 0) {
        const uint32_t out = low >> (31 - shared);  // the shared bits, top first
        const uint32_t first = out >> (shared - 1);
        writeBits(first, 1);
        writePending(first ^ 1u);
        writeBits(out, shared - 1);
    }
    low = (low << shared) & codeTop;
    high = ((high << shared) | ((1u << shared) - 1)) & codeTop;
    // After a middle expansion the interval still straddles half, so no
    // further shared bits can appear. An empty run changes nothing.
    const uint32_t expansions = detail::middleExpansions(low, high);
    pending_ += expansions;
    low = (low << expansions) & (half - 1);
    high = (((high << expansions) | ((1u << expansions) - 1)) & (half - 1)) | half;
    low_ = low;
    high_ = high;
}

inline void BitstreamFast::encodeRange(uint32_t cumLow, uint32_t cumHigh, uint32_t total) {
    const uint32_t low = low_;
    const uint32_t step = (high_ - low + 1) / total;
    step_ = step;
    encodeInterval(low + step * cumLow, low + step * cumHigh - 1);
}

inline void BitstreamFast::encodeRangePow2(uint32_t cumLow, uint32_t cumHigh, uint32_t shift) {
    // The same as encodeRange with total 2^shift: (range >> shift) equals
    // range / 2^shift, so only the division is saved.
    const uint32_t low = low_;
    const uint32_t step = (high_ - low + 1) >> shift;
    step_ = step;
    encodeInterval(low + step * cumLow, low + step * cumHigh - 1);
}

inline void BitstreamFast::encodeRange(uint32_t cumLow, uint32_t cumHigh, const Divisor& total) {
    const uint32_t low = low_;
    const uint32_t step = total.divide(high_ - low + 1);
    step_ = step;
    encodeInterval(low + step * cumLow, low + step * cumHigh - 1);
}

inline uint32_t BitstreamFast::decodeOffset(const Divisor& total) {
    step_ = total.divide(high_ - low_ + 1);
    return value_ - low_;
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
    const uint32_t step = step_;
    uint32_t low = low_ + step * cumLow;
    uint32_t high = low_ + step * cumHigh - 1;
    uint32_t value = value_;
    // The code value lies in [low, high] (the caller's interval holds the
    // target), so it shifts exactly like the bounds. Both runs may be empty;
    // the shifts and reads of length 0 change nothing, which saves the
    // branches.
    const uint32_t shared = detail::sharedBits(low, high);
    value = ((value << shared) | readBits(shared)) & codeTop;
    low = (low << shared) & codeTop;
    high = ((high << shared) | ((1u << shared) - 1)) & codeTop;
    const uint32_t expansions = detail::middleExpansions(low, high);
    value = (value & half) | (((value << expansions) | readBits(expansions)) & (half - 1));
    low = (low << expansions) & (half - 1);
    high = (((high << expansions) | ((1u << expansions) - 1)) & (half - 1)) | half;
    low_ = low;
    high_ = high;
    value_ = value;
}

}  // namespace vo
