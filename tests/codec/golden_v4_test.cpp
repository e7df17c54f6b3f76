// The version-4 vectors: tools/gen_v4_wav writes, for each rule of format
// version 4, a WAV file of the material the rule is for (and a 4-channel and
// a 5.1 file, coded in pairs; and wide samples: 24-bit, 20 in 24, 24 in 32,
// 16 in 24, 24-bit 5.1, and the pair kinds), and tests/vectors holds what vo -v4 made of it
// (v4_RULE.vo). The encode test pins the rules'
// bytes, the decode test that the stored files give the samples back, each
// on one thread and on several. Regenerate the .vo files and their MANIFEST
// lines only on purpose.
#include <gtest/gtest.h>

#include <string>

#include "support/run_vo.h"
#include "support/test_files.h"

namespace vo::test {
namespace {

const std::string vectors = VO_TEST_VECTORS;

class VectorsV4 : public ::testing::TestWithParam<const char*> {
  protected:
    // The generated WAV file of the rule, as in.wav.
    std::string generate() {
        const std::string gen = std::string(VO_GEN_V4_WAV) + " in.wav " + GetParam();
        EXPECT_EQ(shell(dir, gen).status, 0);
        return readFile(dir.file("in.wav"));
    }
    std::string stored() const { return readFile(vectors + "/v4_" + GetParam() + ".vo"); }

    TempDir dir;
};

TEST_P(VectorsV4, EncodesToTheStoredBytes) {
    generate();
    const std::string expected = stored();
    ASSERT_LT(expected.size(), 64u * 1024);
    ASSERT_EQ(expected.substr(0, 4), "VO04");
    for (const char* threads : {"-threads=1", "-threads=4"}) {
        SCOPED_TRACE(threads);
        const ShellResult enc =
            shell(dir, std::string("vo -quiet -overwrite -v4 ") + threads + " in.wav out.vo");
        ASSERT_EQ(enc.status, 0) << enc.err;
        const std::string vo = readFile(dir.file("out.vo"));
        size_t first = 0;
        while (first < vo.size() && first < expected.size() && vo[first] == expected[first])
            ++first;
        EXPECT_EQ(first, expected.size()) << "first differing byte at offset " << first;
        EXPECT_EQ(vo.size(), expected.size());
    }
}

TEST_P(VectorsV4, DecodesToTheGeneratedWav) {
    const std::string wav = generate();
    writeFile(dir.file("stored.vo"), stored());
    for (const char* threads : {"-threads=1", "-threads=4"}) {
        SCOPED_TRACE(threads);
        const ShellResult dec =
            shell(dir, std::string("vo -quiet -overwrite ") + threads + " stored.vo back.wav");
        ASSERT_EQ(dec.status, 0) << dec.err;
        EXPECT_TRUE(readFile(dir.file("back.wav")) == wav);
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, VectorsV4,
                         ::testing::Values("switch", "difference", "sign", "wasted", "silent",
                                           "antiphase", "eightbit", "quad", "surround", "wide",
                                           "wide20", "wide32", "narrow24", "wide51", "widekinds"),
                         [](const auto& param) { return std::string(param.param); });

}  // namespace
}  // namespace vo::test
