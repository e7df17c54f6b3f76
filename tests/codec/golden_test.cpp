// The bundled sample against its stored compressed form: every shift,
// rounding and table value of the codec shows in these bytes, so any change
// to the format (or to what the stages compute) fails here first. Regenerate
// tests/vectors/sample.vo and its MANIFEST line only on purpose.
#include <gtest/gtest.h>

#include "codec/codec_test_support.h"

namespace vo::test {
namespace {

const std::string vectors = VO_TEST_VECTORS;

TEST_F(CodecTest, SampleCompressesToTheStoredBytes) {
    const std::string wav = readFile(vectors + "/sample.wav");
    const std::string expected = readFile(vectors + "/sample.vo");
    const std::string vo = encode(wav, "sample");
    ASSERT_EQ(vo.size(), expected.size());
    size_t first = 0;
    while (first < vo.size() && vo[first] == expected[first]) ++first;
    EXPECT_EQ(first, vo.size()) << "first differing byte at offset " << first;
}

TEST_F(CodecTest, StoredSampleDecodesToTheWav) {
    writeFile(path("stored.vo"), readFile(vectors + "/sample.vo"));
    EXPECT_TRUE(decode("stored") == readFile(vectors + "/sample.wav"));
}

}  // namespace
}  // namespace vo::test
