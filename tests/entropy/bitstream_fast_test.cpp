// The bit stream and its arithmetic coding engine: bit order, the exact bytes
// of small segments, termination, buffer exchanges in both directions, and
// long random symbol sequences read back through the engine.
#include "entropy/bitstream_fast.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/error.h"
#include "entropy/coder_harness.h"

namespace vo {
namespace {

using test::bytesOf;
using test::hex;
using test::readSegment;
using test::writeSegment;

TEST(BitstreamFastBits, BitsArePackedMostSignificantFirst) {
    const std::string bytes = writeSegment([](BitstreamFast& bits) {
        for (uint32_t bit : {1u, 0u, 1u, 1u, 0u, 0u, 1u, 0u}) bits.writeBit(bit);
        bits.flush();
    });
    EXPECT_EQ(hex(bytes), "B2 00");
}

TEST(BitstreamFastBits, FlushPadsWithZerosAndAddsOneZeroByte) {
    const std::string bytes = writeSegment([](BitstreamFast& bits) {
        for (uint32_t bit : {1u, 1u, 1u}) bits.writeBit(bit);
        bits.flush();
    });
    EXPECT_EQ(hex(bytes), "E0 00");
}

TEST(BitstreamFastBits, WriterHandsItsBufferOverAfter4089CompletedBytes) {
    test::TempDir dir;
    FileStream out(dir.file("out.bin"), false);
    BitstreamFast bits(static_cast<ByteSink&>(out));
    const int32_t blockBits = 4089 * 8;
    for (int32_t i = 0; i < blockBits - 1; ++i) bits.writeBit(1);
    EXPECT_EQ(out.tell(), 0);
    bits.writeBit(1);
    EXPECT_EQ(out.tell(), 4089);
    for (int32_t i = 0; i < blockBits; ++i) bits.writeBit(0);
    EXPECT_EQ(out.tell(), 2 * 4089);
    bits.writeBit(1);
    bits.flush();
    EXPECT_EQ(out.tell(), 2 * 4089 + 2);
}

// Whatever the length, the file holds exactly the bits written, whichever of
// them fall next to a buffer exchange.
TEST(BitstreamFastBits, FileContentDoesNotDependOnWhereExchangesFall) {
    test::Random random(test::entropySeed());
    const int32_t block = 4089 * 8;
    for (int32_t length : {1, 8, block - 1, block, block + 1, 3 * block - 7, 3 * block + 8}) {
        SCOPED_TRACE(length);
        std::vector<uint32_t> written(static_cast<size_t>(length));
        for (uint32_t& bit : written) bit = random.below(2);
        const std::string bytes = writeSegment([&](BitstreamFast& bits) {
            for (uint32_t bit : written) bits.writeBit(bit);
            bits.flush();
        });
        std::string expected((static_cast<size_t>(length) + 7) / 8 + 1, '\0');
        for (size_t i = 0; i < written.size(); ++i) {
            if (written[i])
                expected[i / 8] = static_cast<char>(expected[i / 8] | (0x80 >> (i % 8)));
        }
        EXPECT_EQ(bytes, expected);
    }
}

TEST(BitstreamFastBits, ReaderDeliversTheFileBitsAcrossRefills) {
    std::string bytes(3 * 4088, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 37 + 11);
    readSegment(bytes, [&](BitstreamFast& bits) {
        for (size_t i = 0; i < 8 * bytes.size(); ++i) {
            const uint32_t expected = (static_cast<uint8_t>(bytes[i / 8]) >> (7 - i % 8)) & 1;
            ASSERT_EQ(bits.readBit(), expected) << "bit " << i;
        }
    });
}

// Sees the refills directly: the first bit reads one block, the 32705th the
// next one.
TEST(BitstreamFastBits, FirstBitAndBit32705TriggerRefills) {
    test::TempDir dir;
    const std::string path = dir.file("in.bin");
    test::writeFile(path, std::string(3 * 4088, '\x5A'));
    FileStream in(path, true);
    BitstreamFast bits(static_cast<ByteSource&>(in));
    EXPECT_EQ(in.tell(), 0);
    bits.readBit();
    EXPECT_EQ(in.tell(), 4088);
    for (int32_t i = 1; i < 32704; ++i) bits.readBit();
    EXPECT_EQ(in.tell(), 4088);
    bits.readBit();
    EXPECT_EQ(in.tell(), 2 * 4088);
}

TEST(BitstreamFastBits, ReadingFarPastTheEndThrowsTheEndOfFileError) {
    readSegment(bytesOf({0xA0, 0x00}), [](BitstreamFast& bits) {
        // Four refills that meet the end are tolerated; the fifth throws.
        for (int32_t i = 0; i < 4 * 32704; ++i) bits.readBit();
        try {
            bits.readBit();
            FAIL() << "no error";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "Error - unexpected end of file.");
        }
    });
}

TEST(BitstreamFastEngine, SingleSymbolSegments) {
    struct Case {
        uint32_t cumLow, cumHigh;
        const char* bytes;
    };
    for (const Case& c : {Case{1, 2, "A0 00"}, Case{0, 1, "20 00"}}) {
        const std::string bytes = writeSegment([&](BitstreamFast& bits) {
            bits.encodeRangePow2(c.cumLow, c.cumHigh, 1);
            bits.finishEncoding();
            bits.flush();
        });
        EXPECT_EQ(hex(bytes), c.bytes);
        readSegment(bytes, [&](BitstreamFast& bits) {
            bits.startDecoding();
            EXPECT_EQ(bits.decodeTargetPow2(1), c.cumLow);
        });
    }
}

TEST(BitstreamFastEngine, StartDecodingTakes31CodeBits) {
    // A0 00 gives the code value 5 * 2^28. With the whole range open, a total
    // of 2^29 has steps of 4, so the target is the value divided by 4; that
    // unit then spans the whole range, and its quarters show the value's two
    // low bits.
    readSegment(bytesOf({0xA0, 0x00}), [](BitstreamFast& bits) {
        bits.startDecoding();
        const uint32_t target = bits.decodeTargetPow2(29);
        EXPECT_EQ(target, 5u << 26);
        bits.decodeUpdate(target, target + 1);
        EXPECT_EQ(bits.decodeTargetPow2(2), 0u);
    });
    readSegment(bytesOf({0xFF, 0xFF, 0xFF, 0xFF}), [](BitstreamFast& bits) {
        bits.startDecoding();
        EXPECT_EQ(bits.decodeTarget(1u << 29), (1u << 29) - 1);
    });
}

TEST(BitstreamFastEngine, FinishEncodingPaysOwedBitsAfterMiddleExpansions) {
    const std::string bytes = writeSegment([](BitstreamFast& bits) {
        bits.encodeRangePow2(10, 11, 4);  // exactly the bits 1, 0, 1, 0
        bits.encodeRangePow2(7, 9, 4);    // straddles the middle: three expansions
        bits.encodeRangePow2(1, 4, 2);    // low at the first quarter, nothing out
        bits.finishEncoding();            // 1, then 0 four times (pending 3, plus one)
        bits.flush();
    });
    EXPECT_EQ(hex(bytes), "A8 00 00");
    readSegment(bytes, [](BitstreamFast& bits) {
        bits.startDecoding();
        EXPECT_EQ(bits.decodeTargetPow2(4), 10u);
        bits.decodeUpdate(10, 11);
        const uint32_t second = bits.decodeTargetPow2(4);
        EXPECT_TRUE(second == 7 || second == 8) << second;
        bits.decodeUpdate(7, 9);
        const uint32_t third = bits.decodeTargetPow2(2);
        EXPECT_TRUE(third >= 1 && third < 4) << third;
    });
}

TEST(BitstreamFastEngine, FinishEncodingBelowTheFirstQuarter) {
    const std::string bytes = writeSegment([](BitstreamFast& bits) {
        bits.encodeRangePow2(7, 9, 4);  // three expansions, back to the full range
        bits.finishEncoding();          // 0, then 1 four times
        bits.flush();
    });
    EXPECT_EQ(hex(bytes), "78 00");
}

struct Symbol {
    uint32_t cumLow, cumHigh, total;  // total 0 marks a power-of-two symbol
    uint32_t shift;
};

// The engine as a plain loop, one bit per step, kept here as the reference
// for the bytes.
class StepByStepEncoder {
  public:
    void encode(uint32_t cumLow, uint32_t cumHigh, uint32_t total) {
        const uint32_t step = (high_ - low_ + 1) / total;
        high_ = low_ + step * cumHigh - 1;
        low_ = low_ + step * cumLow;
        for (;;) {
            if (high_ < 0x40000000u) {
                bitPlusPending(0);
                low_ = 2 * low_;
                high_ = 2 * high_ + 1;
            } else if (low_ >= 0x40000000u) {
                bitPlusPending(1);
                low_ = 2 * low_ - 0x80000000u;
                high_ = 2 * high_ - 0x7FFFFFFFu;
            } else {
                break;
            }
        }
        while (low_ >= 0x20000000u && high_ < 0x60000000u) {
            ++pending_;
            low_ = 2 * low_ - 0x40000000u;
            high_ = 2 * high_ - 0x3FFFFFFFu;
        }
    }
    std::string finish() {
        ++pending_;
        bitPlusPending(low_ < 0x20000000u ? 0 : 1);
        while (bits_.size() % 8 != 0) bits_.push_back(0);
        bits_.insert(bits_.end(), 8, 0);
        std::string bytes(bits_.size() / 8, '\0');
        for (size_t i = 0; i < bits_.size(); ++i) {
            if (bits_[i]) bytes[i / 8] = static_cast<char>(bytes[i / 8] | (0x80 >> (i % 8)));
        }
        return bytes;
    }

