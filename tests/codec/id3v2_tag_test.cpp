// ID3v2 tags in front of a compressed file: the parser's versions, encodings
// and bounds, and tagged files read by vo, -test, libvo and the player's
// titles exactly as the untagged file.
#include "codec/id3v2_tag.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/compressed_file.h"
#include "plugin/playback_stream.h"
#include "plugin/title_format.h"
#include "support/run_vo.h"
#include "support/test_files.h"
#include "vo/vo.h"

namespace vo {
namespace {

using test::Id3v2Shape;

// Takes one complete tag and nothing after it, because the size read from its header must equal
// the length of the string. The text parser gets the header separately and only the bytes between
// header and footer: 10 bytes come off the front, and 10 more off the end when bit 0x10 of the
// flags byte h[5] announces a footer. A size mismatch is recorded without stopping, since a fatal
// gtest assertion can't be used in a function that returns a value.
TagText parse(const std::string& tag) {
    const auto* h = reinterpret_cast<const uint8_t*>(tag.data());
    EXPECT_EQ(id3v2TagSize(h), static_cast<int64_t>(tag.size()));
    return parseId3v2(h, tag.substr(10, tag.size() - 10 - ((h[5] & 0x10) ? 10 : 0)));
}

TEST(Id3v2Tag, VersionsAndEncodingsGiveTheSameText) {
    struct Case {
        const char* title;
        Id3v2Shape shape;
    };
    // Version 2 names its frames with three characters, the later ones with four, and the year
    // frame also differs between 2.3 (TYER) and 2.4 (TDRC). The texts stay the same for every
    // version, so one set of expectations serves all cases.
    const auto frames = [](int version) {
        const bool v2 = version == 2;
        return std::vector<std::pair<std::string, std::string>>{
            {v2 ? "TT2" : "TIT2", "Café ÿ"},
            {v2 ? "TP1" : "TPE1", "Ärtist"},
            {v2 ? "TAL" : "TALB", "Album"},
            {v2 ? "TYE" : version == 4 ? "TDRC" : "TYER", "1999"},
            {v2 ? "TRK" : "TRCK", "3/12"},
            {v2 ? "TCO" : "TCON", "(17)"},
            {v2 ? "COM" : "COMM", "a comment"}};
    };
    std::vector<Case> cases;
    // Nine combinations. In ID3v2, encoding 0 is Latin-1, 1 is UTF-16 with a byte order mark and 3
    // is UTF-8. The title and artist hold letters outside ASCII, so a mix-up of encodings shows in
    // the text.
    for (int version : {2, 3, 4})
        for (int encoding : {0, 1, 3}) {
            Id3v2Shape shape;
            shape.version = version;
            shape.encoding = encoding;
            shape.frames = frames(version);
            shape.padding = 64;
            cases.push_back({"plain", shape});
        }
    Id3v2Shape unsync;  // ÿ is FF: unsynchronisation puts a 00 after it
    unsync.unsync = true;
    unsync.frames = frames(3);
    cases.push_back({"unsynchronised 2.3", unsync});
    Id3v2Shape footer;
    footer.version = 4;
    footer.footer = true;
    footer.encoding = 3;
    footer.frames = frames(4);
    cases.push_back({"2.4 with footer", footer});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title) + " v" + std::to_string(c.shape.version) + " enc " +
                     std::to_string(c.shape.encoding));
        const TagText t = parse(test::id3v2Tag(c.shape));
        EXPECT_EQ(t.title, "Café ÿ");
        EXPECT_EQ(t.artist, "Ärtist");
        EXPECT_EQ(t.album, "Album");
        EXPECT_EQ(t.year, "1999");
        EXPECT_EQ(t.track, "3/12");
        EXPECT_EQ(t.genre, "Rock");
        EXPECT_EQ(t.comment, "a comment");
    }
}

