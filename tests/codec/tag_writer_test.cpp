// Writing tags into a compressed file: each edit keeps the stored WAV bytes
// (the file restores the same WAV file), keeps the frames it does not touch,
// goes in place only when it fits the first page of the old tag's padding,
// and every refusal names the file.
#include "codec/tag_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/codec_test_support.h"
#include "codec/compressed_file.h"
#include "codec/id3v2_frames.h"
#include "codec/id3v2_tag.h"
#include "support/test_files.h"

namespace vo {
namespace {

class TagWriter : public test::CodecTest {
  protected:
    void SetUp() override {
        test::WavShape shape;
        shape.chunksAfter = {
            test::chunk("LIST", "INFOINAM" + test::le32(5) + "Info" + '\0' + '\0')};
        wav = test::makeWav(shape, test::tones(20000, 2, 7));
        plain = encode(wav);
        options.overwrite = true;
    }
    // The fields as a reader of the file sees them.
    TagText tags() {
        CompressedFile file(path("a.vo"));
        return file.id3v2Text;
    }
    std::string wav, plain;
};

TEST_F(TagWriter, SetChangeRemoveKeepTheWavAndTheOtherFields) {
    struct Step {
        const char* what;
        TagChanges changes;
        bool inPlace;
        const char* title;
        const char* comment;
        const char* gain;
    };
    const std::string longTitle(5000, 'x');
    const std::vector<Step> steps = {
        {"set",
         {{"TITLE", "Song"}, {"comment", "Ünïcode"}, {"REPLAYGAIN_TRACK_GAIN", "-6.48 dB"}},
         false,
         "Song",
         "Ünïcode",
         "-6.48 dB"},
        {"longer, in the padding",
         {{"title", "A Much Longer Song Title"}},
         true,
         "A Much Longer Song Title",
         "Ünïcode",
         "-6.48 dB"},
        {"user text matched without case",
         {{"replaygain_track_gain", "+1.00 dB"}},
         true,
         "A Much Longer Song Title",
         "Ünïcode",
         "+1.00 dB"},
        {"past the first page",
         {{"title", longTitle}},
         false,
         longTitle.c_str(),
         "Ünïcode",
         "+1.00 dB"},
        {"back to short, in place again? no: the old frames end past the page",
         {{"title", "S"}},
         false,
         "S",
         "Ünïcode",
         "+1.00 dB"},
        {"remove", {{"comment", ""}, {"REPLAYGAIN_TRACK_GAIN", ""}}, true, "S", "", nullptr},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const TagWriteResult r = writeTags(path("a.vo"), step.changes);
        EXPECT_TRUE(r.changed);
        EXPECT_EQ(r.inPlace, step.inPlace);
        EXPECT_FALSE(r.keptId3v1);
        EXPECT_EQ(decode(), wav);
        const TagText t = tags();
        EXPECT_EQ(t.title, step.title);
        EXPECT_EQ(t.comment, step.comment);
        std::string gain;
        for (const auto& [d, v] : t.user)
            if (d == "REPLAYGAIN_TRACK_GAIN") gain = v;
        EXPECT_EQ(gain, step.gain ? step.gain : "");
    }
    // The same values again: nothing is written.
    EXPECT_FALSE(writeTags(path("a.vo"), {{"title", "S"}}).changed);
    // The last field removed by a rewrite: the file is the untagged one.
    writeTags(path("a.vo"), {{"title", std::string(5000, 'y')}});
    writeTags(path("a.vo"), {{"title", ""}});
    EXPECT_EQ(test::readFile(path("a.vo")), plain);
}

TEST_F(TagWriter, FramesOfOtherTaggersAreKeptAndAnId3v1TagStays) {
    // A 2.3 tag with a picture, a grouped text and an encrypted frame; an
    // ID3v1 tag at the end, which is part of what the file restores.
    test::Id3v2Shape shape;
    shape.version = 3;
    shape.frames = {{"TIT2", "Old"}, {"TPE1", "Band"}, {"TYER", "1999"}};
    std::string tag = test::id3v2Tag(shape);
    const std::string picture =
        std::string("APIC") + std::string("\0\0\0\x06\0\0", 6) + std::string("\0img\0\x03", 6);
    const std::string encrypted =
        std::string("PRIV") + std::string("\0\0\0\x02\0\x40", 6) + "\x01z";
    const std::string frames = picture + encrypted;
    tag.insert(10, frames);
    const uint32_t body = static_cast<uint32_t>(tag.size() - 10);
    tag[6] = static_cast<char>(body >> 21 & 0x7F), tag[7] = static_cast<char>(body >> 14 & 0x7F);
    tag[8] = static_cast<char>(body >> 7 & 0x7F), tag[9] = static_cast<char>(body & 0x7F);
    const std::string v1 = "TAG" + std::string(125, 'v');
    test::writeFile(path("a.vo"), tag + plain + v1);

    const TagWriteResult r = writeTags(path("a.vo"), {{"title", "New"}});
    EXPECT_TRUE(r.keptId3v1);
    EXPECT_FALSE(r.inPlace);
    const std::string now = test::readFile(path("a.vo"));
    ASSERT_EQ(now.compare(now.size() - plain.size() - 128, std::string::npos, plain + v1), 0);
    const auto* h = reinterpret_cast<const uint8_t*>(now.data());
    ASSERT_EQ(h[3], 4);
    const std::vector<Id3v2Frame> kept = readId3v2Frames(h, now.substr(10, id3v2TagSize(h) - 10));
    std::vector<std::string> ids;
    for (const Id3v2Frame& f : kept) ids.push_back(f.id);
    // The encrypted 2.3 frame cannot be carried over; TYER is TDRC in 2.4.
    EXPECT_EQ(ids, (std::vector<std::string>{"TIT2", "APIC", "TPE1", "TDRC"}));
    EXPECT_EQ(kept[1].data, std::string("\0img\0\x03", 6));
    EXPECT_EQ(tags().artist, "Band");
    EXPECT_EQ(tags().year, "1999");
    EXPECT_EQ(decode(), wav + v1);
}

// Tags of every version become one 2.4 tag with the same fields: a 2.4 tag
// with a footer (which holds no frames), a 2.3 tag unsynchronised as a
// whole, and a 2.2 tag.
TEST_F(TagWriter, EveryVersionBecomesA24TagWithTheSameFields) {
    struct Case {
        const char* name;
        test::Id3v2Shape shape;
    };
    std::vector<Case> cases;
    for (int version : {2, 3, 4}) {
        test::Id3v2Shape shape;
        shape.version = version;
        shape.encoding = version == 4 ? 3 : 1;
        shape.footer = version == 4;
        shape.unsync = version == 3;
        shape.padding = 32;
        const bool v2 = version == 2;
        shape.frames = {{v2 ? "TP1" : "TPE1", "Bänd ÿ"},
                        {v2 ? "TAL" : "TALB", "Album"},
                        {v2 ? "TRK" : "TRCK", "2/9"},
                        {v2 ? "COM" : "COMM", "a note"}};
        cases.push_back({v2 ? "2.2" : version == 3 ? "2.3 unsynchronised" : "2.4 footer", shape});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(path("a.vo"), test::id3v2Tag(c.shape) + plain);
        writeTags(path("a.vo"), {{"title", "T"}});
        const TagText t = tags();
        EXPECT_EQ(t.title, "T");
        EXPECT_EQ(t.artist, "Bänd ÿ");
        EXPECT_EQ(t.album, "Album");
        EXPECT_EQ(t.track, "2/9");
        EXPECT_EQ(t.comment, "a note");
        const std::string now = test::readFile(path("a.vo"));
        EXPECT_EQ(now.substr(0, 6), std::string("ID3\x04\0\0", 6));
        EXPECT_TRUE(now.compare(now.size() - plain.size(), plain.size(), plain) == 0);
        EXPECT_EQ(decode(), wav);
    }
}

TEST_F(TagWriter, RefusalsNameTheFileAndTouchNothing) {
    test::writeFile(path("not.vo"), wav);
    test::writeFile(path("short.vo"), plain.substr(0, 30));
    struct Case {
        std::string file;
        TagChanges changes;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"not.vo", {{"title", "x"}}, "is a WAV file, not a compressed file"},
        {"short.vo", {{"title", "x"}}, "short.vo"},
        {"missing.vo", {{"title", "x"}}, "missing.vo not found"},
        {"a.vo", {{"ti=tle", "x"}}, "Error - tag field ti=tle: a field name is printable ASCII"},
        {"a.vo", {{"", "x"}}, "a field needs a name"},
        {"a.vo", {{"title", "\xC3("}}, "Error - tag field title: the value is not UTF-8 text."},
        {"a.vo", {{"title", "\xED\xA0\x80"}}, "not UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + c.changes[0].first);
        const std::string before =
            test::fileExists(path(c.file)) ? test::readFile(path(c.file)) : "";
        const std::string message = test::errorOf([&] { writeTags(path(c.file), c.changes); });
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        if (!before.empty()) {
            EXPECT_EQ(test::readFile(path(c.file)), before);
        }
        EXPECT_EQ(test::listDir(dir.path()).size(), 4u);  // a.wav a.vo not.vo short.vo
    }
}

}  // namespace
}  // namespace vo
