// Frame heads: the wasted-bit shift and the head's bits.
#include "codec/frame_head.h"

#include <type_traits>
#include <vector>

#include "entropy/bitstream_fast.h"
#include "entropy/residual_model.h"

namespace vo {

namespace {

// A wasted-bit count is 0 .. 15 in 4 bits, or 0 .. W - 1 in 5 bits for
// samples of W > 16 bits.
uint32_t countBits(int32_t sampleBits) { return sampleBits > 16 ? 5 : 4; }

// Channels that have a count of their own.
int32_t countedChannels(int32_t channels) { return channels == 2 ? 2 : 1; }

// The channel whose count covers sample i.
size_t countOf(size_t i, int32_t channels) { return channels == 2 ? (i & 1) : 0; }

void writeBits(BitstreamFast& bits, uint32_t value, uint32_t count) {
    bits.encodeRangePow2(value, value + 1, count);
}

uint32_t readBits(BitstreamFast& bits, uint32_t count) {
    const uint32_t value = bits.decodeTargetPow2(count);
    if (value >> count != 0) residual::corruptInput();
    bits.decodeUpdate(value, value + 1);
    return value;
}

}  // namespace

bool hasFrameHead(const FormatRules& rules, int32_t channels) {
    return rules.wastedBits ||
           (channels == 2 && (rules.differenceWithoutSide || rules.silentWithoutSide));
}

namespace {

// The count of low bits that are zero in every sample of a channel (0 for
// a channel of zeros), those bits shifted out of the samples.
template <typename Sample>
void shiftOutWasted(int32_t channels, std::vector<Sample>& samples, FrameHead& head) {
    // The bits set in any sample of the channel; its lowest set bit is the
    // first one that is not wasted.
    uint32_t used[2] = {0, 0};
    for (size_t i = 0; i < samples.size(); ++i)
        used[countOf(i, channels)] |= static_cast<std::make_unsigned_t<Sample>>(samples[i]);
    for (int c = 0; c < countedChannels(channels); ++c) {
        uint8_t k = 0;
        if (used[c] != 0) {
            while (((used[c] >> k) & 1) == 0) ++k;
        }
        head.wasted[c] = k;
    }
    if (head.wasted[0] == 0 && head.wasted[1] == 0) return;
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<Sample>(samples[i] >> head.wasted[countOf(i, channels)]);
}

}  // namespace

void startFrameHead(const FormatRules& rules, int32_t channels, Frame& samples, FrameHead& head) {
    head = FrameHead{};
    if (rules.wastedBits) shiftOutWasted(channels, samples, head);
}

void finishFrameHead(const FormatRules& rules, int32_t channels, Frame& samples,
                     const FrameHead& head) {
    if (!rules.wastedBits || (head.wasted[0] == 0 && head.wasted[1] == 0)) return;
    // Format-critical: the shift is taken modulo 2^16, so a damaged count
    // gives wrong samples, never undefined ones.
    for (size_t i = 0; i < samples.size(); ++i) {
        const uint32_t shifted = static_cast<uint32_t>(static_cast<uint16_t>(samples[i]))
                                 << head.wasted[countOf(i, channels)];
        samples[i] = static_cast<int16_t>(static_cast<uint16_t>(shifted));
    }
}

void startFrameHead(const FormatRules& rules, int32_t channels, WideFrame& samples,
                    FrameHead& head) {
    head = FrameHead{};
    if (rules.wastedBits) shiftOutWasted(channels, samples, head);
}

void finishFrameHead(const FormatRules& rules, int32_t channels, WideFrame& samples,
                     const FrameHead& head, int32_t bits) {
    if (!rules.wastedBits || (head.wasted[0] == 0 && head.wasted[1] == 0)) return;
    // Format-critical: modulo 2^bits, read as signed, like every reduction
    // of wide samples.
    const uint32_t mask = (uint32_t{1} << bits) - 1;
    const uint32_t sign = uint32_t{1} << (bits - 1);
    for (size_t i = 0; i < samples.size(); ++i) {
        const uint32_t shifted =
            (static_cast<uint32_t>(samples[i]) << head.wasted[countOf(i, channels)]) & mask;
        samples[i] = static_cast<int32_t>(shifted ^ sign) - static_cast<int32_t>(sign);
    }
}

void writeFrameHead(BitstreamFast& bits, const FormatRules& rules, int32_t channels,
                    const FrameHead& head, int32_t sampleBits) {
    if (channels == 2 && rules.differenceWithoutSide) writeBits(bits, head.differenceNoSide, 1);
    if (channels == 2 && rules.silentWithoutSide) {
        writeBits(bits, head.silentNoSide[0], 1);
        writeBits(bits, head.silentNoSide[1], 1);
    }
    if (rules.wastedBits) {
        for (int c = 0; c < countedChannels(channels); ++c)
            writeBits(bits, head.wasted[c], countBits(sampleBits));
    }
}

FrameHead readFrameHead(BitstreamFast& bits, const FormatRules& rules, int32_t channels,
                        int32_t sampleBits) {
    FrameHead head;
    if (channels == 2 && rules.differenceWithoutSide) head.differenceNoSide = readBits(bits, 1);
    if (channels == 2 && rules.silentWithoutSide) {
        head.silentNoSide[0] = readBits(bits, 1);
        head.silentNoSide[1] = readBits(bits, 1);
    }
    if (rules.wastedBits) {
        for (int c = 0; c < countedChannels(channels); ++c) {
            const uint32_t count = readBits(bits, countBits(sampleBits));
            if (sampleBits > 16 && count >= static_cast<uint32_t>(sampleBits))
                residual::corruptInput();
            head.wasted[c] = static_cast<uint8_t>(count);
        }
    }
    return head;
}

}  // namespace vo