TEST(Id3v2Tag, GenresAndBadBytes) {
    // A number, bare or in parentheses, is looked up, and text after the parentheses wins over the
    // number. A number with no name, such as 200, gives an empty string, while an unclosed "(17"
    // is kept as ordinary text.
    for (const auto& [text, name] :
         std::vector<std::pair<std::string, std::string>>{{"(17)", "Rock"},
                                                          {"17", "Rock"},
                                                          {"(8)Free Jazz", "Free Jazz"},
                                                          {"Jazz", "Jazz"},
                                                          {"(200)", ""},
                                                          {"(17", "(17"},
                                                          {"", ""}}) {
        EXPECT_EQ(id3v2GenreName(text), name) << text;
    }
    // Not a header: a size byte with its high bit, an unknown version.
    for (const std::string& bad :
         {std::string("ID3\x03\0\0\x80\0\0\0", 10), std::string("ID3\x05\0\0\0\0\0\0", 10),
          std::string("ID4\x03\0\0\0\0\0\0", 10)})
        EXPECT_EQ(id3v2TagSize(reinterpret_cast<const uint8_t*>(bad.data())), 0);
    // A frame that claims more than is there ends the walk; the frames
    // before it stay.
    Id3v2Shape shape;
    shape.frames = {{"TIT2", "kept"}, {"TPE1", "lost"}};
    std::string tag = test::id3v2Tag(shape);
    // Offset 32 is the 10-byte tag header, the first frame's 10-byte header, its 5 bytes of body
    // (the encoding byte and "kept"), then the last of the four size bytes in the second frame's
    // header. The frame now claims 127 bytes instead of 5. The tag's own size is untouched, so the
    // check in parse still holds.
    tag[10 + 10 + 5 + 7] = 0x7F;  // the size of the second frame
    const TagText t = parse(tag);
    EXPECT_EQ(t.title, "kept");
    EXPECT_EQ(t.artist, "");
}

class TaggedFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // 17 frames of mono: two segments, so the seek table matters.
        test::writeFile(dir.file("song.wav"), test::makeWav(
                                                  [] {
                                                      test::WavShape s;
                                                      s.channels = 1;
                                                      return s;
                                                  }(),
                                                  test::tones(17 * 73728 + 5, 1, 9)));
        ASSERT_EQ(test::shell(dir, "vo -quiet song.wav plain.vo").status, 0);
        plain = test::readFile(dir.file("plain.vo"));
    }
    test::TempDir dir;
    // The untagged compressed bytes, which the tests put behind their tags.
    std::string plain;
};

