// libvo past damaged coded data, over the damage table: after VO_ERR_CORRUPT
// from a read, vo_decoder_skip_damage moves to the next segment and says
// what it skipped, so a caller that puts silence in gets the original length
// with every sample outside the damaged segments; a seek works after the
// failure too; reads while damage is pending repeat the failure; the CRC
// check then reports a mismatch; the cause of the damage is told as vo
// -salvage tells it; and a file whose seek table or trailer offset does not
// fit still fails to open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "codec/codec_test_support.h"
#include "support/damage_table.h"
#include "vo/vo.h"

namespace vo::test {
namespace {

struct Source {
    const char* name;
    int channels;
    int frames;
    bool seekable;
};

class LibvoSalvage : public CodecTest, public ::testing::WithParamInterface<Source> {
  protected:
    void SetUp() override {
        CodecTest::SetUp();
        options.threads = 1;
        const Source& s = GetParam();
        WavShape shape;
        shape.channels = s.channels;
        original = tones(samplesForFrames(s.frames, 1000), s.channels, 21);
        encode(makeWav(shape, original), "good", s.seekable);
    }

    Frame original;
};

struct Salvaged {
    Frame samples;
    std::vector<vo_damage> skips;
    vo_status crc = VO_OK;
};

// Reads the whole file in blocks of block samples, silence for every skip.
Salvaged readPastDamage(vo_decoder* d, size_t block) {
    Salvaged result;
    Frame piece(block);
    for (;;) {
        size_t got = 0;
        const vo_status status = vo_decoder_read(d, piece.data(), block, &got);
        result.samples.insert(result.samples.end(), piece.begin(),
                              piece.begin() + static_cast<std::ptrdiff_t>(got));
        if (status == VO_ERR_CORRUPT) {
            const std::string message = vo_decoder_error(d);
            // Until the skip, reads fail alike and deliver nothing.
            size_t again = 1;
            EXPECT_EQ(vo_decoder_read(d, piece.data(), block, &again), VO_ERR_CORRUPT);
            EXPECT_EQ(again, 0u);
            EXPECT_EQ(vo_decoder_error(d), message);
            vo_damage damage{};
            EXPECT_EQ(vo_decoder_skip_damage(d, &damage), VO_OK);
            EXPECT_STREQ(vo_decoder_damage_cause(d), "its coded data does not decode");
            result.samples.insert(result.samples.end(), static_cast<size_t>(damage.skipped), 0);
            result.skips.push_back(damage);
            if (result.skips.size() > 10) break;
            continue;
        }
        EXPECT_EQ(status, VO_OK) << vo_decoder_error(d);
        if (status != VO_OK || got == 0) break;
    }
    result.crc = vo_decoder_check_crc(d);
    return result;
}

TEST_P(LibvoSalvage, SkippingDamageKeepsTheGoodSegmentsInPlace) {
    const Source& s = GetParam();
    for (const DamageCase& c : damageTable(path("good.vo"))) {
        SCOPED_TRACE(c.name);
        writeFile(path("bad.vo"), c.bytes);
        vo_decoder* d = vo_decoder_create();
        const vo_status opened = vo_decoder_open_file(d, path("bad.vo").c_str());
        if (c.headerDamaged) {
            EXPECT_EQ(opened, VO_ERR_CORRUPT);
            vo_decoder_destroy(d);
            continue;
        }
        ASSERT_EQ(opened, VO_OK) << vo_decoder_error(d);
        // An odd block size, so that reads split frames and segments.
        const Salvaged r = readPastDamage(d, 10007);
        EXPECT_EQ(r.crc, VO_ERR_CRC);
        ASSERT_EQ(r.samples.size(), original.size());
        if (s.seekable) {
            std::vector<int32_t> segments;
            for (const vo_damage& k : r.skips) {
                segments.push_back(k.segment);
                EXPECT_EQ(k.rest_lost, 0);
                EXPECT_EQ(k.start, int64_t{k.segment} * 16 * 73728);
                EXPECT_EQ(k.end, std::min<int64_t>(k.start + 16 * 73728,
                                                   static_cast<int64_t>(original.size())));
            }
            EXPECT_EQ(segments, c.segments);
            EXPECT_EQ(compareOutsideSegments(original, r.samples, c.segments), "");
        } else {
            ASSERT_EQ(r.skips.size(), 1u);
            EXPECT_EQ(r.skips[0].rest_lost, 1);
            EXPECT_EQ(r.skips[0].end, static_cast<int64_t>(original.size()));
            EXPECT_TRUE(
                std::equal(original.begin(), original.begin() + 5 * 73728, r.samples.begin()));
        }
        vo_decoder_destroy(d);
    }
}

// In a file of one segment the good samples are those before the damage: a
// seek back to them decodes from the start again, and one past the damage
// fails and leaves nothing to go on at.
TEST_P(LibvoSalvage, ASeekGoesOnAfterDamage) {
    const Source& s = GetParam();
    for (const DamageCase& c : damageTable(path("good.vo"))) {
        if (c.headerDamaged || c.name.compare(0, 6, "bytes_") != 0) continue;
        SCOPED_TRACE(c.name);
        writeFile(path("bad.vo"), c.bytes);
        vo_decoder* d = vo_decoder_create();
        ASSERT_EQ(vo_decoder_open_file(d, path("bad.vo").c_str()), VO_OK);
        const int32_t bad = c.segments[0];
        const int64_t total = static_cast<int64_t>(original.size());
        const int64_t badEnd =
            s.seekable ? std::min<int64_t>(int64_t{bad + 1} * 16 * 73728, total) : total;
        // Read into the damage.
        Frame piece(4096);
        size_t got = 0;
        vo_status status = VO_OK;
        while ((status = vo_decoder_read(d, piece.data(), piece.size(), &got)) == VO_OK &&
               got > 0) {
        }
        ASSERT_EQ(status, VO_ERR_CORRUPT);
        // A seek into a good segment (the next one, or the first; before the
        // damage in a file of one segment) goes on.
        const int64_t good = bad == 0 && s.seekable ? 16 * 73728 + 3 : 5;
        ASSERT_EQ(vo_decoder_seek(d, good), VO_OK) << vo_decoder_error(d);
        ASSERT_EQ(vo_decoder_read(d, piece.data(), piece.size(), &got), VO_OK);
        ASSERT_EQ(got, piece.size());
        EXPECT_TRUE(std::equal(piece.begin(), piece.end(),
                               original.begin() + static_cast<std::ptrdiff_t>(good)));
        // A seek to the damaged segment's last sample decodes all of it and
        // fails; the skip then counts from the asked sample.
        EXPECT_EQ(vo_decoder_seek(d, badEnd - 1), VO_ERR_CORRUPT);
        vo_damage damage{};
        ASSERT_EQ(vo_decoder_skip_damage(d, &damage), VO_OK);
        EXPECT_EQ(damage.segment, bad);
        EXPECT_EQ(damage.skipped, 1);
        EXPECT_EQ(damage.rest_lost, s.seekable ? 0 : 1);
        EXPECT_EQ(damage.end, badEnd);
        EXPECT_EQ(vo_decoder_skip_damage(d, &damage), VO_ERR_STATE);
        int64_t at = -1;
        EXPECT_EQ(vo_decoder_position(d, &at), VO_OK);
        EXPECT_EQ(at, badEnd);
        vo_decoder_destroy(d);
    }
}

struct Pipe {
    std::string bytes;
    size_t at = 0;
};

int64_t pipeRead(void* user, void* buffer, size_t size) {
    auto* p = static_cast<Pipe*>(user);
    const size_t n = std::min(size, p->bytes.size() - p->at);
    std::memcpy(buffer, p->bytes.data() + p->at, n);
    p->at += n;
    return static_cast<int64_t>(n);
}

// A stream that cannot seek and ends inside its coded data: the damage is
// that it is cut short, and the skip goes to its end (no later segment is
// there to go on at).
TEST_P(LibvoSalvage, AStreamCutShortIsDamageOfThatCause) {
    Pipe pipe;
    pipe.bytes = readFile(path("good.vo"));
    pipe.bytes.resize(pipe.bytes.size() * 3 / 5);
    const vo_read_callbacks callbacks = {pipeRead, nullptr, nullptr};
    vo_decoder* d = vo_decoder_create();
    ASSERT_EQ(vo_decoder_open_callbacks(d, &callbacks, &pipe, "cut.vo"), VO_OK)
        << vo_decoder_error(d);
    EXPECT_STREQ(vo_decoder_damage_cause(d), "");
    Frame piece(10007);
    size_t got = 0;
    vo_status status = VO_OK;
    while ((status = vo_decoder_read(d, piece.data(), piece.size(), &got)) == VO_OK && got > 0) {
    }
    ASSERT_EQ(status, VO_ERR_CORRUPT);
    EXPECT_NE(std::string(vo_decoder_error(d)).find("cut.vo is damaged: it is cut short"),
              std::string::npos)
        << vo_decoder_error(d);
    EXPECT_STREQ(vo_decoder_damage_cause(d), "the file is cut short");
    vo_damage damage{};
    ASSERT_EQ(vo_decoder_skip_damage(d, &damage), VO_OK);
    EXPECT_STREQ(vo_decoder_damage_cause(d), "the file is cut short");
    vo_decoder_destroy(d);
}

INSTANTIATE_TEST_SUITE_P(Table, LibvoSalvage,
                         ::testing::Values(Source{"stereo40", 2, 40, true},
                                           Source{"mono20", 1, 20, true},
                                           Source{"mono20_noseek", 1, 20, false}),
                         [](const ::testing::TestParamInfo<Source>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace vo::test
