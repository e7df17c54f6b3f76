// Frame heads of the pair kinds that no encoder writes are damage: a
// one-channel frame after a pair frame of the same segment, or one whose
// second channel is not silent. And the head's escape comes back as written.
#include <gtest/gtest.h>

#include <vector>

#include "codec/format_version.h"
#include "codec/stream_cascades.h"
#include "common/error.h"

namespace vo {
namespace {

FrameHead oneChannel(int8_t j) {
    FrameHead head;
    head.oneChannel = j;
    return head;
}

// Inverts one frame of four pairs with head; true when it is taken as damage.
bool refused(WideStreamCascades& cascades, const FrameHead& head, std::vector<int32_t> residuals) {
    WideStreamFrames parts;
    parts.heads = {head};
    try {
        cascades.inverseStage(0, residuals, parts);
    } catch (const Error&) {
        return true;
    }
    return false;
}

TEST(PairKindsDecoder, OneChannelFramesOnlyOpenASegmentAndHaveASilentSecondChannel) {
    StreamLayout layout;
    layout.channels = 2;
    WideStreamCascades cascades(layout, writableFormatVersion(4), nullptr, 24);
    const std::vector<int32_t> coded = {5, 0, -7, 0, 9, 0, 1, 0};

    cascades.restart();
    EXPECT_FALSE(refused(cascades, oneChannel(0), coded));
    EXPECT_FALSE(refused(cascades, oneChannel(3), coded)) << "kinds may change frame to frame";
    EXPECT_TRUE(refused(cascades, oneChannel(1), {5, 0, -7, 2, 9, 0, 1, 0}));

    cascades.restart();
    EXPECT_FALSE(refused(cascades, FrameHead{}, {5, 1, -7, 2, 9, 3, 1, 4}));
    EXPECT_TRUE(refused(cascades, oneChannel(0), coded)) << "after a pair frame";
    // A new segment may open with one again.
    cascades.restart();
    EXPECT_FALSE(refused(cascades, oneChannel(2), coded));
}

}  // namespace
}  // namespace vo