  private:
    void bitPlusPending(uint32_t bit) {
        bits_.push_back(bit);
        for (; pending_ > 0; --pending_) bits_.push_back(bit ^ 1);
    }
    uint32_t low_ = 0, high_ = 0x7FFFFFFFu, pending_ = 0;
    std::vector<uint32_t> bits_;
};

// Long random symbol sequences: general and power-of-two totals, symbols in
// the middle of the range that force long runs of owed bits, and single
// steps at the largest totals. The bytes are those of the step-by-step
// engine; they read back through many buffer exchanges, with arbitrary bytes
// after the segment.
TEST(BitstreamFastEngine, RandomSymbolsGiveTheStepByStepBytesAndReadBack) {
    const uint32_t seed = test::entropySeed();
    SCOPED_TRACE(seed);
    test::Random random(seed);
    for (int round = 0; round < 4; ++round) {
        std::vector<Symbol> symbols;
        const size_t count = 20000 + random.below(40000);
        for (size_t i = 0; i < count; ++i) {
            Symbol s{};
            const uint32_t kind = random.below(9);
            if (kind < 3) {
                s.shift = random.below(30);
                const uint32_t total = 1u << s.shift;
                s.cumLow = random.below(total);
                s.cumHigh = s.cumLow + 1 + random.below(total - s.cumLow);
            } else if (kind < 5) {
                s.total = 1 + random.below(BitstreamFast::maxTotal);
                s.cumLow = random.below(s.total);
                s.cumHigh = s.cumLow + 1 + random.below(s.total - s.cumLow);
            } else if (kind < 7) {
                // A narrow interval at the middle of a large total.
                s.total = (1u << 29) - random.below(1000);
                s.cumLow = s.total / 2 - 1 - random.below(2);
                s.cumHigh = s.cumLow + 1 + random.below(2);
            } else if (kind < 8) {
                // One unit of the largest totals: the interval can shrink to a
                // single code value.
                s.total = (1u << 29) - random.below(16);
                s.cumLow = random.below(s.total);
                s.cumHigh = s.cumLow + 1;
            } else {
                s.total = 1 + random.below(300);
                s.cumLow = random.below(s.total);
                s.cumHigh = s.cumLow + 1;
            }
            symbols.push_back(s);
        }
        StepByStepEncoder reference;
        for (const Symbol& s : symbols) {
            reference.encode(s.cumLow, s.cumHigh, s.total == 0 ? 1u << s.shift : s.total);
        }
        std::string bytes = writeSegment([&](BitstreamFast& bits) {
            for (const Symbol& s : symbols) {
                if (s.total == 0) {
                    bits.encodeRangePow2(s.cumLow, s.cumHigh, s.shift);
                } else {
                    bits.encodeRange(s.cumLow, s.cumHigh, s.total);
                }
            }
            bits.finishEncoding();
            bits.flush();
        });
        ASSERT_GT(bytes.size(), 3u * 4088);
        ASSERT_EQ(bytes, reference.finish());
        for (int i = 0; i < 64; ++i) bytes.push_back(static_cast<char>(random.next()));

        readSegment(bytes, [&](BitstreamFast& bits) {
            bits.startDecoding();
            for (size_t i = 0; i < symbols.size(); ++i) {
                const Symbol& s = symbols[i];
                const uint32_t target =
                    s.total == 0 ? bits.decodeTargetPow2(s.shift) : bits.decodeTarget(s.total);
                ASSERT_GE(target, s.cumLow) << "symbol " << i;
                ASSERT_LT(target, s.cumHigh) << "symbol " << i;
                bits.decodeUpdate(s.cumLow, s.cumHigh);
            }
        });
    }
}

}  // namespace
}  // namespace vo
