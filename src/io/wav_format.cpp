// The format checks shared by the encoder and the decoder, and the walk that
// finds the kept "data" chunk header of a streamed WAV file.
#include "io/wav_format.h"

#include <algorithm>
#include <cstring>

namespace vo {

namespace {

constexpr uint16_t tagPcm = 1;
constexpr uint16_t tagFloat = 3;
constexpr uint16_t tagExtensible = 0xFFFE;

// The tail shared by every extensible subformat GUID; the first two bytes
// hold the plain format tag.
constexpr uint8_t guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                  0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint32_t le(const std::string& bytes, size_t at, int width) {
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = v << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    return v;
}

std::string tagProblem(uint32_t tag) {
    if (tag == tagFloat) return "has floating-point samples";
    return "has samples in format " + std::to_string(tag) + ", not PCM";
}

}  // namespace

namespace {

// The checks behind both rules; with only16, a container other than 16 bits
// is refused before the fields that depend on it are looked at.
std::string formatProblem(const std::string& f, PcmLayout& layout, bool only16) {
    // Offsets from the "f" of "fmt ": the body starts at 8.
    if (f.size() < 24 || f.compare(0, 3, "fmt") != 0) return "has no complete \"fmt \" chunk";
    const uint32_t size = le(f, 4, 4);
    if (size < 16) return "has a \"fmt \" chunk that is too short";
    const uint32_t tag = le(f, 8, 2);
    const uint32_t channels = le(f, 10, 2);
    const uint32_t rate = le(f, 12, 4);
    const uint32_t byteRate = le(f, 16, 4);
    const uint32_t blockAlign = le(f, 20, 2);
    const uint32_t bits = le(f, 22, 2);
    uint32_t valid = bits;
    uint32_t containerBytes = (bits + 7) / 8;
    if (tag == tagExtensible) {
        // cbSize, valid bits, channel mask, then the 16-byte subformat.
        if (size < 40 || f.size() < 48)
            return "has an extensible format chunk without its subformat";
        const uint32_t sub = le(f, 32, 2);
        if (std::memcmp(f.data() + 34, guidTail, sizeof guidTail) != 0)
            return "has an extensible format chunk with an unknown subformat";
        if (sub != tagPcm) return tagProblem(sub);
        layout.extensible = true;
        layout.channelMask = le(f, 28, 4);
        const uint32_t given = le(f, 26, 2);
        if (given != 0) valid = given;
        if (bits == 16) valid = std::min<uint32_t>(valid, 16);
        if (bits % 8 != 0)
            return "has " + std::to_string(bits) + "-bit containers (not whole bytes)";
        if (valid > bits)
            return "has " + std::to_string(valid) + " valid bits in " + std::to_string(bits) +
                   "-bit samples";
    } else if (tag != tagPcm) {
        return tagProblem(tag);
    }
    const std::string depth = valid == bits ? std::to_string(bits) + "-bit samples"
                                            : std::to_string(valid) + "-bit samples in " +
                                                  std::to_string(bits) + "-bit containers";
    if (only16 && bits != 16) return "has " + depth;
    // A 16-bit container keeps whatever valid bits it names.
    if (bits != 16 && (valid < 8 || valid > 24 || bits > 32)) return "has " + depth;
    if (channels < 1) return "has no channels";
    if (rate < 1) return "has a sample rate of 0";
    if (blockAlign != containerBytes * channels)
        return "has a block align of " + std::to_string(blockAlign) + " for " +
               std::to_string(channels) + " channels of " + std::to_string(8 * containerBytes) +
               "-bit samples";
    if (uint64_t{byteRate} != uint64_t{rate} * blockAlign)
        return "has a byte rate of " + std::to_string(byteRate) + " for " + std::to_string(rate) +
               " Hz with " + std::to_string(blockAlign) + "-byte sample frames";
    layout.channels = static_cast<int32_t>(channels);
    layout.sampleRate = static_cast<int32_t>(rate);
    layout.containerBytes = static_cast<int32_t>(containerBytes);
    layout.validBits = static_cast<int32_t>(valid);
    return "";
}

}  // namespace

std::string pcmFormatProblem(const std::string& f) {
    PcmLayout layout;
    return formatProblem(f, layout, true);
}

std::string pcmLayoutProblem(const std::string& f, PcmLayout& layout) {
    layout = PcmLayout();
    const std::string problem = formatProblem(f, layout, false);
    if (!problem.empty()) layout = PcmLayout();
    return problem;
}

int32_t sampleBytes(const std::string& f) {
    PcmLayout layout;
    return pcmLayoutProblem(f, layout).empty() ? layout.containerBytes : 2;
}

namespace {

enum class WalkEnd { exact, dataHeader, insideChunk, astray };

// The walk of the WAV reader over its own formatChunks: the "fmt " chunk
// with its pad byte, then whole chunks with theirs.
WalkEnd walk(const std::string& f) {
    if (f.size() < 24 || f.compare(0, 3, "fmt") != 0) return WalkEnd::astray;
    const uint64_t size = f.size();
    const uint32_t fmtSize = le(f, 4, 4);
    if (fmtSize < 16) return WalkEnd::astray;
    uint64_t at = 8 + uint64_t{fmtSize} + (fmtSize & 1);
    while (at + 8 <= size) {
        if (f.compare(static_cast<size_t>(at), 4, "data") == 0)
            return at + 8 == size ? WalkEnd::dataHeader : WalkEnd::astray;
        const uint32_t chunk = le(f, static_cast<size_t>(at) + 4, 4);
        at += 8 + uint64_t{chunk} + (chunk & 1);
    }
    return at == size ? WalkEnd::exact : WalkEnd::insideChunk;
}

}  // namespace

bool endsWithDataHeader(const std::string& f) { return walk(f) == WalkEnd::dataHeader; }

bool chunksFitExactly(const std::string& f) {
    const WalkEnd end = walk(f);
    return end == WalkEnd::exact || end == WalkEnd::dataHeader;
}

bool endsInsideAChunk(const std::string& f) { return walk(f) == WalkEnd::insideChunk; }

bool isStreamedSizeField(uint32_t field) {
    return field == 0xFFFFFFFFu || field == 0 || field == 0x7FFFF000u;
}

SourceSizes sourceSizes(const std::string& riffHeader, const std::string& f, int64_t totalSamples,
                        int64_t trailerBytes) {
    SourceSizes sizes;
    if (endsInsideAChunk(f) && riffHeader.size() >= 8) {
        const int64_t claimed = int64_t{le(riffHeader, 4, 4)} + 8;
        const int64_t held = static_cast<int64_t>(riffHeader.size() + f.size());
        sizes.headerCut = true;
        sizes.missingBytes = std::max<int64_t>(claimed - held, 1);
        return sizes;
    }
    if (!endsWithDataHeader(f)) return sizes;
    const uint32_t field = le(f, f.size() - 4, 4);
    if (isStreamedSizeField(field)) {
        sizes.streamed = true;
        return sizes;
    }
    const int64_t samples = sampleBytes(f) * int64_t{totalSamples};
    if (int64_t{field} == samples && riffHeader.size() >= 8) {
        // Kept only because the RIFF size claims more than the file held
        // after its samples.
        const int64_t claimed = int64_t{le(riffHeader, 4, 4)} + 8;
        const int64_t held = static_cast<int64_t>(riffHeader.size() + f.size()) + samples +
                             std::max<int64_t>(trailerBytes, 0);
        sizes.tailCut = true;
        sizes.missingBytes = std::max<int64_t>(claimed - held, 1);
        return sizes;
    }
    // The encoder stored every data byte there was: the whole samples and,
    // after them, the bytes of a last sample that the data chunk holds only
    // in part (an odd byte of 16-bit samples). They open the trailer; a
    // trailer of unknown size is taken to hold them.
    const int64_t part = std::min<int64_t>(int64_t{field} - samples, sampleBytes(f) - 1);
    const int64_t held =
        samples + std::max<int64_t>(0, trailerBytes < 0 ? part : std::min(trailerBytes, part));
    if (int64_t{field} > held) sizes.missingBytes = int64_t{field} - held;
    return sizes;
}

int64_t claimedTrailerBytes(const std::string& riffHeader, const std::string& f,
                            int64_t totalSamples, int64_t trailerBytes) {
    if (riffHeader.size() < 8) return -1;
    const uint32_t riffSize = le(riffHeader, 4, 4);
    if (isStreamedSizeField(riffSize)) return -1;
    const SourceSizes sizes = sourceSizes(riffHeader, f, totalSamples, trailerBytes);
    if (sizes.streamed || sizes.missingBytes > 0) return -1;
    const int64_t samplesEnd = static_cast<int64_t>(riffHeader.size() + f.size()) +
                               (endsWithDataHeader(f) ? 0 : 8) +
                               sampleBytes(f) * int64_t{totalSamples};
    const int64_t claimed = int64_t{riffSize} + 8 - samplesEnd;
    return claimed >= 0 ? claimed : -1;
}

std::string restoredWavHeader(const std::string& riffHeader, const std::string& f,
                              int64_t totalSamples, bool fixSizes) {
    // Kept to 32 bits, as the field is.
    const auto dataSize = static_cast<uint32_t>(static_cast<uint64_t>(sampleBytes(f)) *
                                                static_cast<uint64_t>(totalSamples));
    const auto field = [](uint32_t v) {
        std::string bytes(4, '\0');
        for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
        return bytes;
    };
    std::string header = riffHeader + f;
    // A header cut short has no data chunk to give a size.
    if (endsInsideAChunk(f)) return header;
    if (!endsWithDataHeader(f)) return header + "data" + field(dataSize);
    const SourceSizes sizes = sourceSizes(riffHeader, f, totalSamples, -1);
    if (fixSizes && (sizes.streamed || sizes.missingBytes > 0) && header.size() >= 12) {
        // "WAVE", the chunks, and the data chunk's samples.
        header.replace(4, 4, field(static_cast<uint32_t>(header.size() - 8) + dataSize));
        header.replace(header.size() - 4, 4, field(dataSize));
    }
    return header;
}

}  // namespace vo
