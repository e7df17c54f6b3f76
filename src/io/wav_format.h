// What vo asks of the format chunk of a WAV file it stores, and how it knows a
// streamed WAV (one written to a pipe, whose data size field holds no size)
// among the header bytes it keeps. Both the encoder, before it writes
// anything, and the decoder, when it opens a compressed file, apply the same
// rules, so vo never writes a file that it would refuse to read.
#pragma once

#include <cstdint>
#include <string>

namespace vo {

// The chunks before the samples that vo keeps in memory and stores, at most.
// A WAV file with more bytes of header than this is refused, and a compressed
// file claiming more is damaged.
constexpr int64_t maxHeaderBytes = 64 << 20;

// How the samples of an integer PCM WAV file lie in its data chunk. Samples
// are interleaved, channels times containerBytes bytes per sample frame,
// little-endian; 1-byte samples are unsigned (128 is silence), wider ones
// two's complement. The signal is in the top validBits bits of a container;
// the bits below it are padding.
struct PcmLayout {
    int32_t channels = 0;
    int32_t sampleRate = 0;
    int32_t containerBytes = 0;  // 1 to 4
    int32_t validBits = 0;       // 1 to 8 * containerBytes
    bool extensible = false;     // WAVE_FORMAT_EXTENSIBLE: the header names a mask
    uint32_t channelMask = 0;    // speaker positions of an extensible header, else 0

    int32_t containerBits() const { return 8 * containerBytes; }
    int32_t blockAlign() const { return channels * containerBytes; }
    // The padding bits below the signal that reading shifts out. A 16-bit
    // container is read whole, as version 3 codes it, whatever it names.
    int32_t paddingBits() const { return containerBytes == 2 ? 0 : containerBits() - validBits; }
};

// Why the format in formatChunks (a WAV header from "fmt " on) is not 16-bit
// PCM as vo stores it, or "" when it is: format tag 1, or the extensible tag
// with the PCM subformat; 16 bits; at least one channel; a rate above zero;
// block align two bytes per channel and byte rate rate times block align.
// The reason is a phrase such as "has 24-bit samples". The valid bits of a
// 16-bit extensible header are not checked: files stored so must still open.
std::string pcmFormatProblem(const std::string& formatChunks);

// Why formatChunks does not describe integer PCM of 8 to 24 valid bits that
// vo can read, or "" with layout filled in. Plain PCM (tag 1) of b bits
// takes ceil(b / 8) bytes a sample; the extensible form gives the container
// (a multiple of 8 bits, at most 32) and the valid bits in it (0 there means
// all of them). Otherwise the rules of pcmFormatProblem.
std::string pcmLayoutProblem(const std::string& formatChunks, PcmLayout& layout);

// The width W of the values a 3- or 4-byte container's samples are coded
// as: the valid bits when more than 16, else 16 (also for 1- and 2-byte
// containers).
inline int32_t codedSampleBits(const PcmLayout& layout) {
    return layout.containerBytes >= 3 && layout.validBits > 16 ? layout.validBits : 16;
}

// The bytes one sample takes in the data chunk of formatChunks: its
// container when it describes a layout, else 2.
int32_t sampleBytes(const std::string& formatChunks);

// A streamed WAV file keeps its "data" chunk header, with the size field as
// it was, as the last 8 bytes of formatChunks, so that decoding gives the
// field back unchanged. True when the chunk walk over formatChunks ends on
// such a header. No file of a regular WAV holds one: the walk there stops
// before the "data" chunk.
bool endsWithDataHeader(const std::string& formatChunks);

// The chunk walk over formatChunks ends exactly at its end (or on the kept
// data chunk header): true of every header the WAV reader gives, except
// that of a file cut short inside its header.
bool chunksFitExactly(const std::string& formatChunks);

// The chunk walk ends inside a chunk: the header of a file cut short before
// its first sample, kept whole (it has no samples and no data chunk).
bool endsInsideAChunk(const std::string& formatChunks);

// The size fields that programs writing a WAV file to a pipe put in its
// "data" chunk header: 0xFFFFFFFF, 0, or 0x7FFFF000.
bool isStreamedSizeField(uint32_t field);

// What the kept "data" chunk header of a stored WAV header says about the
// file it came from. The encoder keeps that header for a streamed file, for
// a data chunk of odd size (whose size field the sample count cannot give
// back), for a file cut short inside its data (whose header claims more
// than the file held) and for a file cut short after its samples (whose
// RIFF size claims more: the kept size field is then even and counts just
// the samples, which it has no other reason to be kept for); a file cut
// short inside its header is stored whole as header bytes (endsInsideAChunk).
struct SourceSizes {
    bool streamed = false;     // the size fields are a pipe writer's placeholders
    int64_t missingBytes = 0;  // > 0: the file was cut short by this many bytes
    bool headerCut = false;    // cut inside its header (missingBytes from the RIFF size)
    bool tailCut = false;      // cut after its samples (missingBytes from the RIFF size)
};

// trailerBytes: the bytes stored after the samples, without an appended
// tag (-1 when not known: the bytes of a last sample that the data chunk
// holds only in part, such as an odd byte, are then taken to be there).
SourceSizes sourceSizes(const std::string& riffHeader, const std::string& formatChunks,
                        int64_t totalSamples, int64_t trailerBytes);

// The bytes after the samples that the RIFF size counts, which a whole file
// holds at least (a tag appended to it adds more): fewer means that the
// file was cut short after its samples. -1 where the RIFF size holds the file
// to nothing: streamed sizes, a source that was cut short already (it ended
// inside its data or header, and whatever its RIFF size counts after the
// samples was never there), or a RIFF size that ends before the samples do.
// trailerBytes as for sourceSizes: a source cut short by its odd byte
// stores none.
int64_t claimedTrailerBytes(const std::string& riffHeader, const std::string& formatChunks,
                            int64_t totalSamples, int64_t trailerBytes);

// The WAV header that restoring writes before the samples: riffHeader,
// formatChunks, and the "data" chunk header unless formatChunks ends with
// the kept one. With fixSizes, a streamed or cut file gets RIFF and data
// sizes that match its samples in place of the stored ones (the bytes after
// the samples, at most an odd byte and an appended tag, stay outside).
std::string restoredWavHeader(const std::string& riffHeader, const std::string& formatChunks,
                              int64_t totalSamples, bool fixSizes);

}  // namespace vo