// Each case runs one tagged file through the command line, libvo and the player code in turn, and
// compares the audio with the untagged file or the generated samples.
TEST_F(TaggedFiles, DecodeAsIfTheTagWereAbsent) {
    Id3v2Shape v23;
    v23.encoding = 1;
    v23.padding = 2000;
    v23.frames = {{"TIT2", "A rather long title that does not fit thirty bytes"},
                  {"TPE1", "Artist"},
                  {"TCON", "Jazz"},
                  {"TRCK", "4"}};
    Id3v2Shape v24 = v23;
    v24.version = 4;
    v24.footer = true;
    v24.encoding = 3;
    // An ID3v1.1 record: the title field padded to 30 bytes, then a zero byte before track 5, and
    // genre 8 last. Its title differs from the ID3v2 one, so the expected titles also show that
    // the ID3v2 tag takes precedence.
    const std::string id3v1 = "TAG" + std::string("Old Title") + std::string(21, '\0') +
                              std::string(90, ' ') + std::string(3, '\0') + '\x05' + '\x08';
    ASSERT_EQ(id3v1.size(), 128u);
    struct Case {
        const char* title;
        std::string bytes;
        std::string shownTitle;  // the player's "%2"
        std::string fullTitle;
        std::string genre;
    };
    const std::string longTitle = "A rather long title that does not fit thirty bytes";
    // The shown title is 29 characters: the 30-byte limit falls just after the space that follows
    // "does", and that space is not expected back. With two tags in a row, both have to be skipped
    // to reach the compressed data.
    for (const Case& c : {Case{"2.3", test::id3v2Tag(v23) + plain, "A rather long title that does",
                               longTitle, "Jazz"},
                          Case{"2.4 and ID3v1", test::id3v2Tag(v24) + plain + id3v1,
                               "A rather long title that does", longTitle, "Jazz"},
                          Case{"two tags", test::id3v2Tag(v24) + test::id3v2Tag(v23) + plain,
                               "A rather long title that does", longTitle, "Jazz"}}) {
        SCOPED_TRACE(c.title);
        test::writeFile(dir.file("tagged.vo"), c.bytes);
        // The && chain makes a failure of any step show in the one status. The runs cover the
        // check, one thread, the default thread count and a pipe that can't seek; ref.wav comes
        // from the untagged file.
        const test::ShellResult r = test::shell(
            dir,
            "vo -quiet -test tagged.vo && vo -quiet -threads=1 -overwrite tagged.vo a.wav && "
            "vo -quiet -overwrite tagged.vo b.wav && cat tagged.vo | vo -quiet -overwrite - "
            "c.wav && vo -quiet -overwrite plain.vo ref.wav");
        ASSERT_EQ(r.status, 0) << r.err;
        // The restored WAV file never gets the ID3v2 bytes; an ID3v1 tag
        // goes with the trailer, as it always has.
        std::string expected = test::readFile(dir.file("ref.wav"));
        // The length test comes first because size() - 128 would wrap around on a shorter string.
        if (c.bytes.size() >= 128 && c.bytes.compare(c.bytes.size() - 128, 3, "TAG") == 0)
            expected += id3v1;
        for (const char* out : {"a.wav", "b.wav", "c.wav"})
            EXPECT_EQ(test::readFile(dir.file(out)), expected) << out;

        // libvo: same samples after a seek into the second segment, the tag.
        vo_decoder* d = vo_decoder_create();
        ASSERT_EQ(vo_decoder_open_file(d, dir.file("tagged.vo").c_str()), VO_OK)
            << vo_decoder_error(d);
        vo_stream_info info;
        ASSERT_EQ(vo_decoder_info(d, &info), VO_OK);
        EXPECT_EQ(info.tag.has_tag, 1);
        EXPECT_EQ(std::string(info.tag.title), c.shownTitle);
        // The whole text, where the record cuts it.
        EXPECT_EQ(std::string(vo_decoder_tag_field(d, "title")), c.fullTitle);
        EXPECT_EQ(std::string(vo_decoder_tag_field(d, "genre")), c.genre);
        // An unknown field name gives a null pointer, not an empty string.
        EXPECT_EQ(vo_decoder_tag_field(d, "colour"), nullptr);
        const Frame want = test::tones(17 * 73728 + 5, 1, 9);
        // Sample 1180648, which is 1000 samples into the second segment, as a segment holds 16
        // frames of 73728. With one channel, the sample position is also the index into want.
        ASSERT_EQ(vo_decoder_seek(d, 16 * 73728 + 1000), VO_OK);
        int16_t block[256];
        size_t got = 0;
        ASSERT_EQ(vo_decoder_read(d, block, 256, &got), VO_OK);
        ASSERT_EQ(got, 256u);
        EXPECT_TRUE(std::equal(block, block + 256, want.begin() + 16 * 73728 + 1000));
        vo_decoder_destroy(d);

        // The player's title and length.
        std::unique_ptr<CompressedFile> file;
        const plugin::StreamInfo stream = plugin::openStreamInfo(dir.file("tagged.vo"), file);
        ASSERT_FALSE(stream.openFailed);
        EXPECT_EQ(stream.totalSamples, 17 * 73728 + 5);
        EXPECT_EQ(plugin::formatTitle("%2", stream.tag, dir.file("tagged.vo")), c.shownTitle);
    }
}

TEST_F(TaggedFiles, TagThatRunsPastTheFileIsDamage) {
    // The size bytes 00 7F 7F 7F carry seven bits each, so the tag claims 2097151 bytes after its
    // header. No high bit is set, so the header itself is valid and only the length is wrong. The
    // case needs plain to be shorter than that. The explicit length 10 keeps the zero bytes in the
    // string.
    test::writeFile(dir.file("cut.vo"), std::string("ID3\x03\0\0\0\x7F\x7F\x7F", 10) + plain);
    const test::ShellResult r = test::shell(dir, "vo cut.vo");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error - file cut.vo is damaged: its ID3v2 tag runs past the end of the "
                         "file."),
              std::string::npos)
        << r.err;
    // The run must fail before it leaves an output file under the name derived from the input.
    EXPECT_FALSE(test::fileExists(dir.file("cut.wav")));
}

}  // namespace
}  // namespace vo
