// The sample types of the C interface against the vo program: every file
// that the program compresses reads back through libvo as the bytes the
// program restores (header, data bytes, trailer), as 16-bit, 32-bit and float
// samples scaled from those bytes, and with the layout its header names.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "support/run_vo.h"
#include "support/test_files.h"
#include "vo/vo.h"

namespace vo::test {
namespace {

// A WAV file of container values (8-bit ones signed here, stored plus 128).
struct Layout {
    const char* what;
    int channels;
    // The width a sample takes in the file, a multiple of 8; the test divides it by 8 to size its
    // byte buffers.
    int containerBits;
    // The bits that carry signal, at the top of the container: 20 in a container of 24 leaves the
    // low 4 bits zero.
    int validBits;
    uint32_t mask;  // with extensible
    bool extensible;
};

// GoogleTest finds this by argument-dependent lookup and prints the layout's name in messages
// instead of the raw bytes of the struct.
void PrintTo(const Layout& l, std::ostream* os) { *os << l.what; }

std::string wavOf(const Layout& l, const std::vector<int32_t>& values) {
    PcmShape shape;
    shape.channels = l.channels;
    shape.containerBits = l.containerBits;
    shape.validBits = l.validBits;
    shape.mask = l.mask;
    shape.extensible = l.extensible;
    // The length 16 is given because the text holds zero bytes; built from the pointer alone, the
    // string would end at the first of them.
    return pcmWav(shape, values, chunk("LIST", std::string("INFOINAM\x04\0\0\0abc\0", 16)));
}

// Container values of a full-scale sweep with the extremes, the padding
// bits zero.
std::vector<int32_t> valuesFor(const Layout& l, size_t count) {
    // With 20 valid bits in 24, top is 524288 and shift is 4, so the largest value is stored as
    // 524287 * 16 = 8388592 and the smallest as -8388608, the 24-bit minimum.
    const int64_t top = int64_t{1} << (l.validBits - 1);
    const int shift = l.containerBits - l.validBits;
    std::vector<int32_t> v(count);
    uint32_t x = 12345;
    for (size_t i = 0; i < count; ++i) {
        // The fixed start value and the wrapping unsigned arithmetic give the same values in every
        // run.
        x = x * 1103515245u + 12345u;
        int64_t s = static_cast<int64_t>(x >> 8) % (2 * top) - top;
        if (i == 1) s = top - 1;
        if (i == 2) s = -top;
        // The shift is done unsigned, since shifting a negative signed value left was undefined
        // before C++20.
        v[i] = static_cast<int32_t>(static_cast<uint32_t>(s) << shift);
    }
    return v;
}

// Collects samples until a read delivers none. A failing read ends the loop in the same way, so
// callers have to compare what they got with what they expect. A block counts samples and width is
// the elements of T per sample: 7001 samples of 24 bits need 21003 bytes.
template <typename T, typename Read>
std::vector<T> readAllAs(vo_decoder* d, size_t block, size_t width, Read read) {
    std::vector<T> all;
    std::vector<T> piece(block * width);
    size_t got = 0;
    while (read(d, piece.data(), block, &got) == VO_OK && got > 0)
        all.insert(all.end(), piece.begin(),
                   piece.begin() + static_cast<std::ptrdiff_t>(got * width));
    return all;
}

class LibvoSamples : public ::testing::TestWithParam<Layout> {
  protected:
    TempDir dir;
};

TEST_P(LibvoSamples, EveryReadMatchesTheProgramsRestoredFile) {
    const Layout& l = GetParam();
    // 73728 divides by 1, 2, 4 and 6, so with five more per channel the data ends on a whole
    // sample frame in each layout.
    const size_t count = 3 * 73728 + 5 * static_cast<size_t>(l.channels);
    const std::vector<int32_t> values = valuesFor(l, count);
    const std::string wav = wavOf(l, values);
    writeFile(dir.file("in.wav"), wav);
    const ShellResult encoded = shell(dir, "vo in.wav in.vo && vo in.vo out.wav");
    if (l.containerBits != 16 && encoded.err.find("only supports 16-bit") != std::string::npos)
        GTEST_SKIP() << "the program does not code " << l.what << " yet";
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    const std::string restored = readFile(dir.file("out.wav"));
    // Checked first, because from here on the generated values stand for what the compressed file
    // holds.
    ASSERT_EQ(restored, wav);

    vo_decoder* d = vo_decoder_create();
    ASSERT_EQ(vo_decoder_open_file(d, dir.file("in.vo").c_str()), VO_OK) << vo_decoder_error(d);
    EXPECT_EQ(vo_decoder_channels(d), l.channels);
    EXPECT_EQ(vo_decoder_bits_per_sample(d), l.containerBits);
    EXPECT_EQ(vo_decoder_valid_bits(d), l.validBits);
    EXPECT_EQ(vo_decoder_channel_mask(d), l.extensible ? l.mask : 0u);

    // Header, data bytes and trailer: the restored file.
    const size_t width = static_cast<size_t>(l.containerBits / 8);
    const uint8_t* header = nullptr;
    size_t headerSize = 0;
    ASSERT_EQ(vo_decoder_wav_header(d, &header, &headerSize), VO_OK);
    std::string rebuilt(reinterpret_cast<const char*>(header), headerSize);
    const std::vector<uint8_t> bytes =
        readAllAs<uint8_t>(d, 7001, width, [](vo_decoder* h, uint8_t* b, size_t n, size_t* got) {
            return vo_decoder_read_bytes(h, b, n, got);
        });
    rebuilt.append(bytes.begin(), bytes.end());
    EXPECT_EQ(vo_decoder_check_crc(d), VO_OK) << vo_decoder_error(d);
    const uint8_t* trailer = nullptr;
    size_t trailerSize = 0;
    ASSERT_EQ(vo_decoder_trailer(d, &trailer, &trailerSize), VO_OK);
    rebuilt.append(reinterpret_cast<const char*>(trailer), trailerSize);
    EXPECT_TRUE(rebuilt == restored);

    // Each type from the start again, in blocks that split sample frames.
    const int bits = l.containerBits;
    // Each pass starts from sample 0 again; the CRC check can pass a second time because the read
    // after this seek runs uninterrupted to the end.
    ASSERT_EQ(vo_decoder_seek(d, 0), VO_OK);
    const std::vector<int32_t> wide =
        readAllAs<int32_t>(d, 4097, 1, [](vo_decoder* h, int32_t* b, size_t n, size_t* got) {
            return vo_decoder_read_int32(h, b, n, got);
        });
    EXPECT_EQ(vo_decoder_check_crc(d), VO_OK);
    ASSERT_EQ(vo_decoder_seek(d, 0), VO_OK);
    const std::vector<float> floats =
        readAllAs<float>(d, 333, 1, [](vo_decoder* h, float* b, size_t n, size_t* got) {
            return vo_decoder_read_float(h, b, n, got);
        });
    ASSERT_EQ(vo_decoder_seek(d, 0), VO_OK);
    const std::vector<int16_t> narrow =
        readAllAs<int16_t>(d, 65536, 1, [](vo_decoder* h, int16_t* b, size_t n, size_t* got) {
            return vo_decoder_read(h, b, n, got);
        });
    ASSERT_EQ(wide.size(), count);
    ASSERT_EQ(floats.size(), count);
    ASSERT_EQ(narrow.size(), count);
    size_t wrong = 0;
    for (size_t i = 0; i < count && wrong < 5; ++i) {
        const int32_t c = values[i];
        // The container value moves to the top of 32 bits: an 8-bit 127 becomes 2130706432.
        const int32_t w = static_cast<int32_t>(static_cast<uint32_t>(c) << (32 - bits));
        // Full scale is 1.0, so an 8-bit -128 reads as -1.0 and 64 as 0.5.
        const float f = static_cast<float>(static_cast<double>(c) /
                                           static_cast<double>(int64_t{1} << (bits - 1)));
        // The upper 16 bits are kept without rounding: a 24-bit 0x1234FF reads as 0x1234, and an
        // 8-bit 1 as 256.
        const int16_t s = static_cast<int16_t>(w >> 16);
        if (wide[i] != w || floats[i] != f || narrow[i] != s) {
            ADD_FAILURE() << "sample " << i << ": " << c << " read as " << wide[i] << ", "
                          << floats[i] << ", " << narrow[i];
            ++wrong;
        }
    }
    // A seek lands on the same samples.
    const int64_t at = 2 * 73728 + 3;
    ASSERT_EQ(vo_decoder_seek(d, at), VO_OK);
    int32_t one[2] = {0, 0};
    size_t got = 0;
    ASSERT_EQ(vo_decoder_read_int32(d, one, 2, &got), VO_OK);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(one[1], wide[static_cast<size_t>(at) + 1]);
    vo_decoder_destroy(d);
}

// Each mask has as many bits set as the layout has channels, for example six in 0x60F.
const Layout layouts[] = {
    {"16-bit stereo", 2, 16, 16, 0, false},
    {"16-bit mono", 1, 16, 16, 0, false},
    {"16-bit quad, extensible", 4, 16, 16, 0x33, true},
    {"16-bit 5.1, extensible", 6, 16, 16, 0x3F, true},
    {"8-bit stereo", 2, 8, 8, 0, false},
    {"24-bit stereo", 2, 24, 24, 0, false},
    {"20-in-24 mono, extensible", 1, 24, 20, 0x4, true},
    {"24-in-32 stereo, extensible", 2, 32, 24, 0x3, true},
    {"24-bit 5.1, extensible", 6, 24, 24, 0x60F, true},
};

INSTANTIATE_TEST_SUITE_P(Layouts, LibvoSamples, ::testing::ValuesIn(layouts),
                         [](const ::testing::TestParamInfo<Layout>& param) {
                             std::string name;
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, and they must stay distinct: "16-bit 5.1, extensible"
                             // becomes 16bit51extensible.
                             for (const char* p = param.param.what; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

TEST(LibvoSamplesQueries, AreZeroWithNothingOpen) {
    vo_decoder* d = vo_decoder_create();
    EXPECT_EQ(vo_decoder_channels(d), 0);
    EXPECT_EQ(vo_decoder_bits_per_sample(d), 0);
    EXPECT_EQ(vo_decoder_valid_bits(d), 0);
    EXPECT_EQ(vo_decoder_channel_mask(d), 0u);
    EXPECT_EQ(vo_decoder_channels(nullptr), 0);
    int32_t i32 = 0;
    float f = 0;
    // Starts at 1 so that the check for 0 below shows that the failing read wrote it.
    size_t got = 1;
    EXPECT_EQ(vo_decoder_read_int32(d, &i32, 1, &got), VO_ERR_STATE);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(vo_decoder_read_float(nullptr, &f, 1, &got), VO_ERR_ARGUMENT);
    // A null buffer is an argument error even with nothing open, so it takes precedence over the
    // state error.
    EXPECT_EQ(vo_decoder_read_bytes(d, nullptr, 1, &got), VO_ERR_ARGUMENT);
    vo_decoder_destroy(d);
}

}  // namespace
}  // namespace vo::test
