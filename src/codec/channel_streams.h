// How the channels of a frame are coded. Every file of one or two channels,
// and every file whose header has no stream table, codes its frames as one
// stream of interleaved samples. A version-4 file of three to eight channels
// codes each frame as streams of one or two channels, each with a residual
// coder and a stage list of its own (a pair goes through the stereo
// conversion), one after the other in the segment's bit stream: the header's
// stream table says which channels each stream takes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/format_rules.h"
#include "common/frame.h"

namespace vo {

// The channels of one coded stream, as indices into the file's sample
// frame, in the order the stream interleaves them.
using ChannelStream = std::vector<int32_t>;

struct StreamLayout {
    int32_t channels = 1;  // of the file
    // Empty: one stream of all channels, interleaved as in the file.
    std::vector<ChannelStream> streams;

    bool split() const { return !streams.empty(); }
    int32_t streamCount() const { return split() ? static_cast<int32_t>(streams.size()) : 1; }
    // The channels stream s codes.
    int32_t streamChannels(int32_t s) const {
        return split() ? static_cast<int32_t>(streams[static_cast<size_t>(s)].size()) : channels;
    }
    // Samples in a frame, all channels counted: 36864 per channel when
    // split (as a stereo frame has), otherwise 73728.
    int32_t frameLength() const {
        return split() ? channels * (samplesPerFrame / 2) : samplesPerFrame;
    }
};

// The most channels that are coded in streams of pairs; files of more
// channels are coded as one stream.
constexpr int32_t maxSplitChannels = 8;

// The channel mask of an extensible format chunk, 0 for any other.
uint32_t channelMask(const std::string& formatChunks);

// The mask a WAV file of that many channels usually means when it has
// none: 3.0, quadraphonic, 5.0, 5.1, 6.1 and 7.1 (0 for any other count).
uint32_t usualMask(int32_t channels);

// The streams vo writes for channels with mask (0: the usual mask for that
// many channels). Left and right of a pair of speaker positions (front,
// front of centre, back, side, top front, top back) go together; every other
// channel is a stream of its own, and with pairCentre set the front centre
// and the low-frequency channel go together too. Streams are in the order
// of their first channel. One or two channels, or more than
// maxSplitChannels: one stream (an empty list).
StreamLayout pairedLayout(int32_t channels, uint32_t mask, bool pairCentre = false);

// Why streams is not a stream table that a file of channels can hold (each
// channel in exactly one stream of one or two, 3 to maxSplitChannels
// channels), or "" when it is.
std::string streamTableProblem(int32_t channels, const std::vector<ChannelStream>& streams);

// A frame split into its streams: stream s's samples (padded to whole pairs
// for a pair) and head. For a layout of one stream the frame itself is
// used and parts stays empty.
template <typename Sample>
struct StreamFramesOf {
    std::vector<std::vector<Sample>> parts;
    std::vector<FrameHead> heads;  // one per stream
};
using StreamFrames = StreamFramesOf<int16_t>;
using WideStreamFrames = StreamFramesOf<int32_t>;

// Values stream s holds of a frame of count samples (before the pad sample).
int32_t streamSampleCount(const StreamLayout& layout, int32_t s, int32_t count);

// Splits frame (count samples, all channels, no pad) into frames.parts.
// (Frame or WideFrame.)
template <typename Sample>
void splitFrame(const StreamLayout& layout, const std::vector<Sample>& frame,
                StreamFramesOf<Sample>& frames);
// The inverse: the first count samples of the interleaved frame from the parts.
template <typename Sample>
void joinFrame(const StreamLayout& layout, const StreamFramesOf<Sample>& frames, int32_t count,
               std::vector<Sample>& frame);

}  // namespace vo
