// Choosing a file's streams from its channel mask, and splitting frames into
// them and back.
#include "codec/channel_streams.h"

#include <algorithm>

#include "common/byte_order.h"

namespace vo {

namespace {

// Speaker positions by their bit in the channel mask.
constexpr int frontLeft = 0, frontRight = 1, frontCentre = 2, lowFrequency = 3, backLeft = 4,
              backRight = 5, frontLeftOfCentre = 6, frontRightOfCentre = 7, sideLeft = 9,
              sideRight = 10, topFrontLeft = 12, topFrontRight = 14, topBackLeft = 15,
              topBackRight = 17;

}  // namespace

// A returned mask has as many bits set as there are channels, so pairedLayout finds a position for
// each of them: 0x33 for 4 channels is bits 0, 1, 4 and 5, the front and back pairs.
uint32_t usualMask(int32_t channels) {
    switch (channels) {
        case 3:
            return 0x7;
        case 4:
            return 0x33;
        case 5:
            return 0x37;
        case 6:
            return 0x3F;
        case 7:
            return 0x70F;
        case 8:
            return 0x63F;
        default:
            return 0;
    }
}

// Only a "fmt " chunk at the very start of f is looked at. The result 0 makes pairedLayout fall
// back on usualMask.
uint32_t channelMask(const std::string& f) {
    // Offsets from the "f" of "fmt ": tag at 8, the mask at 28 of a chunk of
    // at least 40 bytes.
    if (f.size() < 32 || f.compare(0, 4, "fmt ") != 0) return 0;
    // The 32 bytes checked above cover both loads here and the mask in bytes 28 to 31. The chunk
    // size at 4 leaves out the chunk's own 8-byte header.
    if (loadLe16(f.data() + 8) != 0xFFFE || loadLe32(f.data() + 4) < 40) return 0;
    return loadLe32(f.data() + 28);
}

// Turns the mask into a position for each channel, links channels whose positions form a pair,
// then walks the channels in file order. Six channels with mask 0x3F give {0,1}, {2}, {3}, {4,5};
// with pairCentre, {2,3} replaces the two single streams.
StreamLayout pairedLayout(int32_t channels, uint32_t mask, bool pairCentre) {
    StreamLayout layout;
    layout.channels = channels;
    if (channels <= 2 || channels > maxSplitChannels) return layout;
    if (mask == 0) mask = usualMask(channels);
    // The file's channels take the mask's positions from the lowest bit up;
    // channels past them have none (-1).
    std::vector<int> position(static_cast<size_t>(channels), -1);
    // Bits beyond the channel count are ignored. With 7 channels and 0x70F, channels 4, 5 and 6
    // get bits 8, 9 and 10, so 5 and 6 become the side pair.
    for (int bit = 0, c = 0; bit < 32 && c < channels; ++bit)
        if ((mask >> bit) & 1) position[static_cast<size_t>(c++)] = bit;
    std::vector<std::pair<int, int>> pairs{
        {frontLeft, frontRight},       {frontLeftOfCentre, frontRightOfCentre},
        {backLeft, backRight},         {sideLeft, sideRight},
        {topFrontLeft, topFrontRight}, {topBackLeft, topBackRight}};
    if (pairCentre) pairs.emplace_back(frontCentre, lowFrequency);
    const auto channelAt = [&](int bit) {
        const auto it = std::find(position.begin(), position.end(), bit);
        return it == position.end() ? -1 : static_cast<int32_t>(it - position.begin());
    };
    std::vector<int32_t> partner(static_cast<size_t>(channels), -1);
    for (const auto& [left, right] : pairs) {
        const int32_t l = channelAt(left), r = channelAt(right);
        // A left without its right, or the reverse, keeps partner -1 and becomes a stream of its
        // own.
        if (l >= 0 && r >= 0) {
            partner[static_cast<size_t>(l)] = r;
            partner[static_cast<size_t>(r)] = l;
        }
    }
    std::vector<bool> taken(static_cast<size_t>(channels), false);
    // In each pair the left bit is the lower one and channels rise with bits, so c is the left
    // channel when a pair is pushed. Marking p as taken keeps it from starting a second stream.
    for (int32_t c = 0; c < channels; ++c) {
        if (taken[static_cast<size_t>(c)]) continue;
        const int32_t p = partner[static_cast<size_t>(c)];
        taken[static_cast<size_t>(c)] = true;
        if (p >= 0) {
            taken[static_cast<size_t>(p)] = true;
            layout.streams.push_back({c, p});
        } else {
            layout.streams.push_back({c});
        }
    }
    return layout;
}

// The returned text is a phrase that readHeader appends to "its stream table has ".
std::string streamTableProblem(int32_t channels, const std::vector<ChannelStream>& streams) {
    if (channels <= 2 || channels > maxSplitChannels)
        return "a stream table for " + std::to_string(channels) + " channels";
    std::vector<bool> seen(static_cast<size_t>(channels), false);
    for (const ChannelStream& stream : streams) {
        if (stream.empty() || stream.size() > 2)
            return "a stream of " + std::to_string(stream.size()) + " channels";
        for (const int32_t c : stream) {
            // The range test must come before seen is indexed, since c may come straight from a
            // file.
            if (c < 0 || c >= channels) return "a stream of channel " + std::to_string(c);
            if (seen[static_cast<size_t>(c)])
                return "channel " + std::to_string(c) + " in two streams";
            seen[static_cast<size_t>(c)] = true;
        }
    }
    // An empty table ends up here too, as no channel was seen.
    if (std::find(seen.begin(), seen.end(), false) != seen.end())
        return "a stream table that leaves a channel out";
    return "";
}

int32_t streamSampleCount(const StreamLayout& layout, int32_t s, int32_t count) {
    if (!layout.split()) return count;
    // Channel c holds the samples at c, c + channels, ... below count.
    int32_t n = 0;
    // With 6 channels and count 17, stream {4,5} holds 12 / 6 + 1 = 3 samples of channel 4 and 11
    // / 6 + 1 = 2 of channel 5, so 5. Without the guard, a channel at or past count could still be
    // counted once, because the division truncates toward zero.
    for (const int32_t c : layout.streams[static_cast<size_t>(s)])
        if (count > c) n += (count - c - 1) / layout.channels + 1;
    return n;
}

template <typename Sample>
void splitFrame(const StreamLayout& layout, const std::vector<Sample>& frame,
                StreamFramesOf<Sample>& frames) {
    const auto count = static_cast<int32_t>(frame.size());
    const size_t streams = layout.streams.size();
    frames.parts.resize(streams);
    const size_t channels = static_cast<size_t>(layout.channels);
    for (size_t s = 0; s < streams; ++s) {
        const ChannelStream& stream = layout.streams[s];
        std::vector<Sample>& part = frames.parts[s];
        part.clear();
        // The extra one leaves room for the pad sample.
        part.reserve(
            static_cast<size_t>(streamSampleCount(layout, static_cast<int32_t>(s), count)) + 1);
        // The last step may cover only some of the channels, hence the bound on each index. In the
        // example of 17 samples, the pair {4,5} collects 5 values and is padded to 6.
        for (size_t at = 0; at < frame.size(); at += channels)
            for (const int32_t c : stream)
                if (at + static_cast<size_t>(c) < frame.size())
                    part.push_back(frame[at + static_cast<size_t>(c)]);
        // A pair takes whole sample pairs; the decoder drops this sample.
        if (stream.size() == 2 && part.size() % 2 != 0) part.push_back(0);
    }
}

// Needs a part for each stream of the layout; with an empty stream list it only resizes frame.
template <typename Sample>
void joinFrame(const StreamLayout& layout, const StreamFramesOf<Sample>& frames, int32_t count,
               std::vector<Sample>& frame) {
    frame.resize(static_cast<size_t>(count));
    const size_t channels = static_cast<size_t>(layout.channels);
    for (size_t s = 0; s < layout.streams.size(); ++s) {
        const std::vector<Sample>& part = frames.parts[s];
        size_t i = 0;
        // Visits positions in the same order as splitFrame. The pad sample is never copied,
        // because its position is at or past count; a part that runs out early leaves its
        // remaining positions as resize left them.
        for (size_t at = 0; at < frame.size(); at += channels)
            for (const int32_t c : layout.streams[s])
                if (at + static_cast<size_t>(c) < frame.size() && i < part.size())
                    frame[at + static_cast<size_t>(c)] = part[i++];
    }
}

// The template bodies are visible only in this source file, so other files can link only to the
// sample types instantiated here.
template void splitFrame(const StreamLayout&, const Frame&, StreamFrames&);
template void splitFrame(const StreamLayout&, const WideFrame&, WideStreamFrames&);
template void joinFrame(const StreamLayout&, const StreamFrames&, int32_t, Frame&);
template void joinFrame(const StreamLayout&, const WideStreamFrames&, int32_t, WideFrame&);

}  // namespace vo
