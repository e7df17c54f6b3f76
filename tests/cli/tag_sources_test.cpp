// The tags of a compressed file from each of their sources (an ID3v2 tag in
// front, LIST/INFO chunks kept from the WAV file, an ID3v1 tag at the end),
// merged with ID3v2 over INFO over ID3v1: vo -info -json and libvo give the
// same fields from the same sources, also when a tag is broken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/file_tags.h"
#include "support/run_vo.h"
#include "support/test_files.h"
#include "vo/vo.h"

namespace vo {
namespace {

using test::chunk;
using test::le32;

std::string infoEntry(const std::string& id, const std::string& text) {
    std::string body = text + '\0';
    if (body.size() & 1) body += '\0';
    return id + le32(static_cast<uint32_t>(text.size() + 1)) + body;
}

std::string id3v1(const std::string& title, const std::string& artist, uint8_t track,
                  uint8_t genre) {
    const auto field = [](std::string s, size_t width) {
        s.resize(width, '\0');
        return s;
    };
    return "TAG" + field(title, 30) + field(artist, 30) + field("Old Album", 30) + "1988" +
           field("", 28) + '\0' + static_cast<char>(track) + static_cast<char>(genre);
}

// "key=value@source" for each merged field, in the order of tagFieldNames.
std::string libvoTags(const std::string& path) {
    vo_decoder* d = vo_decoder_create();
    std::string out;
    if (vo_decoder_open_file(d, path.c_str()) != VO_OK) {
        out = std::string("open failed: ") + vo_decoder_error(d);
        vo_decoder_destroy(d);
        return out;
    }
    for (const char* key : tagFieldNames) {
        const std::string value = vo_decoder_tag_field(d, key);
        if (value.empty()) continue;
        // The first entry of a key is the one that won.
        const char *source = nullptr, *entryKey = nullptr, *entryValue = nullptr;
        std::string from = "(no entry)";
        for (size_t i = 0; vo_decoder_tag_entry(d, i, &source, &entryKey, &entryValue); ++i) {
            if (std::string(entryKey) != key) continue;
            from = source;
            EXPECT_EQ(value, entryValue) << key;
            break;
        }
        out += (out.empty() ? "" : "|") + std::string(key) + '=' + value + '@' + from;
    }
    vo_decoder_destroy(d);
    return out;
}

// The same from vo -info -json on t.vo in dir.
std::string infoTags(const test::TempDir& dir) {
    const test::ShellResult r = test::shell(
        dir,
        "vo -info -json t.vo | /usr/bin/python3 -c 'import json,sys; d=json.load(sys.stdin); "
        "print(\"|\".join(k+\"=\"+v+\"@\"+d[\"tags_from\"][k] for k,v in d[\"tags\"].items()), "
        "end=\"\")'");
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

TEST(TagSources, EverySourceMergedTheSameWayByInfoAndLibvo) {
    test::TempDir dir;
    test::Id3v2Shape v24;
    v24.version = 4;
    v24.encoding = 3;
    v24.frames = {{"TIT2", "New Title"}, {"TPE1", "Über Band"}, {"TRCK", "3/12"}};
    const std::string id3v2 = test::id3v2Tag(v24);
    const std::string info =
        chunk("LIST", "INFO" + infoEntry("INAM", "Info Title") + infoEntry("IPRD", "Info Album") +
                          infoEntry("ICMT", "from the WAV"));
    // A frame whose size runs past the tag: the frames before it still count.
    test::Id3v2Shape bad = v24;
    bad.frames = {{"TIT2", "Kept"}};
    std::string badId3v2 = test::id3v2Tag(bad);
    {
        // Grow the tag by one frame header that claims 1000 bytes.
        std::string frame = "TALB" + std::string("\0\0\x07\x68", 4) + std::string(2, '\0');
        badId3v2.insert(badId3v2.size(), frame);
        const uint32_t body = static_cast<uint32_t>(badId3v2.size() - 10);
        badId3v2[6] = static_cast<char>(body >> 21 & 0x7F);
        badId3v2[7] = static_cast<char>(body >> 14 & 0x7F);
        badId3v2[8] = static_cast<char>(body >> 7 & 0x7F);
        badId3v2[9] = static_cast<char>(body & 0x7F);
    }
    // An entry whose size runs past its LIST chunk: the entries before count.
    const std::string badInfo =
        chunk("LIST", "INFO" + infoEntry("IART", "Kept Artist") + "INAM" + le32(1000) + "xx");

    struct Case {
        const char* name;
        std::vector<std::string> before, after;  // WAV chunks around the samples
        std::string front, end;                  // tags put around the .vo
        std::string want;
    };
    const Case cases[] = {
        {"none", {}, {}, "", "", ""},
        {"ID3v2 only",
         {},
         {},
         id3v2,
         "",
         "title=New Title@ID3v2.4|artist=Über Band@ID3v2.4|track=3/12@ID3v2.4"},
        {"ID3v1 only",
         {},
         {},
         "",
         id3v1("V1 Title", "V1 Artist", 7, 17),
         "title=V1 Title@ID3v1|artist=V1 Artist@ID3v1|album=Old Album@ID3v1|year=1988@ID3v1|"
         "track=7@ID3v1|genre=Rock@ID3v1"},
        {"INFO only, in the header",
         {info},
         {},
         "",
         "",
         "title=Info Title@INFO|album=Info Album@INFO|comment=from the WAV@INFO"},
        {"INFO only, in the trailer",
         {},
         {info},
         "",
         "",
         "title=Info Title@INFO|album=Info Album@INFO|comment=from the WAV@INFO"},
        {"all three disagreeing",
         {},
         {info},
         id3v2,
         id3v1("V1 Title", "V1 Artist", 0, 255),
         "title=New Title@ID3v2.4|artist=Über Band@ID3v2.4|album=Info Album@INFO|"
         "year=1988@ID3v1|track=3/12@ID3v2.4|comment=from the WAV@INFO"},
        {"broken ID3v2", {}, {}, badId3v2, "", "title=Kept@ID3v2.4"},
        {"broken INFO", {badInfo}, {}, "", "", "artist=Kept Artist@INFO"},
        // A record of spaces: its texts hold nothing, its bytes still read
        // as track 32 and genre 32.
        {"broken ID3v1",
         {},
         {},
         "",
         "TAG" + std::string(125, ' '),
         "track=32@ID3v1|genre=Classical@ID3v1"},
    };
    const Frame samples = test::tones(44100 * 2, 2, 11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WavShape shape;
        shape.chunksBefore = c.before;
        shape.chunksAfter = c.after;
        test::writeFile(dir.file("in.wav"), test::makeWav(shape, samples));
        ASSERT_EQ(test::shell(dir, "vo -quiet -overwrite in.wav plain.vo").status, 0);
        test::writeFile(dir.file("t.vo"), c.front + test::readFile(dir.file("plain.vo")) + c.end);

        EXPECT_EQ(infoTags(dir), c.want) << "vo -info -json";
        EXPECT_EQ(libvoTags(dir.file("t.vo")), c.want) << "libvo";
        // The tags never reach the restored WAV file (an ID3v1 tag goes
        // with the trailer, as it always has).
        ASSERT_EQ(test::shell(dir, "vo -quiet -overwrite t.vo out.wav").status, 0);
        EXPECT_EQ(test::readFile(dir.file("out.wav")), test::readFile(dir.file("in.wav")) + c.end);
    }
}

// Fields written by vo -tag are the ID3v2.4 source: they win over INFO and
// ID3v1, a removed one gives way to them again, and -info -json and libvo
// agree after every edit.
TEST(TagSources, FieldsWrittenByVoTagAreTheId3v2Source) {
    test::TempDir dir;
    test::WavShape shape;
    shape.chunksAfter = {
        chunk("LIST", "INFO" + infoEntry("INAM", "Info Title") + infoEntry("IART", "Info Band"))};
    test::writeFile(dir.file("in.wav"), test::makeWav(shape, test::tones(9000, 2, 5)));
    ASSERT_EQ(test::shell(dir, "vo -quiet in.wav t.vo").status, 0);
    test::writeFile(dir.file("t.vo"),
                    test::readFile(dir.file("t.vo")) + id3v1("V1 Title", "V1 Artist", 4, 255));
    struct Step {
        const char* edit;
        const char* want;
    };
    const Step steps[] = {
        {"-tag title=Ünï -tag year=2026",
         "title=Ünï@ID3v2.4|artist=Info Band@INFO|album=Old Album@ID3v1|year=2026@ID3v2.4|"
         "track=4@ID3v1"},
        {"-tag title= -tag artist=Tagged -tag album=",
         "title=Info Title@INFO|artist=Tagged@ID3v2.4|album=Old Album@ID3v1|year=2026@ID3v2.4|"
         "track=4@ID3v1"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.edit);
        ASSERT_EQ(test::shell(dir, std::string("vo -quiet ") + step.edit + " t.vo").status, 0);
        EXPECT_EQ(infoTags(dir), step.want) << "vo -info -json";
        EXPECT_EQ(libvoTags(dir.file("t.vo")), step.want) << "libvo";
    }
}

// Each source is listed with its own fields in the text report, the merged
// fields with the source that gave them; text from the file is escaped.
TEST(TagSources, InfoTextShowsEachSource) {
    test::TempDir dir;
    test::Id3v2Shape v23;
    v23.frames = {{"TIT2", "Front\x1b[2J"}};
    test::WavShape shape;
    shape.chunksAfter = {
        chunk("LIST", "INFO" + infoEntry("INAM", "Middle") + infoEntry("IART", "Band"))};
    test::writeFile(dir.file("in.wav"), test::makeWav(shape, test::tones(4000, 2, 3)));
    ASSERT_EQ(test::shell(dir, "vo -quiet in.wav plain.vo").status, 0);
    test::writeFile(dir.file("t.vo"), test::id3v2Tag(v23) + test::readFile(dir.file("plain.vo")) +
                                          id3v1("Back", "", 0, 255));
    const test::ShellResult r = test::shell(dir, "vo -info t.vo");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* line : {"source ID3v2.3 title: Front\\x1b[2J\n", "source INFO title: Middle\n",
                             "source INFO artist: Band\n", "source ID3v1 title: Back\n",
                             "merged title: Front\\x1b[2J (ID3v2.3)\n",
                             "merged artist: Band (INFO)\n", "merged year: 1988 (ID3v1)\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "in:\n" << r.out;
}

}  // namespace
}  // namespace vo
