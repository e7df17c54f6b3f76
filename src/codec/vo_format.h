// Layout constants of the compressed file and the frame arithmetic that the
// encoder, the decoder and the seek table share. Changing any of them changes
// the file format.
#pragma once

#include <cstdint>

#include "common/frame.h"

namespace vo {

// Versions 3 and 4 (written and read; the version table in format_version.cpp
// says which magic is which version):
//   0  magic             4  RIFF size field      8  "WAVE"
//   12 int32 L           16 formatChunks (L bytes)
//   16+L int32 sample count n     20+L byte seekable flag     21+L uint32 CRC
//   25+L S int32 seek entries     25+L+4S int32 trailer offset T
//   29+L+4S coded segments        T ... end: trailer (and an appended tag)
// Version 4 also has a long form of the header, for files of more than two
// channels and files of more than 2^31 - 1 sample bytes: at 16+L the escape
// 0xFFFFFFFF in place of n, then
//   20+L uint64 n     28+L byte m, the stream count (0: one stream)
//   m streams: byte c (1 or 2) and c bytes of channel indices
//   then the seekable flag, the CRC, S int64 seek entries and the int64
//   trailer offset, and the coded segments as above.
// Version 2 (read only): "VO02", formatChunks fixed at offsets 12 to 35, then
// n, flag, CRC and the seek entries; the coded data starts at 45 + 4S.
constexpr int32_t headerEndExtraV3 = 25;  // header end = L + 25
constexpr int32_t formatChunksLengthV2 = 24;
constexpr int32_t headerEndV2 = 41;
constexpr int32_t id3TagSize = 128;
constexpr uint32_t longHeaderEscape = 0xFFFFFFFFu;  // in the sample count field

// Frames of n interleaved samples (all channels counted), frameLength
// samples each (StreamLayout::frameLength).
constexpr int32_t frameCountFor(int64_t totalSamples, int32_t frameLength) {
    return totalSamples > 0 ? static_cast<int32_t>((totalSamples - 1) / frameLength + 1) : 0;
}

// Seek entries: one per segment after the first, at frames 16, 32, ...
constexpr int32_t seekEntryCount(int32_t frames, bool seekable) {
    return seekable && frames > 0 ? (frames - 1) / framesPerSegment : 0;
}

// Samples in frame k of n: frameLength, or what is left for the last frame.
constexpr int32_t frameSampleCount(int32_t frame, int64_t totalSamples, int32_t frameLength) {
    return totalSamples - int64_t{frameLength} * frame < frameLength
               ? static_cast<int32_t>(totalSamples - int64_t{frameLength} * frame)
               : frameLength;
}

// Values coded for a frame of count samples: the residual coder takes whole
// sample pairs when there is more than one channel, so an odd frame carries
// one extra zero sample (dropped again after decoding).
constexpr int32_t codedSampleCount(int32_t count, int32_t channels) {
    return count + ((channels != 1 && count % 2 != 0) ? 1 : 0);
}

// Frames of the segment that starts at frame `first`: up to 16 when seekable,
// all the rest otherwise.
constexpr int32_t segmentFrameCount(int32_t first, int32_t frames, bool seekable) {
    return seekable && frames - first > framesPerSegment ? framesPerSegment : frames - first;
}

// A frame starts a coded segment (fresh coder and fresh stages).
constexpr bool isSegmentStart(int32_t frame, bool seekable) {
    return seekable ? frame % framesPerSegment == 0 : frame == 0;
}

}  // namespace vo
