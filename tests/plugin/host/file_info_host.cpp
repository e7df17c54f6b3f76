// Titles and lengths through the loaded plug-in: the default formats, the
// formats of the settings file beside the plug-in folder, the playing file,
// the bound on the title, and the answers before anything has played.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "host/host_env.h"

namespace vo::plugintest {
namespace {

// Asks the loaded plug-in for titles and lengths and compares them with the generated test files.
// fileInfo() makes the call with prefilled outputs, and lengthOf() computes the expected length
// from the samples. Tests that need default formats or an unplayed state use freshPlayer(); the
// others share player(), whose settings carry over from test to test until useSettings() writes
// new ones and calls Init().
struct FileInfo {
    std::string title;
    int lengthMs = -1;
};

FileInfo fileInfo(LoadedModule& module, const char* file) {
    char title[400];
    // The filler and the initial length of -1 make an output the plug-in did not write differ from
    // the empty title and zero length that some tests expect.
    std::memset(title, 0x55, sizeof title);
    FileInfo info;
    module->GetFileInfo(file, title, &info.lengthMs);
    info.title = title;
    return info;
}

// Length in ms of a file of count samples.
int lengthOf(const TestFile& file) {
    // The sample count covers all channels, hence the division by rate times channels: 88200
    // samples of 44100 Hz stereo give 1000 ms. The double keeps the product from overflowing, and
    // the cast drops the fraction.
    return static_cast<int>(file.samples.size() * 1000.0 / (file.sampleRate * file.channels));
}

std::string folderOf(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}

class FileInfoTest : public testing::Test {
  protected:
    void SetUp() override { FakeHost::instance().reset(); }
    // The player is shared, so a file left playing would go on recording into the next test.
    void TearDown() override { player()->Stop(); }

