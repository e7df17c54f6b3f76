// Test helpers for the entropy coders: code frames into a segment through a
// real FileStream and BitstreamFast, and decode a segment's bytes back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/frame.h"
#include "entropy/bitstream_fast.h"
#include "io/file_stream.h"
#include "support/test_files.h"

namespace vo::test {

// Bytes as "A0 00 ..." for readable failure messages.
inline std::string hex(const std::string& bytes) {
    std::string text;
    char part[4];
    for (unsigned char c : bytes) {
        std::snprintf(part, sizeof part, "%s%02X", text.empty() ? "" : " ", c);
        text += part;
    }
    return text;
}

// The bytes written to a file by body(bits) on a fresh writer, which must end
// the segment itself (finishEncoding and flush).
template <class Body>
std::string writeSegment(Body body) {
    TempDir dir;
    const std::string path = dir.file("segment.bin");
    {
        FileStream out(path, false);
        {
            BitstreamFast bits(static_cast<ByteSink&>(out));
            body(bits);
        }
        out.commit();
    }
    return readFile(path);
}

// One coder over a fresh writer: every frame, then finishEncoding and flush.
// The coder counts its escapes in diagnostics when given.
template <class Coder>
std::string encodeFrames(int32_t channels, const std::vector<Frame>& frames,
                         Diagnostics* diagnostics = nullptr) {
    return writeSegment([&](BitstreamFast& bits) {
        Coder coder(channels, bits, diagnostics);
        for (const Frame& frame : frames) coder.encodeBlock(frame);
        coder.finishEncoding();
        bits.flush();
    });
}

// Runs body(bits) on a reader over a file holding bytes.
template <class Body>
void readSegment(const std::string& bytes, Body body) {
    TempDir dir;
    const std::string path = dir.file("segment.bin");
    writeFile(path, bytes);
    FileStream in(path, true);
    BitstreamFast bits(static_cast<ByteSource&>(in));
    body(bits);
}

// Decodes one frame per entry of counts from a segment's bytes.
template <class Coder>
std::vector<Frame> decodeFrames(int32_t channels, const std::string& bytes,
                                const std::vector<int32_t>& counts) {
    std::vector<Frame> frames;
    readSegment(bytes, [&](BitstreamFast& bits) {
        Coder coder(channels, bits);
        coder.startDecoding();
        for (int32_t count : counts) {
            Frame frame;
            coder.decodeBlock(frame, count);
            frames.push_back(std::move(frame));
        }
    });
    return frames;
}

inline std::string bytesOf(std::initializer_list<int> values) {
    std::string bytes;
    for (int v : values) bytes.push_back(static_cast<char>(v));
    return bytes;
}

}  // namespace vo::test

namespace vo::test {

// The seed of the randomised entropy tests: VO_SEED when set, else fixed.
inline uint32_t entropySeed() {
    if (const char* text = std::getenv("VO_SEED"))
        return static_cast<uint32_t>(std::strtoul(text, nullptr, 0));
    return 20240611u;
}

// A small deterministic generator (xorshift32) for test data.
class Random {
  public:
    explicit Random(uint32_t seed) : state_(seed ? seed : 1u) {}
    uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    uint32_t below(uint32_t bound) { return next() % bound; }  // bound > 0

  private:
    uint32_t state_;
};

// Residual-like values: mostly small, peaked at zero, with a slowly changing
// scale; spikeEvery > 0 adds a full-scale value (sometimes -32768) about once
// in that many values.
inline Frame residuals(size_t count, Random& random, int32_t scale, uint32_t spikeEvery = 0) {
    Frame frame(count);
    for (size_t i = 0; i < count; ++i) {
        if (spikeEvery > 0 && random.below(spikeEvery) == 0) {
            frame[i] =
                random.below(4) == 0
                    ? int16_t{-32768}
                    : static_cast<int16_t>(static_cast<int32_t>(random.below(65535)) - 32767);
            continue;
        }
        const int32_t local = 1 + static_cast<int32_t>((i / 997) % 3) * scale;
        const int32_t a = static_cast<int32_t>(random.below(static_cast<uint32_t>(local) + 1));
        const int32_t b = static_cast<int32_t>(random.below(static_cast<uint32_t>(local) + 1));
        const int32_t magnitude = a * b / local;
        frame[i] = static_cast<int16_t>(random.below(2) ? magnitude : -magnitude);
    }
    return frame;
}

}  // namespace vo::test
