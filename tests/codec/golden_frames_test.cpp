// Multi-frame golden files: tools/gen_golden_wav writes a mono and a stereo
// WAV of two segments (the second one short, ending in a partial frame), and
// tests/vectors holds what vo made of each, seekable and as one segment. These
// pin the coder restarts, the seek table, the trailer offset and the cascade's
// state across frames against stored bytes, on one thread and on several.
// Regenerate the .vo files and their MANIFEST lines only on purpose.
#include <gtest/gtest.h>

#include <ostream>

#include "support/run_vo.h"
#include "support/test_files.h"

namespace vo::test {
namespace {

const std::string vectors = VO_TEST_VECTORS;

struct Golden {
    const char* name;  // tests/vectors/NAME.vo
    int channels;
    const char* flags;
};

void PrintTo(const Golden& g, std::ostream* os) { *os << g.name; }

class GoldenFrames : public ::testing::TestWithParam<Golden> {};

TEST_P(GoldenFrames, GeneratedWavCompressesToTheStoredBytesAndBack) {
    const Golden g = GetParam();
    TempDir dir;
    const std::string gen =
        std::string(VO_GEN_GOLDEN_WAV) + " in.wav " + std::to_string(g.channels);
    ASSERT_EQ(shell(dir, gen).status, 0);
    const std::string wav = readFile(dir.file("in.wav"));
    const std::string stored = readFile(vectors + "/" + g.name + ".vo");
    ASSERT_LT(stored.size(), 64u * 1024);
    for (const char* threads : {"-threads=1", "-threads=4"}) {
        SCOPED_TRACE(threads);
        const ShellResult enc = shell(
            dir, std::string("vo -quiet -overwrite ") + g.flags + " " + threads + " in.wav out.vo");
        ASSERT_EQ(enc.status, 0) << enc.err;
        const std::string vo = readFile(dir.file("out.vo"));
        ASSERT_EQ(vo.size(), stored.size());
        size_t first = 0;
        while (first < vo.size() && vo[first] == stored[first]) ++first;
        EXPECT_EQ(first, vo.size()) << "first differing byte at offset " << first;

        writeFile(dir.file("stored.vo"), stored);
        const ShellResult dec =
            shell(dir, std::string("vo -quiet -overwrite ") + threads + " stored.vo back.wav");
        ASSERT_EQ(dec.status, 0) << dec.err;
        EXPECT_TRUE(readFile(dir.file("back.wav")) == wav);
    }
}

INSTANTIATE_TEST_SUITE_P(Vectors, GoldenFrames,
                         ::testing::Values(Golden{"mono_frames", 1, ""},
                                           Golden{"mono_frames_noseek", 1, "-noseek"},
                                           Golden{"stereo_frames", 2, ""},
                                           Golden{"stereo_frames_noseek", 2, "-noseek"}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vo::test