    static void useSettings(const std::string& text) {
        writeBytes(playerSettingsPath(), text);
        // Init() follows the write because the new formats are expected to apply from that call
        // on.
        player()->Init();
    }
};

TEST_F(FileInfoTest, NothingPlayedYetAnswersZeroAndEmpty) {
    LoadedModule& fresh = freshPlayer();
    EXPECT_EQ(fresh->GetLength(), 0);
    EXPECT_EQ(fresh->GetOutputTime(), 0);
    // The cast gives both list elements the same type; a bare nullptr beside a string literal
    // would not compile here.
    for (const char* playing : {static_cast<const char*>(nullptr), ""}) {
        const FileInfo info = fileInfo(fresh, playing);
        EXPECT_EQ(info.title, "");
        EXPECT_EQ(info.lengthMs, 0);
    }
    // Either out-pointer may be missing.
    fresh->GetFileInfo(files().stereo.path.c_str(), nullptr, nullptr);
}

TEST_F(FileInfoTest, DefaultFormatsUseTheTagOrTheFileName) {
    LoadedModule& fresh = freshPlayer();
    const FileInfo tagged = fileInfo(fresh, files().tagged.path.c_str());
    EXPECT_EQ(tagged.title, "Artist - Name");
    EXPECT_EQ(tagged.lengthMs, lengthOf(files().tagged));

    // An ID3v2 tag in front, with no ID3v1 tag: its texts.
    const FileInfo v2 = fileInfo(fresh, files().id3v2.path.c_str());
    EXPECT_EQ(v2.title, "Tagged Artist - Tagged Title");
    EXPECT_EQ(v2.lengthMs, lengthOf(files().id3v2));

    const FileInfo plain = fileInfo(fresh, files().stereo.path.c_str());
    // Without a tag the title is the file name with its extension removed.
    EXPECT_EQ(plain.title, "stereo");
    // A literal rather than lengthOf(), so one length is checked independently of that helper.
    EXPECT_EQ(plain.lengthMs, 2267);
    EXPECT_EQ(fileInfo(fresh, files().mono.path.c_str()).lengthMs, lengthOf(files().mono));
    EXPECT_EQ(fileInfo(fresh, files().longSeekable.path.c_str()).lengthMs,
              lengthOf(files().longSeekable));
    EXPECT_EQ(fileInfo(fresh, files().noseek.path.c_str()).lengthMs, lengthOf(files().noseek));
}

TEST_F(FileInfoTest, UnreadableFilesGiveTheirFileNameAndNoLength) {
    const FileInfo wav = fileInfo(player(), files().wav.c_str());
    // The extension stays in the title here, unlike for a readable file, and the formats are not
    // applied, so settings left by an earlier test do not matter.
    EXPECT_EQ(wav.title, "stereo.wav");
    EXPECT_EQ(wav.lengthMs, 0);
    const FileInfo missing = fileInfo(player(), files().missing.c_str());
    EXPECT_EQ(missing.title, "missing.vo");
    EXPECT_EQ(missing.lengthMs, 0);
}

TEST_F(FileInfoTest, SettingsFileAboveThePluginFolderSetsTheFormats) {
    // The first line ends in a bare line feed and the second in a carriage return and line feed;
    // neither may show up in a title. The tagged file uses the id3 format and the untagged one the
    // norm format.
    useSettings(
        "[Winamp]\nid3_format_string=%2 (%1, %4) %6 #%a\n"
        "norm_format_string=%7 in %8 [%9]\r\n");
    EXPECT_EQ(fileInfo(player(), files().tagged.path.c_str()).title,
              "Name (Artist, 2001) Terror #7");
    const std::string& path = files().stereo.path;
    // For the stereo file %7 gives the bare name, %8 the folder and %9 the extension without its
    // dot.
    EXPECT_EQ(fileInfo(player(), path.c_str()).title, "stereo in " + folderOf(path) + " [vo]");

    // No "=": the whole line is the format. A later line wins.
    useSettings("norm_format_string=%9\nnorm_format_string %7\n");
    // The first line alone would have given "vo". The text also has no section header, so the keys
    // are accepted without one.
    EXPECT_EQ(fileInfo(player(), path.c_str()).title, "norm_format_string stereo");
}

TEST_F(FileInfoTest, TitleIsCutToTheHostBuffer) {
    // 300 characters plus "stereo" make 306, well over the limit. The title must stop at 259
    // characters, with the terminator in the 260th byte, index 259.
    useSettings("norm_format_string=" + std::string(300, 'x') + "%7\n");
    char title[400];
    std::memset(title, 0x55, sizeof title);
    player()->GetFileInfo(files().stereo.path.c_str(), title, nullptr);
    EXPECT_EQ(std::strlen(title), 259u);
    EXPECT_EQ(title[260], 0x55);  // nothing past the buffer
}

TEST_F(FileInfoTest, PlayingFileKeepsItsTitleAndLengthAfterStop) {
    useSettings("id3_format_string=%1: %2\nnorm_format_string=%7\n");
    // The output reports no room, so the test does not depend on any audio being written before
    // Stop().
    FakeHost::instance().canWrite = 0;
    ASSERT_EQ(player()->Play(files().tagged.path.c_str()), 0);
    player()->Stop();
    // A null name asks for the playing file, whose details must survive Stop().
    const FileInfo playing = fileInfo(player(), nullptr);
    EXPECT_EQ(playing.title, "Artist: Name");
    EXPECT_EQ(playing.lengthMs, lengthOf(files().tagged));
    EXPECT_EQ(player()->GetLength(), lengthOf(files().tagged));
}

#ifndef _WIN32
// On Windows the boxes are real windows; here the host records them.
TEST_F(FileInfoTest, ConfigAndAboutShowTheirBoxes) {
    int owner = 0;
    player()->Config(&owner);
    player()->About(&owner);
    const FakeHost::Record record = FakeHost::instance().snapshot();
    // An assertion that ends the test, because the lines below index both entries.
    ASSERT_EQ(record.messageBoxes.size(), 2u);
    EXPECT_EQ(record.messageBoxes[0].owner, &owner);
    EXPECT_EQ(record.messageBoxes[0].text, "Vo (Vorund) Winamp Plugin version 0.3c");
    EXPECT_EQ(record.messageBoxes[0].caption, "Configuration");
    EXPECT_EQ(record.messageBoxes[0].type, 0u);
    EXPECT_EQ(record.messageBoxes[1].text, "Vo (Vorund), by the Vo developers");
    EXPECT_EQ(record.messageBoxes[1].caption, "About Vo Winamp Plugin");
}
#endif

}  // namespace
}  // namespace vo::plugintest
