// The C interface on what the C test cannot make itself: version-2 files (the
// tests' own writer), an appended ID3v1 tag, a read callback that fails
// during a seek, and statuses taken from the kind of an error alone.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codec/codec_test_support.h"
#include "libvo/api_support.h"
#include "support/version2_writer.h"
#include "vo/vo.h"

namespace vo::test {
namespace {

// A compressed or WAV file held in memory, handed to the callbacks below as their user pointer.
// Position and contents belong together: at must stay between 0 and bytes.size(), because memRead
// subtracts the two as unsigned numbers and a larger at would wrap to a huge count.
struct Memory {
    std::string bytes;
    size_t at = 0;
    // Read on each memSeek call, so a test can open a stream normally, then set this and have the
    // next seek fail.
    bool failSeeks = false;
};

// Gives what is left when less than size remains, and 0 at the end, so a short read means end of
// data and not an error.
int64_t memRead(void* user, void* buffer, size_t size) {
    auto* m = static_cast<Memory*>(user);
    const size_t n = std::min(size, m->bytes.size() - m->at);
    std::memcpy(buffer, m->bytes.data() + m->at, n);
    m->at += n;
    return static_cast<int64_t>(n);
}
// An offset counts from the end for VO_SEEK_END and from the start for any other whence, so a seek
// relative to the current position is not supported. Landing exactly on the end is allowed. A
// refused seek leaves the position where it was.
int memSeek(void* user, int64_t offset, int whence) {
    auto* m = static_cast<Memory*>(user);
    const int64_t to =
        whence == VO_SEEK_END ? static_cast<int64_t>(m->bytes.size()) + offset : offset;
    if (m->failSeeks || to < 0 || to > static_cast<int64_t>(m->bytes.size())) return -1;
    m->at = static_cast<size_t>(to);
    return 0;
}
int64_t memTell(void* user) { return static_cast<int64_t>(static_cast<Memory*>(user)->at); }

const vo_read_callbacks seekable = {memRead, memSeek, memTell};

// A read callback that fails once the position reaches failFrom.
int failFrom = -1;
// The test uses the size asked for, not the bytes left: with failFrom at 20, a 12-byte read at 0
// passes, and a 16-byte read at 12 fails because it would reach 28. A failing read copies nothing
// and does not move the position. A negative failFrom turns the check off.
int64_t failingRead(void* user, void* buffer, size_t size) {
    auto* m = static_cast<Memory*>(user);
    if (failFrom >= 0 && m->at + size > static_cast<size_t>(failFrom)) return -1;
    return memRead(user, buffer, size);
}
const vo_read_callbacks failingReads = {failingRead, memSeek, memTell};
// Null seek and tell mark a stream that can be read forwards only.
const vo_read_callbacks pipe = {memRead, nullptr, nullptr};

// Every sample from the decoder, in blocks of block.
Frame readAll(vo_decoder* d, size_t block) {
    // piece is a scratch buffer of block values; just the first got of them are valid after a
    // read, which matters for the last, shorter one.
    Frame all, piece(block);
    size_t got = 0;
    // Starts at the decoder's current position and stops at the first read that gives nothing or
    // fails. A failure is not reported from here; callers see it as missing samples, so they
    // compare the result or ask for the CRC afterwards.
    while (vo_decoder_read(d, piece.data(), block, &got) == VO_OK && got > 0)
        all.insert(all.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
    return all;
}

class LibvoApi : public CodecTest {};

TEST_F(LibvoApi, Version2FilesDecodeAndSeek) {
    // The same samples are written with and without a seek table, and seeking has to give the same
    // values either way.
    for (const bool withTable : {true, false}) {
        WavShape shape;
        shape.sampleRate = 32000;
        // Counts single 16-bit values, not stereo pairs. The 11 extra values keep the length from
        // being a multiple of 73728.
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
        // Reading in steps of 4099 leaves a last read of 3192 values, so block ends and read ends
        // do not line up. Comparing inside EXPECT_TRUE keeps a failure from printing over a
        // million samples.
        EXPECT_TRUE(readAll(d, 4099) == samples);
        EXPECT_EQ(vo_decoder_check_crc(d), VO_OK);
        const uint8_t* trailer = nullptr;
        // Starts at 1 so that the check for 0 proves the call set it.
        size_t size = 1;
        EXPECT_EQ(vo_decoder_trailer(d, &trailer, &size), VO_OK);
        EXPECT_EQ(size, 0u);
        // The decoder stands at the end here, so these go back, further back, then forwards. The
        // last target, 73727, makes the two-value read cross a multiple of 73728.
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
    // A chunk after the samples, so that the trailer holds something of the WAV file's own in
    // front of the tag.
    shape.chunksAfter = {chunk("LIST", "tail")};
    const Frame samples = tones(5000, 2, 3);
    std::string bytes = encode(makeWav(shape, samples));
    // Built field by field at the fixed ID3v1 widths: 3 + 30 + 30 + 30 + 4 + 29 + 1 + 1 = 128
    // bytes. Padding is spaces in some fields and zero bytes in others, and both must be stripped.
    std::string tag = "TAG";
    tag += std::string("A Title") + std::string(23, ' ');
    tag += std::string("The Artist") + std::string(20, '\0');
    tag += std::string(30, ' ');  // album: all spaces
    tag += "2001";
    // 29 bytes, the last of them a space. The track in byte 126 must therefore be found without
    // the zero byte that ID3v1.1 puts in front of it.
    tag += std::string("comment") + std::string(22, ' ');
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
    // A field of nothing but spaces comes back as one space, not as an empty string.
    EXPECT_STREQ(info.tag.album, " ");
    EXPECT_STREQ(info.tag.year, "2001");
    EXPECT_STREQ(info.tag.comment, "comment");
    // Track and genre are bytes above 127 and must be read as unsigned; as signed chars they would
    // come out as -56 and -126.
    EXPECT_STREQ(info.tag.track, "200");
    EXPECT_EQ(info.tag.genre, 130);
    EXPECT_STREQ(info.tag.genre_name, "Terror");
    const uint8_t* trailer = nullptr;
    size_t size = 0;
    // Asked before the samples: the position stays at 0.
    ASSERT_EQ(vo_decoder_trailer(d, &trailer, &size), VO_OK);
    // The tag is shown in the info but not taken out of the trailer: 12 bytes of LIST chunk, then
    // the 128 of the tag.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(trailer), size),
              chunk("LIST", "tail") + tag);
    EXPECT_TRUE(readAll(d, 1151) == samples);
    EXPECT_EQ(vo_decoder_check_crc(d), VO_OK);
    vo_decoder_destroy(d);

    // Without a seek callback there is no end to look for the tag at.
    Memory piped{bytes};
    d = vo_decoder_create();
    ASSERT_EQ(vo_decoder_open_callbacks(d, &pipe, &piped, "piped"), VO_OK);
    ASSERT_EQ(vo_decoder_info(d, &info), VO_OK);
    // Without a tag the text fields are empty strings that can still be read.
    EXPECT_EQ(info.tag.has_tag, 0);
    EXPECT_STREQ(info.tag.title, "");
    EXPECT_TRUE(readAll(d, 4096) == samples);
    ASSERT_EQ(vo_decoder_trailer(d, &trailer, &size), VO_OK);
    // The tag that could not be recognised at open still arrives as plain trailer bytes once the
    // samples have been read.
    EXPECT_EQ(size, 12u + 128u);
    vo_decoder_destroy(d);
}

// A seek or tell callback that fails is an I/O failure (VO_ERR_IO), as
// vo.h promises for callbacks: at open it fails the open, later it breaks
// the handle.
int64_t memTellFailing(void*) { return -1; }

// Writes a compressed file through the library: the header bytes up to the
// first sample, the samples, the bytes after them.
std::string encodeWithLibrary(const std::string& wav, size_t headerSize, size_t samples,
                              const std::string& outName) {
    // The checks are EXPECT and not ASSERT because an ASSERT returns without a value, which a
    // function returning a string cannot do.
    vo_encoder* e = vo_encoder_create();
    EXPECT_EQ(vo_encoder_open_file(e, outName.c_str(), wav.data(), headerSize), VO_OK)
        << vo_encoder_error(e);
    // samples counts 16-bit values, hence the factor 2 in the byte arithmetic. Copying the bytes
    // straight into the frame relies on a little-endian host.
    Frame frame(samples);
    std::memcpy(frame.data(), wav.data() + headerSize, 2 * samples);
    EXPECT_EQ(vo_encoder_write(e, frame.data(), frame.size()), VO_OK);
    // Whatever follows the last whole value: an odd data byte, later chunks, or nothing. substr
    // throws if headerSize and samples together point past the end of wav.
    const std::string rest = wav.substr(headerSize + 2 * samples);
    EXPECT_EQ(vo_encoder_finish(e, rest.data(), rest.size()), VO_OK) << vo_encoder_error(e);
    vo_encoder_destroy(e);
    return readFile(outName);
}

// Header, samples and trailer as the decoder gives them, read forwards only.
std::string restoreFromPipe(const std::string& compressed, bool fixSizes) {
    Memory m{compressed};
    vo_decoder* d = vo_decoder_create();
    // Set before the open, so that the choice already holds when the header is read.
    EXPECT_EQ(vo_decoder_set_fix_sizes(d, fixSizes ? 1 : 0), VO_OK);
    EXPECT_EQ(vo_decoder_open_callbacks(d, &pipe, &m, "pipe"), VO_OK) << vo_decoder_error(d);
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    EXPECT_EQ(vo_decoder_wav_header(d, &bytes, &size), VO_OK);
    // Copied at once, so the result does not depend on how long the decoder keeps its header
    // buffer through the reads that follow.
    std::string wav(reinterpret_cast<const char*>(bytes), size);
    const Frame samples = readAll(d, 5000);
    EXPECT_EQ(vo_decoder_check_crc(d), VO_OK);
    std::string sampleBytes(2 * samples.size(), '\0');
    std::memcpy(&sampleBytes[0], samples.data(), sampleBytes.size());
    // Asked for last, as the trailer lies behind the samples and a pipe cannot go back.
    EXPECT_EQ(vo_decoder_trailer(d, &bytes, &size), VO_OK);
    wav += sampleBytes + std::string(reinterpret_cast<const char*>(bytes), size);
    vo_decoder_destroy(d);
    return wav;
}

TEST_F(LibvoApi, OddAndCutDataChunksComeBackByteForByteAndFixSizesMendsTheCutOne) {
    WavShape shape;
    // One byte beyond the whole 16-bit values. It cannot be passed as a sample, so
    // encodeWithLibrary hands it to the encoder's finish call with the chunks that follow.
    shape.extraDataBytes = "\x42";
    shape.chunksAfter = {chunk("LIST", "abcd")};
    const Frame samples = tones(73728 + 99, 2, 5);
    const std::string odd = makeWav(shape, samples);
    // The library's encoder writes what vo writes, and both restore exactly.
    const std::string compressed = encodeWithLibrary(odd, 44, samples.size(), path("lib.vo"));
    EXPECT_EQ(compressed, encode(odd, "cli"));
    EXPECT_EQ(restoreFromPipe(compressed, false), odd);
    EXPECT_EQ(restoreFromPipe(compressed, true), odd);  // its sizes were right

    // Cut inside the samples: the reads stop where the file stopped.
    const std::string cut = makeWav(WavShape(), samples).substr(0, 44 + 2 * 5001 + 1);
    const std::string cutVo = encode(cut, "cut");
    EXPECT_EQ(restoreFromPipe(cutVo, false), cut);
    std::string fixed = cut;
    // Offset 4 is the RIFF size and offset 40 the data size. They become 10038 and 10002, which
    // count the whole values; the stray last byte stays in the file but in neither size.
    fixed.replace(4, 4, le32(36 + 2 * 5001)).replace(40, 4, le32(2 * 5001));
    EXPECT_EQ(restoreFromPipe(cutVo, true), fixed);
    vo_decoder* d = vo_decoder_create();
    ASSERT_EQ(vo_decoder_open_file(d, path("cut.vo").c_str()), VO_OK);
    vo_stream_info info;
    ASSERT_EQ(vo_decoder_info(d, &info), VO_OK);
    EXPECT_EQ(info.total_samples, 5001);
    int16_t s[4];
    // Starts at a value the read cannot give, so a stale count would show.
    size_t got = 9;
    ASSERT_EQ(vo_decoder_seek(d, 4999), VO_OK);
    ASSERT_EQ(vo_decoder_read(d, s, 4, &got), VO_OK);
    // Four values are asked for at 4999, but just 4999 and 5000 exist, so the read is short and
    // still succeeds.
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(s[1], samples[5000]);
    // The value is refused as a bad argument even though the decoder is already open.
    EXPECT_EQ(vo_decoder_set_fix_sizes(d, 2), VO_ERR_ARGUMENT);
    vo_decoder_destroy(d);
}

// A file cut short inside its trailer: its samples read, but the trailer is
// refused with vo's message, from a file and from a pipe, every time asked;
// a tag appended to the file is no cut.
TEST_F(LibvoApi, ATrailerCutShortIsDamage) {
    WavShape shape;
    // A 40-byte chunk, long enough that taking 7 bytes off the end cuts into the trailer and
    // leaves the samples whole.
    shape.chunksAfter = {chunk("LIST", "INFOINAM" + le32(20) + std::string(20, 'n'))};
    const Frame samples = tones(5000, 2, 8);
    const std::string whole = encode(makeWav(shape, samples), "whole");
    const std::string tag = "TAG" + std::string(125, 't');
    struct Case {
        const char* what;
        std::string bytes;
        // Decides between success and refusal; the 7 in the expected message is written out there,
        // so both must change together.
        int64_t missing;  // 0: the trailer comes whole
    };
    for (const Case& c : {Case{"whole", whole, 0}, Case{"tagged", whole + tag, 0},
                          Case{"cut", whole.substr(0, whole.size() - 7), 7}}) {
        SCOPED_TRACE(c.what);
        writeFile(path("t.vo"), c.bytes);
        for (const bool piped : {false, true}) {
            vo_decoder* d = vo_decoder_create();
            Memory m{c.bytes};
            ASSERT_EQ(piped ? vo_decoder_open_callbacks(d, &pipe, &m, "t.vo")
                            : vo_decoder_open_file(d, path("t.vo").c_str()),
                      VO_OK);
            // Damage in the trailer must not cost any samples.
            EXPECT_EQ(readAll(d, 4096), samples);
            const uint8_t* bytes = nullptr;
            size_t size = 0;
            // Asked twice because the refusal has to be remembered: on a pipe the trailer bytes
            // are gone after the first attempt and cannot be examined again.
            for (int again = 0; again < 2; ++again) {
                const vo_status status = vo_decoder_trailer(d, &bytes, &size);
                if (c.missing == 0) {
                    EXPECT_EQ(status, VO_OK);
                    continue;
                }
                EXPECT_EQ(status, VO_ERR_CORRUPT);
                // The message names the file as the caller did: the label given with the
                // callbacks, or the full path.
                const std::string name = piped ? "t.vo" : path("t.vo");
                EXPECT_EQ(vo_decoder_error(d), "Error - file " + name +
                                                   " is damaged: it is cut short (7 bytes "
                                                   "missing); use -salvage to save the rest.");
            }
            vo_decoder_destroy(d);
        }
    }
}

TEST_F(LibvoApi, AFailingSeekOrTellCallbackIsAnIoError) {
    const Frame samples = tones(17 * 73728, 2, 8);
    const std::string bytes = encode(makeWav({}, samples));
    Memory m{bytes};
    vo_decoder* d = vo_decoder_create();
    ASSERT_EQ(vo_decoder_open_callbacks(d, &seekable, &m, "s"), VO_OK);
    // Set after a successful open, so the failure falls in the decoder's own seek. The target lies
    // 16 * 73728 values ahead of the start.
    m.failSeeks = true;
    EXPECT_EQ(vo_decoder_seek(d, 16 * 73728 + 1), VO_ERR_IO);
    EXPECT_STREQ(vo_decoder_error(d), "Error - cannot seek in s: the seek callback failed.");
    int16_t s;
    size_t got;
    // The read callback still works, yet the read reports the earlier error: a failed callback
    // breaks the handle for later calls too.
    EXPECT_EQ(vo_decoder_read(d, &s, 1, &got), VO_ERR_IO);
    vo_decoder_destroy(d);

    // A fresh stream that refuses seeks from the beginning, which shows that opening a seekable
    // stream already calls the seek callback.
    Memory failing{bytes};
    failing.failSeeks = true;
    d = vo_decoder_create();
    EXPECT_EQ(vo_decoder_open_callbacks(d, &seekable, &failing, "s"), VO_ERR_IO);
    EXPECT_STREQ(vo_decoder_error(d), "Error - cannot seek in s: the seek callback failed.");
    vo_decoder_destroy(d);

    Memory noTell{bytes};
    // Seeks succeed here and just the tell fails, so the message must name the right callback.
    const vo_read_callbacks tellFails = {memRead, memSeek, memTellFailing};
    d = vo_decoder_create();
    EXPECT_EQ(vo_decoder_open_callbacks(d, &tellFails, &noTell, "t"), VO_ERR_IO);
    EXPECT_STREQ(vo_decoder_error(d),
                 "Error - cannot tell the position in t: the tell callback failed.");
    vo_decoder_destroy(d);
}

TEST_F(LibvoApi, OpeningADirectorySaysSo) {
    vo_decoder* d = vo_decoder_create();
    // The directory exists, but the status is the one for a missing file; the message tells the
    // two apart.
    EXPECT_EQ(vo_decoder_open_file(d, dir.path().c_str()), VO_ERR_NOT_FOUND);
    EXPECT_EQ(vo_decoder_error(d),
              "Error - " + dir.path() + " is a directory, not a compressed file.");
    vo_decoder_destroy(d);
}

TEST_F(LibvoApi, ANegativeSampleCountIsDamage) {
    std::string bytes = encode(makeWav({}, tones(1000, 2, 4)));
    // 16 + 24 = 40 is the first byte of a little-endian count. Its top byte, at 43, gets 0x80,
    // which sets the sign bit. A change to the format chunks would move this offset.
    const size_t countAt = 16 + 24;  // after the 24 bytes of formatChunks
    bytes[countAt + 3] = '\x80';
    Memory m{bytes};
    vo_decoder* d = vo_decoder_create();
    EXPECT_EQ(vo_decoder_open_callbacks(d, &seekable, &m, "neg.vo"), VO_ERR_CORRUPT);
    EXPECT_STREQ(vo_decoder_error(d),
                 "Error - file neg.vo is damaged: the sample count is negative.");
    vo_decoder_destroy(d);
}

// Wide names are UTF-32 here (UTF-16 on Windows, tested under Wine): both
// kinds of name reach the same file as its UTF-8 name, and the file holds the
// bytes vo writes.
TEST_F(LibvoApi, WideNamesOpenTheFileTheirUtf8NameOpens) {
    const Frame samples = tones(3 * 73728 + 5, 2, 6);
    const std::string wav = makeWav({}, samples);
    const std::string expected = encode(wav);
    // Mixes characters of two, three and four UTF-8 bytes. The last lies above U+FFFF, so it is
    // one unit in UTF-32 but a surrogate pair in UTF-16.
    const std::string utf8 = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xc3\xbc\xf0\x9f\x8e\xb5.vo";
    const std::string folder = path("");
    // Widening the folder byte by byte is right just for an ASCII path.
    const std::wstring wide =
        std::wstring(folder.begin(), folder.end()) + L"\u65e5\u672c\u8a9e \u00fc\U0001F3B5.vo";

    vo_encoder* e = vo_encoder_create();
    // No chunks follow the samples in this file, so the header is what remains once their bytes
    // are taken off, and finish gets no trailing bytes.
    const size_t headerSize = wav.size() - samples.size() * 2;
    ASSERT_EQ(vo_encoder_open_file_w(e, wide.c_str(), wav.data(), headerSize), VO_OK)
        << vo_encoder_error(e);
    ASSERT_EQ(vo_encoder_write(e, samples.data(), samples.size()), VO_OK);
    ASSERT_EQ(vo_encoder_finish(e, nullptr, 0), VO_OK) << vo_encoder_error(e);
    vo_encoder_destroy(e);
    // Written under the wide name and read under the UTF-8 one, so both must name the same file.
    EXPECT_EQ(readFile(path(utf8)), expected);

    for (const bool byWideName : {true, false}) {
        vo_decoder* d = vo_decoder_create();
        const vo_status opened = byWideName ? vo_decoder_open_file_w(d, wide.c_str())
                                            : vo_decoder_open_file(d, path(utf8).c_str());
        ASSERT_EQ(opened, VO_OK) << vo_decoder_error(d);
        EXPECT_EQ(readAll(d, 4096), samples);
        vo_decoder_destroy(d);
    }
}

TEST_F(LibvoApi, WideNamesThatAreNoTextAreRefused) {
    // 0x110000 is one past the last Unicode code point, 0x10FFFF. It needs a 32-bit wchar_t; in 16
    // bits the cast would give 0 and end the name after the first letter.
    const wchar_t tooLarge[] = {L'a', static_cast<wchar_t>(0x110000), L'.', L'v', L'o', 0};
    vo_decoder* d = vo_decoder_create();
    EXPECT_EQ(vo_decoder_open_file_w(d, tooLarge), VO_ERR_ARGUMENT);
    EXPECT_STREQ(vo_decoder_error(d), "Error - the file name is not Unicode text.");
    EXPECT_EQ(vo_decoder_open_file_w(d, nullptr), VO_ERR_ARGUMENT);
    // The same decoder is used after two refused opens and reports this call's own failure, with
    // the wide name turned into UTF-8 in the message.
    EXPECT_EQ(vo_decoder_open_file_w(d, L"missing \u00fc.vo"), VO_ERR_NOT_FOUND);
    EXPECT_STREQ(vo_decoder_error(d), "File missing \xc3\xbc.vo not found.");
    vo_decoder_destroy(d);
    vo_encoder* e = vo_encoder_create();
    const std::string wav = makeWav({}, tones(10, 2, 1));
    EXPECT_EQ(vo_encoder_open_file_w(e, tooLarge, wav.data(), 44), VO_ERR_ARGUMENT);
    // A null handle must give a status as well, although there is no handle to keep a message in.
    EXPECT_EQ(vo_encoder_open_file_w(nullptr, L"x.vo", wav.data(), 44), VO_ERR_ARGUMENT);
    vo_encoder_destroy(e);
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
    // the fallback by mistake would show. The two general rows differ in their fallback alone and
    // must follow it.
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
        // A new state for each case, so that no message or status is left over from the one
        // before.
        api::HandleState state;
        // guarded turns the exception into a status and records both message and status in the
        // state. The lambda spells out its return type because a body that just throws would be
        // deduced as void.
        EXPECT_EQ(api::guarded(state, c.fallback, [&]() -> vo_status { throw error; }), c.expected);
        EXPECT_EQ(state.message, "File a.vo not found.");
        EXPECT_EQ(state.broken, c.expected);
    }
}

TEST(LibvoStatus, RequireThrowsItsKindAndMessageOnlyWhenTheConditionFails) {
    EXPECT_NO_THROW(require(true, ErrorKind::corrupt, "never"));
    try {
        require(false, ErrorKind::unsupported, std::string("Error - ") + "too wide");
        // Without this, a require that did not throw would let the test pass unnoticed.
        ADD_FAILURE() << "no throw";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::unsupported);
        EXPECT_STREQ(e.what(), "Error - too wide");
    }
}

TEST_F(LibvoApi, AStreamedWavFileCompressesToTheBytesVoWrites) {
    const std::string fmt = std::string("fmt ") + le32(16) + le16(1) + le16(2) + le32(44100) +
                            le32(176400) + le16(4) + le16(16);
    std::string samples;
    // 90001 values of two bytes, 180002 in all. The largest product, 90000 * 7919, still fits an
    // int before it is masked to 16 bits.
    for (int i = 0; i < 90001; ++i) samples += le16(static_cast<uint32_t>((i * 7919) & 0xFFFF));
    struct Case {
        // What the data chunk's size field holds: a placeholder, not the real length, which is in
        // bytes.
        uint32_t field;
        size_t bytes;  // of samples, to the end of the file
    };
    for (const Case& c : {Case{0xFFFFFFFFu, samples.size()}, Case{0, samples.size()},
                          Case{0x7FFFF000u, samples.size() - 2}, Case{0xFFFFFFFFu, 2001}}) {
        SCOPED_TRACE(std::to_string(c.field) + " " + std::to_string(c.bytes));
        const std::string head = "RIFF" + le32(0xFFFFFFFFu) + "WAVE" + fmt + "data" + le32(c.field);
        const std::string data = samples.substr(0, c.bytes);
        // The name joins byte count and field so that each case compresses to a file of its own.
        const std::string expected = encode(head + data, "vo" + std::to_string(c.bytes + c.field));
        vo_encoder* e = vo_encoder_create();
        ASSERT_EQ(vo_encoder_set_threads(e, 1), VO_OK);
        // The real size must be given before the open, which is when the header with the
        // placeholder is read.
        ASSERT_EQ(vo_encoder_set_streamed_size(e, static_cast<int64_t>(c.bytes)), VO_OK);
        ASSERT_EQ(vo_encoder_open_file(e, path("lib.vo").c_str(), head.data(), head.size()), VO_OK)
            << vo_encoder_error(e);
        int64_t total = 0;
        ASSERT_EQ(vo_encoder_total_samples(e, &total), VO_OK);
        // Halving rounds down: 2001 bytes make 1000 values and leave one byte over.
        EXPECT_EQ(total, static_cast<int64_t>(c.bytes / 2));
        std::vector<int16_t> values(static_cast<size_t>(total));
        std::memcpy(values.data(), data.data(), values.size() * 2);  // little-endian host
        ASSERT_EQ(vo_encoder_write(e, values.data(), values.size()), VO_OK);
        // The leftover byte, if there is one, goes to finish; in the cases with an even byte count
        // this is empty.
        const std::string odd = data.substr(values.size() * 2);
        ASSERT_EQ(vo_encoder_finish(e, odd.data(), odd.size()), VO_OK) << vo_encoder_error(e);
        vo_encoder_destroy(e);
        EXPECT_EQ(readFile(path("lib.vo")), expected);
        ::remove(path("lib.vo").c_str());
    }
    // Sizes out of range, a header with a size of its own, and too late.
    vo_encoder* e = vo_encoder_create();
    EXPECT_EQ(vo_encoder_set_streamed_size(e, -2), VO_ERR_ARGUMENT);
    // 2147483648, one more than a signed 32-bit number holds. The shift is done in 64 bits because
    // it would overflow an int.
    EXPECT_EQ(vo_encoder_set_streamed_size(e, int64_t{1} << 31), VO_ERR_ARGUMENT);
    EXPECT_NE(std::string(vo_encoder_error(e)).find("2147483648"), std::string::npos);
    ASSERT_EQ(vo_encoder_set_streamed_size(e, 400), VO_OK);
    // A header with true sizes: 4 + 24 + 8 + 400 = 436 for RIFF and 400 for the data.
    const std::string sized = "RIFF" + le32(436) + "WAVE" + fmt + "data" + le32(400);
    // Refused even though both sizes say 400, because a streamed size goes with a placeholder
    // field. The conflict can show up no earlier than here, where the header arrives.
    EXPECT_EQ(vo_encoder_open_file(e, path("no.vo").c_str(), sized.data(), sized.size()),
              VO_ERR_ARGUMENT);
    EXPECT_NE(std::string(vo_encoder_error(e)).find("not the placeholder"), std::string::npos);
    vo_encoder_destroy(e);
    // The refusal must come before an output file is left behind.
    EXPECT_FALSE(fileExists(path("no.vo")));
    e = vo_encoder_create();
    ASSERT_EQ(vo_encoder_open_file(e, path("late.vo").c_str(), sized.data(), sized.size()), VO_OK);
    // The value itself is valid; it is the open encoder that makes the call a state error and not
    // an argument error.
    EXPECT_EQ(vo_encoder_set_streamed_size(e, 400), VO_ERR_STATE);
    vo_encoder_destroy(e);
}

}  // namespace
// The report handle: a WAV file's layout around its samples, by name and
// through callbacks alike, and the failures a binding must be able to tell.
TEST_F(LibvoApi, ReportSplitsWavFilesAsTheEncoderReadsThem) {
    const std::string fmt = std::string("fmt ") + le32(16) + le16(1) + le16(1) + le32(8000) +
                            le32(16000) + le16(2) + le16(16);
    const std::string list = chunk("LIST", "INFOINAM" + le32(2) + "hi");
    const std::string after = chunk("note", "abcd");
    struct Case {
        const char* name;
        // The size as written in the header. dataBytes is the size the report should give, and the
        // two differ in the streamed case.
        uint32_t field;
        size_t dataBytes;
        bool streamed;
    };
    // With the placeholder the data runs to the end of the file, so the 12-byte note chunk counts
    // as samples: 2000 + 12 = 2012.
    for (const Case& c : {Case{"plain", 2000, 2000, false}, Case{"odd byte", 2001, 2001, false},
                          Case{"streamed", 0xFFFFFFFFu, 2000 + after.size(), true}}) {
        SCOPED_TRACE(c.name);
        const std::string head = "WAVE" + fmt + list + "data" + le32(c.field);
        const std::string body =
            head + std::string(c.streamed ? 2000 : c.dataBytes, '\x11') + after;
        // The RIFF size is true in each case, so the data field alone marks the file as streamed.
        const std::string wav = "RIFF" + le32(static_cast<uint32_t>(body.size())) + body;
        writeFile(path("s.wav"), wav);
        // The 8 bytes of "RIFF" and its size are not part of head. With 4 + 24 + 22 + 8 bytes in
        // head the samples start at 66.
        const int64_t header = 8 + static_cast<int64_t>(head.size());
        Memory m{wav};
        vo_report* byName = vo_report_create();
        vo_report* byCallbacks = vo_report_create();
        ASSERT_EQ(vo_report_open_file(byName, path("s.wav").c_str(), VO_REPORT_WAV), VO_OK)
            << vo_report_error(byName);
        // Gets the same path as its name, since the texts compared below could otherwise differ by
        // the name.
        ASSERT_EQ(vo_report_open_callbacks(byCallbacks, &seekable, &m, path("s.wav").c_str(),
                                           VO_REPORT_WAV),
                  VO_OK)
            << vo_report_error(byCallbacks);
        EXPECT_STREQ(vo_report_json(byName), vo_report_json(byCallbacks));
        EXPECT_STREQ(vo_report_text(byName), vo_report_text(byCallbacks));
        for (vo_report* r : {byName, byCallbacks}) {
            vo_wav_split w{};
            ASSERT_EQ(vo_report_wav_split(r, &w), VO_OK);
            EXPECT_EQ(w.file_size, static_cast<int64_t>(wav.size()));
            EXPECT_EQ(w.header_size, header);
            EXPECT_EQ(w.data_offset, header);
            EXPECT_EQ(w.format_offset, 12);
            EXPECT_EQ(w.format_size, static_cast<int64_t>(fmt.size() + list.size()));
            EXPECT_EQ(w.data_size, static_cast<int64_t>(c.dataBytes));
            EXPECT_EQ(w.data_size_field, c.field);
            EXPECT_EQ(w.streamed, c.streamed ? 1 : 0);
            EXPECT_EQ(w.total_samples, static_cast<int64_t>(c.dataBytes / 2));
            // Counted from whole values and not from data_size. For 2001 data bytes the trailer
            // starts at 66 + 2000 and takes the odd byte with it, 13 bytes in all; for the
            // streamed file it is empty.
            EXPECT_EQ(w.trailer_offset, header + 2 * w.total_samples);
            EXPECT_EQ(w.trailer_size, w.file_size - w.trailer_offset);
            const uint8_t* bytes = nullptr;
            size_t size = 0;
            ASSERT_EQ(vo_report_wav_header(r, &bytes, &size), VO_OK);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), size),
                      wav.substr(0, static_cast<size_t>(header)));
            EXPECT_NE(std::string(vo_report_text(r)).find("info INAM: hi\n"), std::string::npos);
            // A report handle takes one file; a second open is refused even for the same name.
            EXPECT_EQ(vo_report_open_file(r, path("s.wav").c_str(), VO_REPORT_WAV), VO_ERR_STATE);
        }
        vo_report_destroy(byName);
        vo_report_destroy(byCallbacks);
    }
}

