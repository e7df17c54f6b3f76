// Damaged coded segments: random single-byte changes, truncations and random
// bytes must each end in the coder's corrupt-input Error, the stream's
// end-of-file Error, or a completed decode of the right size, never in a crash,
// a hang or another failure. Runs under the sanitizer build too; VO_SEED
// replays a run and VO_DAMAGE_RUNS changes the number of byte changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/error.h"
#include "entropy/coder_harness.h"
#include "entropy/entropy_coder_v2.h"
#include "entropy/entropy_coder_v3.h"

namespace vo {
namespace {

enum class Outcome { Completed, Corrupt, EndOfFile };

struct Tally {
    int completed = 0, corrupt = 0, endOfFile = 0;
    void add(Outcome o) {
        if (o == Outcome::Completed) ++completed;
        if (o == Outcome::Corrupt) ++corrupt;
        if (o == Outcome::EndOfFile) ++endOfFile;
    }
};

template <class Coder>
Outcome decodeDamaged(const std::string& path, const std::string& bytes, int32_t channels,
                      const std::vector<int32_t>& counts) {
    test::writeFile(path, bytes);
    try {
        FileStream in(path, true);
        BitstreamFast bits(static_cast<ByteSource&>(in));
        Coder coder(channels, bits);
        coder.startDecoding();
        Frame out;
        for (int32_t count : counts) {
            coder.decodeBlock(out, count);
            EXPECT_EQ(out.size(), static_cast<size_t>(count));
        }
        return Outcome::Completed;
    } catch (const Error& e) {
        const std::string message = e.what();
        if (message == "Error - unexpected end of file.") return Outcome::EndOfFile;
        EXPECT_EQ(message, "Internal error - probably due to corrupt input file.");
        return Outcome::Corrupt;
    }
}

std::vector<Frame> damageFrames(int32_t channels, uint32_t seed) {
    test::Random random(seed);
    std::vector<Frame> frames = {
        test::residuals(700, random, 200, 60), Frame(100, 0), test::residuals(500, random, 10),
        test::noise(300, random.next(), 32767), test::residuals(600, random, 3000, 20)};
    if (channels == 2) {
        for (size_t i = 0; i < frames[2].size(); i += 2) frames[2][i] = 0;  // left silent
    }
    return frames;
}

int damageRuns() {
    if (const char* text = std::getenv("VO_DAMAGE_RUNS")) return std::atoi(text);
    return 1000;
}

template <class Coder>
void damageSegments(int32_t channels) {
    const uint32_t seed = test::entropySeed() + static_cast<uint32_t>(channels);
    SCOPED_TRACE("seed " + std::to_string(seed) + " (VO_SEED replays)");
    const std::vector<Frame> frames = damageFrames(channels, seed);
    std::vector<int32_t> counts;
    for (const Frame& f : frames) counts.push_back(static_cast<int32_t>(f.size()));
    const std::string valid = test::encodeFrames<Coder>(channels, frames);

    test::TempDir dir;
    const std::string path = dir.file("damaged.bin");
    ASSERT_EQ(decodeDamaged<Coder>(path, valid, channels, counts), Outcome::Completed);

    test::Random random(seed * 2654435761u);
    Tally changed, truncated, garbage;
    for (int run = 0; run < damageRuns(); ++run) {
        std::string bytes = valid;
        const size_t at = random.below(static_cast<uint32_t>(bytes.size()));
        bytes[at] = static_cast<char>(bytes[at] ^ (1 + random.below(255)));
        changed.add(decodeDamaged<Coder>(path, bytes, channels, counts));
        if (::testing::Test::HasFailure()) return;
    }
    for (int run = 0; run < 200; ++run) {
        const size_t length = random.below(static_cast<uint32_t>(valid.size()));
        truncated.add(decodeDamaged<Coder>(path, valid.substr(0, length), channels, counts));
        if (::testing::Test::HasFailure()) return;
    }
    for (int run = 0; run < 100; ++run) {
        std::string bytes(1 + random.below(3000), '\0');
        for (char& c : bytes) c = static_cast<char>(random.next());
        garbage.add(decodeDamaged<Coder>(path, bytes, channels, counts));
        if (::testing::Test::HasFailure()) return;
    }
    // The runs reach both kinds of ending, so the checks above are not idle.
    // (Random bytes mostly decode to some frame: arithmetic decoding turns
    // any bits into symbols, and only a few of them can be refused.)
    EXPECT_GT(changed.corrupt, 0);
    EXPECT_GT(changed.completed + truncated.completed + garbage.completed, 0);
}

TEST(DamagedSegments, Version3MonoEndsInAnErrorOrACompleteFrame) {
    damageSegments<EntropyCoderV3>(1);
}

TEST(DamagedSegments, Version3StereoEndsInAnErrorOrACompleteFrame) {
    damageSegments<EntropyCoderV3>(2);
}

TEST(DamagedSegments, Version2MonoEndsInAnErrorOrACompleteFrame) {
    damageSegments<EntropyCoderV2>(1);
}

TEST(DamagedSegments, Version2StereoEndsInAnErrorOrACompleteFrame) {
    damageSegments<EntropyCoderV2>(2);
}

// A reader runs on over stale buffer bytes after a cut; on a long segment of
// cheap values it meets the end of the file again and again until the stream
// gives up (a frame whose flag happens to read as silent ends at once, so some
// runs complete).
TEST(DamagedSegments, TruncatedLongSegmentsEndInAnError) {
    const uint32_t seed = test::entropySeed();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (VO_SEED replays)");
    test::Random random(seed);
    std::vector<Frame> frames;
    for (int f = 0; f < 4; ++f) frames.push_back(test::residuals(samplesPerFrame, random, 3));
    const std::vector<int32_t> counts(frames.size(), samplesPerFrame);
    const std::string valid = test::encodeFrames<EntropyCoderV3>(2, frames);
    test::TempDir dir;
    const std::string path = dir.file("damaged.bin");
    Tally tally;
    for (int run = 0; run < 12; ++run) {
        const size_t length = random.below(static_cast<uint32_t>(valid.size() / 2));
        tally.add(decodeDamaged<EntropyCoderV3>(path, valid.substr(0, length), 2, counts));
    }
    EXPECT_GT(tally.endOfFile, 0);
}

// Counts that no frame can have are refused before anything is allocated.
TEST(DamagedSegments, ImpossibleFrameSizesAreRefused) {
    for (int32_t count : {-1, -73728, 1 << 29}) {
        test::readSegment(std::string(16, '\x55'), [&](BitstreamFast& bits) {
            EntropyCoderV3 coder(2, bits);
            coder.startDecoding();
            Frame out;
            EXPECT_THROW(coder.decodeBlock(out, count), Error) << count;
            EXPECT_TRUE(out.empty());
        });
    }
}

}  // namespace
}  // namespace vo
