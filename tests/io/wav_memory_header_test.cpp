// The WAV reader over header bytes in memory (the library's encoder gets its
// header that way) against the same reader over a file with those bytes: the
// same parts, the same refusals with the same messages, and no notes printed.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "common/error.h"
#include "io/wav_file.h"
#include "support/test_files.h"

namespace vo::test {
namespace {

// Hands the same bytes to the reader twice, once as a file on disk and once as a string, and
// compares what comes back. The first test compares the parts and notes of a good header, the
// second the texts of refusals. Those texts come through messageOf, which turns a thrown Error
// into its what() and a call that throws nothing into an empty string; an exception of another
// type passes through and fails the test.
std::string messageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

TEST(WavMemoryHeader, SplitsAsTheFileReaderDoesAndPrintsNothing) {
    WavShape shape;
    shape.fmtExtra = std::string("\x00\x00", 2);
    // The LIST payload has 7 bytes, an odd length, so a zero byte follows it to keep the next
    // chunk on an even offset, as RIFF asks.
    shape.chunksBefore = {chunk("LIST", "INFOabc") + std::string(1, '\0'), chunk("fact", "1234")};
    const std::string wav = makeWav(shape, tones(1000, 2, 1));
    const size_t headerSize = wav.size() - 2000;
    TempDir dir;
    writeFile(dir.file("a.wav"), wav);
    std::ostringstream fileNotes, memoryNotes;
    const WavReader file(dir.file("a.wav"), &fileNotes);
    const WavReader memory(wav.substr(0, headerSize), "a.wav", &memoryNotes);
    EXPECT_EQ(memory.riffHeader(), file.riffHeader());
    EXPECT_EQ(memory.formatChunks(), file.formatChunks());
    EXPECT_EQ(memory.dataSize(), 2000);
    EXPECT_EQ(memory.headerSize(), static_cast<int64_t>(headerSize));
    // Equal notes alone could mean two empty strings; the search for the LIST note below rules
    // that out.
    EXPECT_EQ(memoryNotes.str(), fileNotes.str());
    EXPECT_NE(fileNotes.str().find("Encountered non-data block: LIST"), std::string::npos);
    EXPECT_NO_THROW(WavReader(wav.substr(0, headerSize), "a.wav", nullptr));
}

TEST(WavMemoryHeader, RefusesWhatTheFileReaderRefusesWithItsMessage) {
    const std::string good = makeWav({}, {});
    std::string notRiff = good;
    notRiff[3] = 'X';
    std::string shortFmt = good;
    shortFmt[16] = 12;
    std::string negative = good.substr(0, 36) + "LIST" + le32(0x80000000u) + good.substr(36);
    std::string pastEnd = good.substr(0, 36) + "LIST" + le32(1000) + "abcd";
    const std::vector<std::string> cases = {good.substr(0, 20), notRiff, shortFmt, negative,
                                            pastEnd};
    TempDir dir;
    for (size_t i = 0; i < cases.size(); ++i) {
        writeFile(dir.file("bad.wav"), cases[i]);
        const std::string fromFile = messageOf([&] { WavReader r(dir.file("bad.wav"), nullptr); });
        const std::string fromMemory =
            messageOf([&] { WavReader r(cases[i], dir.file("bad.wav"), nullptr); });
        EXPECT_NE(fromFile, "") << i;
        EXPECT_EQ(fromMemory, fromFile) << i;
    }
    // Cut inside the data chunk header, with a RIFF size that claims more:
    // a file is a recording cut short, kept whole; header bytes handed over
    // alone cannot be told from a header that lacks its data chunk.
    const std::string cut = good.substr(0, 40);
    writeFile(dir.file("cut.wav"), cut);
    const WavReader file(dir.file("cut.wav"), nullptr);
    EXPECT_TRUE(file.headerCut());
    EXPECT_EQ(file.formatChunks(), cut.substr(12));
    EXPECT_EQ(file.dataSize(), 0);
    EXPECT_EQ(messageOf([&] { WavReader r(cut, "cut.wav", nullptr); }),
              "Error: invalid .wav header for file - cut.wav (the file ends before its \"data\" "
              "chunk)");
}

}  // namespace
}  // namespace vo::test