TEST_F(LibvoApi, ReportFailuresKeepTheirCause) {
    const std::string wav = makeWav(WavShape{}, tones(4000, 2, 3));
    const std::string vo = encode(wav);
    struct Case {
        const char* name;
        std::string bytes;
        int kind;
        const vo_read_callbacks* callbacks;
        int failReadAt;  // the read callback fails from this byte on; -1: never
        vo_status status;
        const char* message;
    };
    for (const Case& c : {
             Case{"no seek", vo, VO_REPORT_COMPRESSED, &pipe, -1, VO_ERR_NOT_SEEKABLE,
                  "Error - in cannot seek: a report needs the end of the file."},
             Case{"not a WAV", "RIFFxxxxJUNK", VO_REPORT_WAV, &seekable, -1, VO_ERR_FORMAT,
                  "Error: invalid .wav header for file - in"},
             Case{"WAV read fails", wav, VO_REPORT_WAV, &failingReads, 20, VO_ERR_IO,
                  "Error - cannot read in: the read callback failed."},
             Case{"compressed read fails", vo, VO_REPORT_COMPRESSED, &failingReads, 20, VO_ERR_IO,
                  "Error - cannot read in: the read callback failed."},
         }) {
        SCOPED_TRACE(c.name);
        Memory m{c.bytes};
        // Set before the open, because the report does its reading there.
        failFrom = c.failReadAt;
        vo_report* r = vo_report_create();
        EXPECT_EQ(vo_report_open_callbacks(r, c.callbacks, &m, "in", c.kind), c.status);
        EXPECT_STREQ(vo_report_error(r), c.message);
        // After a failed open the text is an empty string that can be read without a check, while
        // the split, which has no such empty form, gives a state error.
        EXPECT_STREQ(vo_report_json(r), "");
        vo_wav_split w{};
        EXPECT_EQ(vo_report_wav_split(r, &w), VO_ERR_STATE);
        vo_report_destroy(r);
    }
    // failFrom is shared by the whole program, so it is switched off again for any later use of
    // failingReads.
    failFrom = -1;
}

}  // namespace vo::test
