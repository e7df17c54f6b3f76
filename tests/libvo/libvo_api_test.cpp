// The C interface on what the C test cannot make itself: version-2 files (the
// tests' own writer), an appended ID3v1 tag, a read callback that fails
// during a seek, and statuses taken from the kind of an error alone.
#include <gtest/gtest.h>

#include <cstring>

#include "codec/codec_test_support.h"
#include "libvo/api_support.h"
#include "support/version2_writer.h"
#include "vo/vo.h"

namespace vo::test {
namespace {

// Runs a decoder over a byte string in memory through three callbacks, where user points at a
// Memory. The position at stays between 0 and the size, because reads are clamped and a refused
// seek leaves it alone. Each Memory must outlive the decoder opened on it and serves one decoder,
// since the position is part of it. The LibvoStatus tests at the end need no stream: they drive
// the error-to-status mapping directly.
struct Memory {
    std::string bytes;
    size_t at = 0;
    bool failSeeks = false;
};

int64_t memRead(void* user, void* buffer, size_t size) {
    auto* m = static_cast<Memory*>(user);
    // The subtraction cannot wrap, because at is at most the size. At the end n becomes 0, which
    // is how the decoder learns that the input is over.
    const size_t n = std::min(size, m->bytes.size() - m->at);
    std::memcpy(buffer, m->bytes.data() + m->at, n);
    m->at += n;
    return static_cast<int64_t>(n);
}
int memSeek(void* user, int64_t offset, int whence) {
    auto* m = static_cast<Memory*>(user);
    const int64_t to =
        whence == VO_SEEK_END ? static_cast<int64_t>(m->bytes.size()) + offset : offset;
    // A target equal to the size is allowed, so seeking to the end works. A refusal leaves the
    // position where it was.
    if (m->failSeeks || to < 0 || to > static_cast<int64_t>(m->bytes.size())) return -1;
    m->at = static_cast<size_t>(to);
    return 0;
}
int64_t memTell(void* user) { return static_cast<int64_t>(static_cast<Memory*>(user)->at); }

const vo_read_callbacks seekable = {memRead, memSeek, memTell};
const vo_read_callbacks pipe = {memRead, nullptr, nullptr};

// Every sample from the decoder, in blocks of block.
Frame readAll(vo_decoder* d, size_t block) {
    // The loop ends on a failing read as well as at the end of the samples. Callers notice a
    // failure because the result is then shorter than the samples they compare it with.
    Frame all, piece(block);
    size_t got = 0;
    while (vo_decoder_read(d, piece.data(), block, &got) == VO_OK && got > 0)
        all.insert(all.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
    return all;
}

class LibvoApi : public CodecTest {};

TEST_F(LibvoApi, Version2FilesDecodeAndSeek) {
    for (const bool withTable : {true, false}) {
        WavShape shape;
        shape.sampleRate = 32000;
        // 17 full frames of 73728 samples and a last one of 11, so there is something to seek to
        // beyond the first 16 frames.
        const Frame samples = tones(17 * 73728 + 11, 2, 21);
        const std::string name = withTable ? "old.vo" : "old_noseek.vo";
        writeVersion2(path(name), makeWav(shape, samples), samples, withTable);
        Memory m{readFile(path(name))};
        vo_decoder* d = vo_decoder_create();
        ASSERT_EQ(vo_decoder_open_callbacks(d, &seekable, &m, "old.vo"), VO_OK)
            << vo_decoder_error(d);
        vo_stream_info info;
        ASSERT_EQ(vo_decoder_info(d, &info), VO_OK);
        EXPECT_EQ(info.version, 2);
        EXPECT_EQ(info.sample_rate, 32000);
        EXPECT_EQ(info.has_seek_table, withTable ? 1 : 0);
        // 4099 does not divide 73728, so blocks straddle frame borders. This full read has to come
        // before the seeks below, since the CRC check needs an uninterrupted read from the start.
        EXPECT_TRUE(readAll(d, 4099) == samples);
        EXPECT_EQ(vo_decoder_check_crc(d), VO_OK);
        const uint8_t* trailer = nullptr;
        // Starts at 1 so that the 0 expected below must have been written by the call.
        size_t size = 1;
        EXPECT_EQ(vo_decoder_trailer(d, &trailer, &size), VO_OK);
        EXPECT_EQ(size, 0u);
        // A jump past the first 16 frames, then one back near the start, then the last sample of
        // the first frame, where the two samples read lie in different frames.
        for (const int64_t target : {int64_t{16 * 73728 + 5}, int64_t{3}, int64_t{73727}}) {
            int16_t s[2];
            size_t got = 0;
            ASSERT_EQ(vo_decoder_seek(d, target), VO_OK) << vo_decoder_error(d);
            ASSERT_EQ(vo_decoder_read(d, s, 2, &got), VO_OK);
            EXPECT_EQ(s[0], samples[static_cast<size_t>(target)]) << target;
            EXPECT_EQ(s[1], samples[static_cast<size_t>(target) + 1]) << target;
        }
        vo_decoder_destroy(d);
    }
}

TEST_F(LibvoApi, AppendedTagShowsInTheInfoAndStaysInTheTrailer) {
    WavShape shape;
    shape.chunksAfter = {chunk("LIST", "tail")};
    const Frame samples = tones(5000, 2, 3);
    std::string bytes = encode(makeWav(shape, samples));
    std::string tag = "TAG";
    // Each text field has a fixed width: 7 characters and 23 blanks make the 30 of the title. The
    // artist is padded with zero bytes instead, so both kinds of padding have to be stripped.
    tag += std::string("A Title") + std::string(23, ' ');
    tag += std::string("The Artist") + std::string(20, '\0');
    tag += std::string(30, ' ');  // album: all spaces
    tag += "2001";
    tag += std::string("comment") + std::string(22, ' ');
    // 0xc8 and 0x82 lie above 127, so a reader that took them as signed characters would report
    // negative numbers.
    tag += '\xc8';  // track 200
    tag += '\x82';  // genre 130
    ASSERT_EQ(tag.size(), 128u);
    bytes += tag;

    Memory m{bytes};
    vo_decoder* d = vo_decoder_create();
    ASSERT_EQ(vo_decoder_open_callbacks(d, &seekable, &m, nullptr), VO_OK) << vo_decoder_error(d);
    vo_stream_info info;
    ASSERT_EQ(vo_decoder_info(d, &info), VO_OK);
    EXPECT_EQ(info.tag.has_tag, 1);
    EXPECT_STREQ(info.tag.title, "A Title");
    EXPECT_STREQ(info.tag.artist, "The Artist");
    // A field of nothing but blanks comes back as one blank, not as an empty string.
    EXPECT_STREQ(info.tag.album, " ");
    EXPECT_STREQ(info.tag.year, "2001");
    EXPECT_STREQ(info.tag.comment, "comment");
    EXPECT_STREQ(info.tag.track, "200");
    EXPECT_EQ(info.tag.genre, 130);
    EXPECT_STREQ(info.tag.genre_name, "Terror");
    const uint8_t* trailer = nullptr;
    size_t size = 0;
    // Asked before the samples: the position stays at 0.
    ASSERT_EQ(vo_decoder_trailer(d, &trailer, &size), VO_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(trailer), size),
              chunk("LIST", "tail") + tag);
    EXPECT_TRUE(readAll(d, 1151) == samples);
    // Passes although the trailer was fetched before the samples, so that fetch does not count as
    // an interruption of the read.
    EXPECT_EQ(vo_decoder_check_crc(d), VO_OK);
    vo_decoder_destroy(d);

    // Without a seek callback there is no end to look for the tag at.
    Memory piped{bytes};
    d = vo_decoder_create();
    ASSERT_EQ(vo_decoder_open_callbacks(d, &pipe, &piped, "piped"), VO_OK);
    ASSERT_EQ(vo_decoder_info(d, &info), VO_OK);
    EXPECT_EQ(info.tag.has_tag, 0);
    EXPECT_STREQ(info.tag.title, "");
    EXPECT_TRUE(readAll(d, 4096) == samples);
    ASSERT_EQ(vo_decoder_trailer(d, &trailer, &size), VO_OK);
    // The LIST chunk takes 8 bytes of header and 4 of payload; the unrecognised tag adds its 128.
    // All the samples must be read first, because this source cannot jump ahead to the trailer.
    EXPECT_EQ(size, 12u + 128u);
    vo_decoder_destroy(d);
}

TEST_F(LibvoApi, AFailingSeekIsACleanError) {
    const Frame samples = tones(17 * 73728, 2, 8);
    Memory m{encode(makeWav({}, samples))};
    vo_decoder* d = vo_decoder_create();
    ASSERT_EQ(vo_decoder_open_callbacks(d, &seekable, &m, "s"), VO_OK);
    // Set after the open, so that the open itself still has working seeks. The target below lies
    // in the 17th frame, outside the first 16.
    m.failSeeks = true;
    EXPECT_EQ(vo_decoder_seek(d, 16 * 73728 + 1), VO_ERR_CORRUPT);
    EXPECT_STREQ(vo_decoder_error(d), "Unable to seek - corrupt input file?");
    int16_t s;
    size_t got;
    // The failed seek leaves the handle broken: a later read repeats its status.
    EXPECT_EQ(vo_decoder_read(d, &s, 1, &got), VO_ERR_CORRUPT);
    vo_decoder_destroy(d);
}

TEST_F(LibvoApi, ANegativeSampleCountIsDamage) {
    std::string bytes = encode(makeWav({}, tones(1000, 2, 4)));
    // The little-endian count fills bytes 40 to 43. Setting byte 43 to 0x80 turns 1000 into
    // 0x800003E8, which is negative as a signed 32-bit number.
    const size_t countAt = 16 + 24;  // after the 24 bytes of formatChunks
    bytes[countAt + 3] = '\x80';
    Memory m{bytes};
    vo_decoder* d = vo_decoder_create();
    EXPECT_EQ(vo_decoder_open_callbacks(d, &seekable, &m, "neg.vo"), VO_ERR_CORRUPT);
    EXPECT_STREQ(vo_decoder_error(d),
                 "Error - file neg.vo is damaged: the sample count is negative.");
    vo_decoder_destroy(d);
}

// The status comes from the kind the thrower gave, whatever the message
// says; an error of no particular kind gets the call's fallback.
TEST(LibvoStatus, ComesFromTheErrorKindNotItsText) {
    struct Case {
        ErrorKind kind;
        vo_status fallback;
        vo_status expected;
    };
    // In the rows with a specific kind the fallback differs from the expected status, so returning
    // the fallback by mistake cannot pass. The two general rows expect just that fallback.
    const Case cases[] = {
        {ErrorKind::notFound, VO_ERR_IO, VO_ERR_NOT_FOUND},
        {ErrorKind::exists, VO_ERR_CORRUPT, VO_ERR_EXISTS},
        {ErrorKind::io, VO_ERR_CORRUPT, VO_ERR_IO},
        {ErrorKind::format, VO_ERR_IO, VO_ERR_FORMAT},
        {ErrorKind::version, VO_ERR_IO, VO_ERR_VERSION},
        {ErrorKind::corrupt, VO_ERR_IO, VO_ERR_CORRUPT},
        {ErrorKind::unsupported, VO_ERR_CORRUPT, VO_ERR_UNSUPPORTED},
        {ErrorKind::usage, VO_ERR_CORRUPT, VO_ERR_ARGUMENT},
        {ErrorKind::internal, VO_ERR_CORRUPT, VO_ERR_INTERNAL},
        {ErrorKind::general, VO_ERR_CORRUPT, VO_ERR_CORRUPT},
        {ErrorKind::general, VO_ERR_IO, VO_ERR_IO},
    };
    for (const Case& c : cases) {
        // A message that once decided the status on its own.
        const Error error(c.kind, "File a.vo not found.");
        EXPECT_EQ(api::statusFor(error, c.fallback), c.expected) << static_cast<int>(c.kind);
        api::HandleState state;
        // The return type is spelled out because a lambda that only throws would be deduced as
        // void. guarded must turn the exception into a status and leave the text and the broken
        // status in state.
        EXPECT_EQ(api::guarded(state, c.fallback, [&]() -> vo_status { throw error; }), c.expected);
        EXPECT_EQ(state.message, "File a.vo not found.");
        EXPECT_EQ(state.broken, c.expected);
    }
}

TEST(LibvoStatus, RequireThrowsItsKindAndMessageOnlyWhenTheConditionFails) {
    EXPECT_NO_THROW(require(true, ErrorKind::corrupt, "never"));
    try {
        // The joined text is a temporary, gone by the time the handler runs, so the error must
        // hold its own copy.
        require(false, ErrorKind::unsupported, std::string("Error - ") + "too wide");
        ADD_FAILURE() << "no throw";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::unsupported);
        EXPECT_STREQ(e.what(), "Error - too wide");
    }
}

}  // namespace
}  // namespace vo::test
