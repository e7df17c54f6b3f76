// Fuzz target: libvo's callback decoder over a byte source that misbehaves.
// The first bytes of the input are a script, the rest is the stream:
//
//   [0] the largest read, 1 to 64 bytes or (high bit) the whole request
//   [1] the read call that fails (0: none); [2] the seek call that fails
//   [3] flags: 1 no seek/tell callbacks (a pipe), 2 tell is one byte off,
//       4 a read returns one byte more than asked, 8 a failed call
//       returns -7 instead of -1
//   [4] the call after which the stream changes size, [5] to what share of
//       it (in 1/64, up to four times as long, the new bytes a pattern)
//   [6...11] operations on the opened stream, two bits of kind and six of
//       argument each: read, seek near a restart point, trailer, position
//       and CRC check
//
// Inputs may fail with any status but must not crash, hang, leak or use
// memory beyond the frame bound. Decoding is capped at a few frames per
// input, so that each run stays quick.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "vo/vo.h"

namespace {

constexpr size_t scriptSize = 12;
constexpr int64_t frameSamples = 73728;
constexpr int64_t segmentSamples = 16 * frameSamples;
// Samples decoded at most per input, dropped ones after a seek included.
constexpr int64_t sampleBudget = 3 * frameSamples;

struct Source {
    const uint8_t* bytes = nullptr;
    size_t stored = 0;   // bytes of the input after the script
    size_t visible = 0;  // the stream's current length
    int64_t position = 0;
    int calls = 0;
    uint8_t maxRead = 0;
    int failRead = 0;
    int failSeek = 0;
    uint8_t flags = 0;
    int changeAt = 0;
    uint8_t changeShare = 0;

    uint8_t at(size_t i) const {
        return i < stored ? bytes[i] : static_cast<uint8_t>(0xA5 ^ (i * 29));
    }
    int failure() const { return flags & 8 ? -7 : -1; }
    void count() {
        if (++calls == changeAt) visible = stored * changeShare / 64;
    }
};

int64_t readBytes(void* user, void* buffer, size_t size) {
    Source& s = *static_cast<Source*>(user);
    s.count();
    if (s.calls == s.failRead) return s.failure();
    if (s.position < 0 || static_cast<uint64_t>(s.position) >= s.visible) return 0;
    size_t n = std::min(size, s.visible - static_cast<size_t>(s.position));
    if (!(s.maxRead & 0x80)) n = std::min<size_t>(n, 1 + (s.maxRead & 0x3F));
    auto* out = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < n; ++i) out[i] = s.at(static_cast<size_t>(s.position) + i);
    s.position += static_cast<int64_t>(n);
    // One more than asked: the library must not take it.
    if ((s.flags & 4) && n == size) return static_cast<int64_t>(n) + 1;
    return static_cast<int64_t>(n);
}

int seekTo(void* user, int64_t offset, int whence) {
    Source& s = *static_cast<Source*>(user);
    s.count();
    if (s.calls == s.failSeek) return s.failure();
    const int64_t base = whence == VO_SEEK_END ? static_cast<int64_t>(s.visible) : 0;
    if (whence != VO_SEEK_SET && whence != VO_SEEK_END) return s.failure();
    if (offset > INT64_MAX / 2 || offset < -INT64_MAX / 2 || base + offset < 0) return s.failure();
    s.position = base + offset;
    return 0;
}

int64_t tellAt(void* user) {
    Source& s = *static_cast<Source*>(user);
    s.count();
    return s.flags & 2 ? s.position + 1 : s.position;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t script[scriptSize] = {};
    std::memcpy(script, data, std::min(size, scriptSize));
    Source source;
    source.bytes = data + std::min(size, scriptSize);
    source.stored = size - std::min(size, scriptSize);
    source.visible = source.stored;
    source.maxRead = script[0];
    source.failRead = script[1];
    source.failSeek = script[2];
    source.flags = script[3];
    source.changeAt = script[4];
    source.changeShare = script[5];

    const vo_read_callbacks callbacks = {readBytes, (script[3] & 1) ? nullptr : seekTo,
                                         (script[3] & 1) ? nullptr : tellAt};
    vo_decoder* decoder = vo_decoder_create();
    if (decoder == nullptr) return 0;
    if (vo_decoder_open_callbacks(decoder, &callbacks, &source, "fuzz") == VO_OK) {
        vo_stream_info info;
        vo_decoder_info(decoder, &info);
        const uint8_t* bytes = nullptr;
        size_t count = 0;
        vo_decoder_format_chunks(decoder, &bytes, &count);
        vo_decoder_wav_header(decoder, &bytes, &count);

        std::vector<int16_t> samples(frameSamples);
        int64_t budget = sampleBudget;
        for (size_t i = 6; i < scriptSize; ++i) {
            const int argument = script[i] & 0x3F;
            switch (script[i] >> 6) {
                case 0: {  // read up to a frame, in a size the argument picks
                    const size_t want = std::min<int64_t>(
                        budget, argument == 0 ? frameSamples : 1 + argument * 997);
                    size_t got = 0;
                    vo_decoder_read(decoder, samples.data(), want, &got);
                    budget -= static_cast<int64_t>(want);
                    break;
                }
                case 1: {  // near a restart point: at most about half a frame to drop
                    int64_t start = 0;
                    int64_t target = argument * 2011;
                    if (info.has_seek_table) {
                        const int64_t segments = info.total_samples / segmentSamples + 1;
                        start = (argument % segments) * segmentSamples;
                        target = start + (argument & 1) * (frameSamples / 2 + argument);
                    }
                    target = std::min(target, info.total_samples);
                    const int64_t dropped = target - std::min(start, target);
                    if (dropped > budget) break;
                    budget -= dropped;
                    vo_decoder_seek(decoder, target);
                    break;
                }
                case 2:
                    vo_decoder_trailer(decoder, &bytes, &count);
                    break;
                default: {
                    int64_t position = 0;
                    vo_decoder_position(decoder, &position);
                    vo_decoder_check_crc(decoder);
                    vo_decoder_error(decoder);
                    break;
                }
            }
            if (budget <= 0) break;
        }
    }
    vo_decoder_error(decoder);
    vo_decoder_destroy(decoder);
    return 0;
}
