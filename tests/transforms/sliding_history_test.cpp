/*
 * Checks the storage beneath the predictors: the running sum of error magnitudes, the window
 * addressed by age, and the set of histories that take turns holding block sums. Expected values
 * come from direct arithmetic or an unbounded model, so they do not depend on how the buffers move
 * their contents.
 */
#include "transforms/sliding_history.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "transforms/reference_sign_predictors.h"

namespace vo {
namespace {

TEST(ErrorMagnitudeRing, SumsTheNewestValuesStartingFrom65536) {
    ErrorMagnitudeRing<256> ring;
    EXPECT_EQ(ring.sum(), 65536);
    // The ring has 256 slots, and the first 192 pushes displace zeros, so the sum only grows.
    for (int i = 0; i < 192; ++i) ring.push(3);
    EXPECT_EQ(ring.sum(), 65536 + 192 * 3);  // the 64 starting values are still inside
    // These pushes displace the 64 starting values, leaving 256 threes.
    for (int i = 0; i < 64; ++i) ring.push(3);
    EXPECT_EQ(ring.sum(), 256 * 3);
    ring.push(1000);
    EXPECT_EQ(ring.sum(), 255 * 3 + 1000);
}

TEST(SlidingHistory16, MatchesAnUnboundedHistoryAcrossCopies) {
    for (int32_t window : {16, 64, 320}) {
        // Even the largest pair, 320 + 512 = 832, is well below the 1500 pushes, so the contents
        // outgrow window plus spare in all cases.
        for (int32_t spare : {1, 7, 512}) {
            SlidingHistory16 h(window, spare);
            reference::History<int16_t> model;
            for (int32_t i = 0; i < 1500; ++i) {
                const auto v = static_cast<int16_t>(i * 37);
                h.push(v);
                model.push(v);
                // Edits the oldest entry in place, as the bias predictor does, to show that at()
                // gives write access to the stored value.
                h.at(window - 1) = static_cast<int16_t>(h.at(window - 1) + 1);
                model.at(window - 1) = static_cast<int16_t>(model.at(window - 1) + 1);
                for (int32_t age = 0; age < window; ++age) {
                    ASSERT_EQ(h.at(age), model.at(age))
                        << "window " << window << " spare " << spare << " push " << i;
                    // oldest() must expose the window as one contiguous run with the newest value
                    // last, which is the order the weights use.
                    ASSERT_EQ(h.oldest()[window - 1 - age], model.at(age));
                }
            }
        }
    }
}

// Block sums of four values: after the push that completes a block the
// current history holds it at age 0, the block before halved once, and older
// blocks halved twice.
TEST(PhasedHistory, HoldsBlockSumsHalvedAsTheyAge) {
    PhasedHistory h(4, 320, true);
    std::vector<int32_t> values;
    for (int32_t i = 0; i < 4 * 100; ++i) {
        const int32_t v = (i * 13) % 101;
        values.push_back(v);
        h.push(static_cast<int16_t>(v));
        EXPECT_EQ(h.phase(), (i + 1) % 4);
        // Between block ends the current history covers parts of two blocks by this test's
        // numbering, so the expected sums below would not apply.
        if (i % 4 != 3) continue;
        for (int32_t block = 0; block * 4 <= i && block < 50; ++block) {
            int32_t sum = 0;
            for (int32_t j = 0; j < 4; ++j) sum += values[static_cast<size_t>(i - 4 * block - j)];
            // The first block is 0 + 13 + 26 + 39 = 78; it reads 78 when complete, 39 one block
            // later and 19 from then on.
            const int32_t expected = block == 0 ? sum : block == 1 ? sum >> 1 : sum >> 2;
            ASSERT_EQ(h.at(block), expected) << "push " << i << " block " << block;
        }
    }
}

TEST(PhasedHistory, WithoutHalvingSumsWrapIn16Bits) {
    PhasedHistory h(3, 32, false);
    for (int32_t i = 0; i < 9; ++i) h.push(30000);
    // Three pushes of 30000 make 90000, which wraps to 24464 in 16 bits. All three blocks match
    // because halving is off.
    for (int32_t age = 0; age < 3; ++age) EXPECT_EQ(h.at(age), static_cast<int16_t>(90000 - 65536));
    EXPECT_EQ(h.at(3), 0);
    EXPECT_EQ(h.oldest()[31], h.at(0));
}

}  // namespace
}  // namespace vo
