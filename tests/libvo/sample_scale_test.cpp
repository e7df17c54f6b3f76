// The scaling of the library's reads for every container and padding: the
// extremes, silence and the values next to it, as int16, int32, float and
// the WAV data's bytes. The files that would carry most of these depths are
// checked against the program in libvo_samples_test as soon as it stores
// them; these values hold the arithmetic meanwhile.
#include "libvo/sample_scale.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace vo::api {
namespace {

struct ScaleCase {
    const char* what;
    int32_t containerBytes;
    int32_t validBits;
    int32_t value;  // of the valid bits
    int16_t as16;
    int32_t as32;
    double asFloat;
    std::vector<uint8_t> bytes;
};

TEST(SampleScale, EveryReadScalesTheContainerValueToItsOwnFullScale) {
    const double m24 = 8388608.0;
    const ScaleCase cases[] = {
        {"8-bit lowest", 1, 8, -128, -32768, INT_MIN, -1.0, {0x00}},
        {"8-bit highest", 1, 8, 127, 32512, 0x7F000000, 127 / 128.0, {0xFF}},
        {"8-bit silence", 1, 8, 0, 0, 0, 0.0, {0x80}},
        {"16-bit lowest", 2, 16, -32768, -32768, INT_MIN, -1.0, {0x00, 0x80}},
        {"16-bit one", 2, 16, 1, 1, 65536, 1 / 32768.0, {0x01, 0x00}},
        {"16-bit minus one", 2, 16, -1, -1, -65536, -1 / 32768.0, {0xFF, 0xFF}},
        {"12 valid of 16 read whole",
         2,
         12,
         0x7FF0,
         0x7FF0,
         0x7FF00000,
         0x7FF0 / 32768.0,
         {0xF0, 0x7F}},
        {"24-bit highest", 3, 24, 8388607, 32767, 0x7FFFFF00, 8388607 / m24, {0xFF, 0xFF, 0x7F}},
        {"24-bit minus one", 3, 24, -1, -1, -256, -1 / m24, {0xFF, 0xFF, 0xFF}},
        {"24-bit value", 3, 24, 0x123456, 0x1234, 0x12345600, 0x123456 / m24, {0x56, 0x34, 0x12}},
        {"20 in 24 lowest", 3, 20, -524288, -32768, INT_MIN, -1.0, {0x00, 0x00, 0x80}},
        {"20 in 24 one", 3, 20, 1, 0, 4096, 16 / m24, {0x10, 0x00, 0x00}},
        {"24 in 32 lowest", 4, 24, -8388608, -32768, INT_MIN, -1.0, {0x00, 0x00, 0x00, 0x80}},
        {"24 in 32 highest",
         4,
         24,
         8388607,
         32767,
         0x7FFFFF00,
         8388607 / m24,
         {0x00, 0xFF, 0xFF, 0x7F}},
        {"24 in 32 minus one", 4, 24, -1, -1, -256, -1 / m24, {0x00, 0xFF, 0xFF, 0xFF}},
    };
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(c.what);
        PcmLayout layout;
        layout.channels = 1;
        layout.containerBytes = c.containerBytes;
        layout.validBits = c.validBits;
        const SampleScale scale = SampleScale::of(layout);
        EXPECT_EQ(scale.to16(c.value), c.as16);
        EXPECT_EQ(scale.to32(c.value), c.as32);
        EXPECT_EQ(scale.toFloat(c.value), static_cast<float>(c.asFloat));
        std::vector<uint8_t> bytes(4, 0xEE);
        const uint8_t* end = scale.toBytes(c.value, bytes.data());
        bytes.resize(static_cast<size_t>(end - bytes.data()));
        EXPECT_EQ(bytes, c.bytes);
    }
}

}  // namespace
}  // namespace vo::api
