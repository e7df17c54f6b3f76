// Title expansion, the settings file and its place, and bounded title copies.
#include "plugin/title_format.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/test_files.h"

namespace vo::plugin {
namespace {

// The fields not given get fixed values that the cases below expect. strcpy does not check
// lengths, so artist and title must fit their arrays with the terminating NUL.
Id3Tag tagWith(const char* artist, const char* title) {
    Id3Tag tag;
    tag.hasTag = true;
    std::strcpy(tag.artist, artist);
    std::strcpy(tag.title, title);
    std::strcpy(tag.album, "Album");
    std::strcpy(tag.year, "2001");
    std::strcpy(tag.comment, "Comment");
    std::strcpy(tag.track, "12");
    tag.genre = 130;
    return tag;
}

struct TitleCase {
    const char* format;
    bool tagged;
    const char* path;
    const char* title;
};

TEST(FormatTitle, ExpandsEachPlaceholderOnceInOrder) {
    // Each placeholder is replaced once, so the second %1 stays. %7 is the file name without
    // folder and extension, %8 the folder, and %9 what follows the last dot of the whole path: a
    // dot in a folder name counts, and a path without a dot comes back whole.
    const TitleCase cases[] = {
        {"%7", false, "C:\\Music\\Song.vo", "Song"},
        {"%1 - %2", true, "C:\\Music\\Song.vo", "Artist - Name"},
        {"%1 and %1", true, "x.vo", "Artist and %1"},
        {"%7|%8|%9", false, "Song.vo", "Song||vo"},
        {"%7|%8|%9", false, "C:\\dir.x\\file", "file|C:\\dir.x|x\\file"},
        {"%7|%8|%9", false, "noextension", "noextension||noextension"},
        {"%7|%8", false, "/music/a.b/song.vo", "song|/music/a.b"},
        {"%3/%4/%5/%6/%a/%A", true, "x.vo", "Album/2001/Comment/Terror/12/12"},
        {"%A", true, "x.vo", "12"},
        {"[%1%2%3%4%5%6%a]%7", false, "C:\\Music\\Song.vo", "[]Song"},
        // Text put in by an earlier placeholder is searched by later ones.
        {"%2 %7", true, "C:\\%7%8.vo", "Name %7C:"},
        {"no placeholders", true, "x.vo", "no placeholders"},
        {"%", false, "x.vo", "%"},
    };
    for (const TitleCase& c : cases) {
        SCOPED_TRACE(c.format + std::string(" on ") + c.path);
        const Id3Tag tag = c.tagged ? tagWith("Artist", "Name") : Id3Tag();
        // For the format "%2 %7" on C:\%7%8.vo, %2 gives "Name %7", then %7 brings in "%7%8" from
        // the file name, and %8 turns into "C:". That leaves "Name %7C:", because %7 has already
        // had its turn.
        EXPECT_EQ(formatTitle(c.format, tag, c.path), c.title);
    }
}

TEST(FormatTitle, GenreOutsideTheTableIsEmpty) {
    Id3Tag tag = tagWith("A", "T");
    tag.genre = 200;
    EXPECT_EQ(formatTitle("[%6]", tag, "x.vo"), "[]");
}

TEST(SettingsFilePath, IsInTheFolderAboveThePluginFolder) {
    EXPECT_EQ(settingsFilePath("C:\\Program Files\\Player\\Plugins\\in_vo.dll", '\\'),
              "C:\\Program Files\\Player\\Winamp.ini");
    EXPECT_EQ(settingsFilePath("/opt/player/Plugins/in_vo.so", '/'), "/opt/player/Winamp.ini");
    EXPECT_EQ(settingsFilePath("C:\\in_vo.dll", '\\'), "C:\\Winamp.ini");
}

class SettingsFileTest : public testing::Test {
  protected:
    TitleFormats read(const std::string& text) {
        test::writeFile(path, text);
        TitleFormats formats;
        readTitleFormats(path, formats);
        return formats;
    }

    test::TempDir dir;
    // path is built from dir, and members are initialised in declaration order, so dir must stay
    // declared before it.
    std::string path = dir.file("Winamp.ini");
};

TEST_F(SettingsFileTest, MissingFileKeepsTheDefaults) {
    TitleFormats formats;
    readTitleFormats(dir.file("none.ini"), formats);
    EXPECT_EQ(formats.id3Format, "%1 - %2");
    EXPECT_EQ(formats.normFormat, "%7");
}

TEST_F(SettingsFileTest, LinesAnywhereInTheFileSetTheFormats) {
    // The two keys stand under different section headings, yet both count: the section makes no
    // difference.
    const TitleFormats formats =
        read("[Winamp]\nid3_format_string=%2 = %1\n[in_other]\nnorm_format_string=%7 (%9)");
    EXPECT_EQ(formats.id3Format, "%2 = %1");   // after the first "=" only
    EXPECT_EQ(formats.normFormat, "%7 (%9)");  // the last line needs no newline
}

TEST_F(SettingsFileTest, LineWithoutEqualsSignIsTheWholeFormat) {
    EXPECT_EQ(read("norm_format_string %7\n").normFormat, "norm_format_string %7");
}

TEST_F(SettingsFileTest, LaterLinesWinAndOneLineCanSetBoth) {
    // The third line holds both names, so the text after its first equals sign, %1, goes into both
    // formats and replaces "second".
    const TitleFormats formats = read(
        "id3_format_string=first\nid3_format_string=second\nx norm_format_string "
        "id3_format_string=%1\n");
    EXPECT_EQ(formats.id3Format, "%1");
    EXPECT_EQ(formats.normFormat, "%1");
}

TEST_F(SettingsFileTest, CarriageReturnsAreNotPartOfTheFormat) {
    EXPECT_EQ(read("norm_format_string=%7\r\nx=1\r\n").normFormat, "%7");
}

TEST_F(SettingsFileTest, OverlongLineEndsTheReadingAfterItsFirst999Characters) {
    const std::string longLine = "norm_format_string=" + std::string(980, 'x');  // 999 characters
    // The first line is 1002 characters long. The "yyy" lies past the limit and is dropped, and
    // since reading stops there, id3Format keeps its default.
    const TitleFormats formats = read(longLine + "yyy\nid3_format_string=never read\n");
    EXPECT_EQ(formats.normFormat, std::string(980, 'x'));
    EXPECT_EQ(formats.id3Format, "%1 - %2");

    // A line of exactly 999 characters is read whole and the reading goes on.
    EXPECT_EQ(read(longLine + "\nid3_format_string=next\n").id3Format, "next");
}

TEST(CopyBounded, CutsAtTheBufferWithATerminatingNul) {
    // Larger than the sizes passed below, so that a write past the bound lands on a 'z' byte that
    // can be checked.
    char buffer[12];
    std::memset(buffer, 'z', sizeof buffer);
    copyBounded(buffer, 8, "short");
    EXPECT_STREQ(buffer, "short");

    std::memset(buffer, 'z', sizeof buffer);
    copyBounded(buffer, 8, "0123456789");
    EXPECT_STREQ(buffer, "0123456");
    EXPECT_EQ(buffer[8], 'z');

    // Never half a character: "é" is two bytes.
    copyBounded(buffer, 8, "012345\xC3\xA9");
    // Size 8 leaves room for 7 bytes, which would keep \xC3 without \xA9, so the copy stops after
    // 6. Size 9 holds all 8 bytes and the NUL.
    EXPECT_STREQ(buffer, "012345");
    copyBounded(buffer, 9, "012345\xC3\xA9");
    EXPECT_STREQ(buffer, "012345\xC3\xA9");
}

TEST(FileNamePart, IsTheTextAfterTheLastSeparator) {
    EXPECT_EQ(fileNamePart("C:\\Music\\Song.vo"), "Song.vo");
    EXPECT_EQ(fileNamePart("Song.vo"), "Song.vo");
    EXPECT_EQ(fileNamePart("/tmp/a/b.vo"), "b.vo");
}

}  // namespace
}  // namespace vo::plugin
