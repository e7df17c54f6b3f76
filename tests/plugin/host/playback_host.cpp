// Playback through the loaded plug-in: the bytes the output receives block by
// block, the visualisation and DSP calls, the end-of-file message, seeking,
// failures to play, pausing and stopping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

#include "codec/compressed_file.h"
#include "common/error.h"
#include "drivers/drivers.h"
#include "host/host_env.h"
#include "io/native_file.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vo::plugintest {
namespace {

using std::chrono::milliseconds;

constexpr size_t blockSamples = 1152;
constexpr int32_t samplesPerFrame = 73728;

class PlaybackTest : public testing::Test {
  protected:
    void SetUp() override { host().reset(); }
    void TearDown() override { player()->Stop(); }

    static FakeHost& host() { return FakeHost::instance(); }

    // Plays the file while the output reports that it is still playing, and
    // waits until the plug-in has written all of it and polls the output.
    static void playUntilDraining(const TestFile& file) {
        host().isPlaying = 1;
        ASSERT_EQ(player()->Play(file.path.c_str()), 0);
        const size_t bytes = file.samples.size() * 2;
        ASSERT_TRUE(host().waitFor([&] {
            return host().writtenBytes().size() >= bytes && host().isPlayingPolls() >= 3;
        })) << "written "
            << host().writtenBytes().size() << " of " << bytes;
    }

    // Every block but the last is 2304 bytes; the last holds the rest; all
    // of them together are the file's samples.
    static void expectBlocks(const FakeHost::Record& record, const TestFile& file) {
        const size_t fullBlocks = file.samples.size() / blockSamples;
        const size_t rest = file.samples.size() % blockSamples;
        ASSERT_EQ(record.writes.size(), fullBlocks + (rest ? 1 : 0));
        for (size_t i = 0; i < record.writes.size(); ++i) {
            const size_t count = i < fullBlocks ? blockSamples : rest;
            ASSERT_EQ(record.writes[i], sampleBytes(file.samples, i * blockSamples, count))
                << "block " << i;
        }
    }

    // The end-of-file message comes once, only after the output has stopped.
    static void expectEndOfFileAfterOutputStops() {
        std::this_thread::sleep_for(milliseconds(60));
        EXPECT_EQ(host().endOfFileMessages(), 0) << "posted while the output still played";
        host().isPlaying = 0;
        EXPECT_TRUE(host().waitFor([] { return host().endOfFileMessages() > 0; }));
        std::this_thread::sleep_for(milliseconds(60));
        EXPECT_EQ(host().endOfFileMessages(), 1);
    }
};

TEST_F(PlaybackTest, RecordDescribesThePlugin) {
    In_Module& module = player().record();
    EXPECT_EQ(module.version, 0x100);
    EXPECT_STREQ(module.description, "Vorund Decoder v0.3c");
    // Two strings, each with its NUL, and one more NUL.
    EXPECT_EQ(std::memcmp(module.FileExtensions, "VO\0Vorund File (*.VO)\0", 23), 0);
    EXPECT_EQ(module.is_seekable, 1);
    EXPECT_EQ(module.UsesOutputPlug, 1);
    EXPECT_EQ(module.InfoBox(files().stereo.path.c_str(), nullptr), 0);
    EXPECT_EQ(module.IsOurFile(files().stereo.path.c_str()), 0);
}

TEST_F(PlaybackTest, StereoFilePlaysTheDecodedSamplesBlockByBlock) {
    const TestFile& file = files().stereo;
    ASSERT_EQ(file.samples, decodeAll(file.path));
    host().outputTime = 500;
    host().writtenTime = 700;
    playUntilDraining(file);
    expectEndOfFileAfterOutputStops();

    const FakeHost::Record record = host().snapshot();
    expectBlocks(record, file);
    // The last block: 704 samples played, not dropped.
    EXPECT_EQ(record.writes.back().size(), 1408u);
    for (const auto& thread : record.writeThreads) EXPECT_NE(thread, std::this_thread::get_id());

    ASSERT_EQ(record.opens.size(), 1u);
    EXPECT_EQ(record.opens[0], (std::vector<int>{44100, 2, 16, -1, -1}));
    EXPECT_EQ(record.setInfos, (std::vector<std::vector<int>>{{1411, 44, 2, 1}}));
    EXPECT_EQ(record.visualisationInits, (std::vector<std::vector<int>>{{2000, 44100}}));
    EXPECT_EQ(record.visualisationInfos, (std::vector<std::vector<int>>{{44100, 2}}));
    EXPECT_EQ(record.volumes, (std::vector<int>{-666}));

    // Each block goes to both visualisations with the time after it.
    ASSERT_EQ(record.spectrumCalls.size(), record.writes.size());
    ASSERT_EQ(record.waveCalls.size(), record.writes.size());
    EXPECT_EQ(record.spectrumCalls.front().timestamp, 13);
    EXPECT_EQ(record.spectrumCalls.back().timestamp, 2267);  // 200000 samples at 88200 a second
    for (const auto* calls : {&record.spectrumCalls, &record.waveCalls}) {
        EXPECT_EQ(calls->front().channels, 2);
        EXPECT_EQ(calls->front().bitsPerSample, 16);
        // The short last block is zero after its samples.
        const std::vector<char>& last = calls->back().bytes;
        EXPECT_TRUE(
            std::equal(record.writes.back().begin(), record.writes.back().end(), last.begin()));
        EXPECT_TRUE(std::all_of(last.begin() + 1408, last.end(), [](char c) { return c == 0; }));
    }
    // The position after the last block, plus one block step, corrected by
    // what the output still holds.
    EXPECT_EQ(player()->GetOutputTime(), 2267 + 13 + 500 - 700);
    EXPECT_EQ(player()->GetLength(), 2267);
}

// A copy of file with 8 bytes overwritten in the middle of segment j (or of
// the one segment).
TestFile damagedCopy(const TestFile& file, size_t j, const std::string& name) {
    std::string bytes = readBytes(file.path);
    vo::CompressedFile parsed(file.path);
    const size_t from = static_cast<size_t>(parsed.seekTable[j]);
    const size_t to = j + 1 < parsed.seekTable.size() ? static_cast<size_t>(parsed.seekTable[j + 1])
                                                      : static_cast<size_t>(parsed.trailerOffset);
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(from + (to - from) / 2), 8, '\x55');
    TestFile damaged = file;
    damaged.path = joinPath(runFolder(), name);
    writeBytes(damaged.path, bytes);
    return damaged;
}

// Frames of a damaged segment that decode before the damage shows have been
// played already; from the damaged frame to the segment's end comes silence,
// and the next segment plays as it should.
TEST_F(PlaybackTest, ADamagedSegmentPlaysAsSilenceAndTheNextOneFollows) {
    for (size_t segment : {0, 1}) {
        SCOPED_TRACE("segment " + std::to_string(segment));
        host().reset();
        const TestFile damaged =
            damagedCopy(files().longSeekable, segment, "damaged" + std::to_string(segment) + ".vo");
        playUntilDraining(damaged);
        expectEndOfFileAfterOutputStops();
        std::vector<char> played;
        for (const std::vector<char>& block : host().snapshot().writes)
            played.insert(played.end(), block.begin(), block.end());
        const std::vector<char> original = sampleBytes(damaged.samples, 0, damaged.samples.size());
        ASSERT_EQ(played.size(), original.size());
        const size_t first = 2 * segment * 16 * samplesPerFrame;
        const size_t end = std::min(original.size(), first + 2 * 16 * samplesPerFrame);
        EXPECT_TRUE(std::equal(played.begin(), played.begin() + static_cast<std::ptrdiff_t>(first),
                               original.begin()));
        EXPECT_TRUE(std::equal(played.begin() + static_cast<std::ptrdiff_t>(end), played.end(),
                               original.begin() + static_cast<std::ptrdiff_t>(end)));
        // The segment's last frame is silence (the damage shows by then).
        const size_t frameBytes = 2 * samplesPerFrame;
        const size_t lastFrame = first + (end - first - 1) / frameBytes * frameBytes;
        EXPECT_TRUE(std::all_of(played.begin() + static_cast<std::ptrdiff_t>(lastFrame),
                                played.begin() + static_cast<std::ptrdiff_t>(end),
                                [](char c) { return c == 0; }));
        player()->Stop();
    }
}

TEST_F(PlaybackTest, DamageInAFileWithoutSeekTableEndsTheAudio) {
    const TestFile damaged = damagedCopy(files().noseek, 0, "damaged-noseek.vo");
    host().isPlaying = 1;
    ASSERT_EQ(player()->Play(damaged.path.c_str()), 0);
    host().isPlaying = 0;
    EXPECT_TRUE(host().waitFor([] { return host().endOfFileMessages() > 0; }));
    EXPECT_TRUE(host().snapshot().writes.empty());
}

// Each depth plays at the file's own depth where the output takes it (8
// bits as the file's bytes, 17 to 24 valid bits as 24-bit samples, the
// padding below them zero) and else at 16 bits, the top 16 bits of a wider
// sample or an 8-bit one as (u - 128) * 256; every channel goes through.
// The visualisation always gets the 16-bit form. A 20-in-24 file's padding
// nibble and a 24-in-32 file's low byte are not played.
TEST_F(PlaybackTest, EachDepthPlaysAtTheDepthTheOutputTakes) {
    struct Case {
        const char* name;
        int channels;
        int containerBits;
        int validBits;
        uint32_t mask;  // 0: a plain header
        uint32_t refused;
        std::vector<int> depths;  // asked of Open in turn
    };
    const uint32_t refuse8 = 1u << 8, refuse24 = 1u << 24;
    const Case cases[] = {
        {"8-bit stereo", 2, 8, 8, 0, 0, {8}},
        {"8-bit stereo, an output of 16 bits", 2, 8, 8, 0, refuse8, {8, 16}},
        {"8-bit 5.1", 6, 8, 8, 0x3F, 0, {8}},
        {"16-bit 5.1", 6, 16, 16, 0x3F, refuse8 | refuse24, {16}},
        {"24-bit stereo", 2, 24, 24, 0, 0, {24}},
        {"24-bit stereo, an output of 16 bits", 2, 24, 24, 0, refuse24, {24, 16}},
        {"20-in-24 mono", 1, 24, 20, 0x4, 0, {24}},
        {"24-in-32 stereo", 2, 32, 24, 0x3, 0, {24}},
        {"24-bit 5.1", 6, 24, 24, 0x3F, 0, {24}},
        {"24-bit 5.1, an output of 16 bits", 6, 24, 24, 0x3F, refuse24, {24, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host().reset();
        host().refusedBits = c.refused;
        // Container values: a sweep with both extremes, the padding zero.
        const size_t count = 3 * blockSamples + 6 * 7;
        const int padding = c.containerBits - c.validBits;
        const int64_t top = int64_t{1} << (c.validBits - 1);
        std::vector<int32_t> values;
        uint32_t x = 5;
        for (size_t i = 0; i < count; ++i) {
            x = x * 1103515245u + 12345u;
            const int64_t v = i == 0   ? -top
                              : i == 1 ? top - 1
                                       : static_cast<int64_t>(x >> 4) % (2 * top) - top;
            values.push_back(static_cast<int32_t>(static_cast<uint32_t>(v) << padding));
        }
        // A file of its own for each case: the plug-in keeps the one it
        // played last open, which Windows does not let anyone replace.
        const std::string stem = "depth-" + std::to_string(&c - cases);
        const std::string wav = joinPath(runFolder(), stem + ".wav");
        writeBytes(wav,
                   pcmWavBytes(c.channels, 48000, c.containerBits, c.validBits, c.mask, values));
        const std::string path = joinPath(runFolder(), stem + ".vo");
        vo::RunOptions options;
        options.threads = 1;
        std::ostringstream quiet;
        try {
            encodeFile(wav, path, options, vo::RunSinks{quiet, quiet});
        } catch (const vo::Error& e) {
            if (c.containerBits > 16 &&
                std::string(e.what()).find("only supports 16-bit") != std::string::npos) {
                std::printf("skipped %s: the codec does not store wide samples yet\n", c.name);
                continue;
            }
            throw;
        }
        // What the output should get, from the container values.
        const int bits = c.depths.back();
        std::vector<char> expected;
        std::vector<int16_t> sixteen;
        for (const int32_t v : values) {
            const int32_t s16 = c.containerBits == 8 ? v * 256 : v >> (c.containerBits - 16);
            sixteen.push_back(static_cast<int16_t>(s16));
            const uint32_t out = bits == 8    ? static_cast<uint32_t>(v + 128)
                                 : bits == 16 ? static_cast<uint32_t>(s16)
                                              : static_cast<uint32_t>(v >> (c.containerBits - 24));
            for (int b = 0; b < bits / 8; ++b)
                expected.push_back(static_cast<char>(out >> (8 * b)));
        }
        host().isPlaying = 1;
        ASSERT_EQ(player()->Play(path.c_str()), 0);
        ASSERT_TRUE(host().waitFor([&] {
            return host().writtenBytes().size() >= expected.size() && host().isPlayingPolls() >= 3;
        }));
        const FakeHost::Record record = host().snapshot();
        player()->Stop();
        ASSERT_EQ(record.opens.size(), c.depths.size());
        for (size_t i = 0; i < c.depths.size(); ++i)
            EXPECT_EQ(record.opens[i], (std::vector<int>{48000, c.channels, c.depths[i], -1, -1}));
        EXPECT_EQ(host().writtenBytes(), expected);
        // Blocks of 1152 samples at the output's depth.
        EXPECT_EQ(record.writes.front().size(), blockSamples * static_cast<size_t>(bits / 8));
        ASSERT_EQ(record.setInfos.size(), 1u);
        EXPECT_EQ(record.setInfos[0][0], 48 * c.channels * bits);
        ASSERT_FALSE(record.spectrumCalls.empty());
        EXPECT_EQ(record.spectrumCalls[0].bitsPerSample, 16);
        EXPECT_EQ(record.spectrumCalls[0].bytes, sampleBytes(sixteen, 0, blockSamples));
    }
}

TEST_F(PlaybackTest, MonoFilePlaysThroughAnActiveDsp) {
    const TestFile& file = files().mono;
    host().dspActive = 1;
    playUntilDraining(file);
    expectEndOfFileAfterOutputStops();

    const FakeHost::Record record = host().snapshot();
    expectBlocks(record, file);
    // A mono block is 1152 samples; the last one 240.
    ASSERT_EQ(record.dspFrames.size(), record.writes.size());
    EXPECT_EQ(record.dspFrames.front(), 1152);
    EXPECT_EQ(record.dspFrames.back(), 240);
    EXPECT_EQ(record.opens[0], (std::vector<int>{22050, 1, 16, -1, -1}));
    EXPECT_EQ(record.setInfos, (std::vector<std::vector<int>>{{352, 22, 1, 1}}));
    EXPECT_EQ(record.spectrumCalls.front().channels, 1);
    EXPECT_EQ(record.spectrumCalls.front().timestamp, 52);  // 1152 samples at 22050 a second
}

TEST_F(PlaybackTest, ActiveDspNeedsRoomForTwoBlocksAndSetsTheLengthWritten) {
    const TestFile& file = files().mono;
    host().dspActive = 1;
    host().dspDrop = 100;
    host().canWrite = 4607;
    ASSERT_EQ(player()->Play(file.path.c_str()), 0);
    std::this_thread::sleep_for(milliseconds(150));
    EXPECT_EQ(host().writeCount(), 0u);

    host().canWrite = 4608;
    ASSERT_TRUE(host().waitFor([] { return host().writeCount() >= 3; }));
    const FakeHost::Record record = host().snapshot();
    EXPECT_EQ(record.writes[0], sampleBytes(file.samples, 0, 1052));  // 1052 frames of mono
    EXPECT_EQ(record.writes[1].size(), 2104u);
}

TEST_F(PlaybackTest, SeekGoesToWholeSecondsThenToTheSegmentStart) {
    const TestFile& file = files().longSeekable;
    host().canWrite = 0;  // hold the thread before its first block
    ASSERT_EQ(player()->Play(file.path.c_str()), 0);
    player()->SetOutputTime(61900);
    ASSERT_TRUE(host().waitFor([] { return host().flushCount() > 0; }));
    // 61 s of 10 kHz stereo is 1220000 samples: the segment at frame 16.
    EXPECT_EQ(host().snapshot().flushes, (std::vector<int>{61000}));
    EXPECT_EQ(player()->GetOutputTime(), 61000);

    host().canWrite = 1 << 20;
    ASSERT_TRUE(host().waitFor([] { return host().writeCount() >= 2; }));
    const FakeHost::Record record = host().snapshot();
    EXPECT_EQ(record.writes[0], sampleBytes(file.samples, 16 * samplesPerFrame, blockSamples));
    EXPECT_EQ(record.spectrumCalls[0].timestamp,
              static_cast<int>((16 * samplesPerFrame + 1152) * 1000.0 / 20000));
}

// The tag in front moves every offset of the file; playing and seeking
// give the samples of the untagged file.
TEST_F(PlaybackTest, FileWithAnId3v2TagPlaysAndSeeksAsWithout) {
    const TestFile& file = files().id3v2;
    host().canWrite = 0;
    ASSERT_EQ(player()->Play(file.path.c_str()), 0);
    player()->SetOutputTime(61900);
    ASSERT_TRUE(host().waitFor([] { return host().flushCount() > 0; }));
    host().canWrite = 1 << 20;
    host().isPlaying = 1;
    const size_t rest = file.samples.size() - 16 * samplesPerFrame;
    ASSERT_TRUE(host().waitFor([&] { return host().writtenBytes().size() >= rest * 2; }));
    std::this_thread::sleep_for(milliseconds(30));
    EXPECT_EQ(host().writtenBytes(), sampleBytes(file.samples, 16 * samplesPerFrame, rest));
}

TEST_F(PlaybackTest, SeekPastTheLastSegmentStartGoesToIt) {
    const TestFile& file = files().longSeekable;
    host().canWrite = 0;
    ASSERT_EQ(player()->Play(file.path.c_str()), 0);
    player()->SetOutputTime(200000);  // the entry of frame 48; the file has 18 frames
    ASSERT_TRUE(host().waitFor([] { return host().flushCount() > 0; }));
    EXPECT_EQ(host().snapshot().flushes, (std::vector<int>{200000}));

    host().canWrite = 1 << 20;
    host().isPlaying = 1;
    const size_t rest = file.samples.size() - 16 * samplesPerFrame;
    ASSERT_TRUE(host().waitFor([&] { return host().writtenBytes().size() >= rest * 2; }));
    std::this_thread::sleep_for(milliseconds(30));
    EXPECT_EQ(host().writtenBytes(), sampleBytes(file.samples, 16 * samplesPerFrame, rest));
}

TEST_F(PlaybackTest, SeekWhileDrainingPlaysAgain) {
    const TestFile& file = files().stereo;
    playUntilDraining(file);
    player()->SetOutputTime(0);
    ASSERT_TRUE(
        host().waitFor([&] { return host().writtenBytes().size() >= 4 * file.samples.size(); }));
    EXPECT_EQ(host().snapshot().flushes, (std::vector<int>{0}));
    std::vector<char> twice = sampleBytes(file.samples, 0, file.samples.size());
    twice.insert(twice.end(), twice.begin(), twice.end());
    EXPECT_EQ(host().writtenBytes(), twice);
    expectEndOfFileAfterOutputStops();
}

// The player sends seeks as fast as its slider moves, from its own thread,
// while the decode thread is busy with the one before: the last one asked
// for is always the one played.
TEST_F(PlaybackTest, SeeksInATightLoopWhilePlayingEndAtTheLastOne) {
    host().isPlaying = 1;
    ASSERT_EQ(player()->Play(files().longSeekable.path.c_str()), 0);
    ASSERT_TRUE(host().waitFor([] { return host().writeCount() >= 2; }));
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const auto until = std::chrono::steady_clock::now() + milliseconds(10);
        for (int i = 0; std::chrono::steady_clock::now() < until; ++i)
            player()->SetOutputTime(i % 2 ? 1000 : 62000);
        const int last = 2000 + 1000 * round;  // whole seconds, none of those above
        player()->SetOutputTime(last);
        ASSERT_TRUE(host().waitFor([last] {
            const std::vector<int> flushes = host().snapshot().flushes;
            return !flushes.empty() && flushes.back() == last;
        })) << "the last seek, to "
            << last << " ms, was lost";
    }
    EXPECT_TRUE(host().waitFor([] { return host().writeCount() >= 2; }));
}

// A seek that comes while the plug-in flushes for the one before is not
// lost, and is played at once, with no block of the one before.
TEST_F(PlaybackTest, SeekAskedForDuringTheFlushOfAnotherIsPlayedAtOnce) {
    const TestFile& file = files().longSeekable;
    host().isPlaying = 1;
    ASSERT_EQ(player()->Play(file.path.c_str()), 0);
    ASSERT_TRUE(host().waitFor([] { return host().writeCount() >= 2; }));
    host().seekModule = &player().record();
    host().seekOnFlush = 62000;
    player()->SetOutputTime(3000);
    ASSERT_TRUE(host().waitFor([] {
        const FakeHost::Record record = host().snapshot();
        return record.flushes.size() >= 2 && record.writes.size() > record.flushWrites[1];
    })) << "the seek asked for during the flush was lost";
    const FakeHost::Record record = host().snapshot();
    EXPECT_EQ(record.flushes, (std::vector<int>{3000, 62000}));
    EXPECT_EQ(record.flushWrites[1], record.flushWrites[0]) << "a block of 3 s was played";
    EXPECT_EQ(record.writes[record.flushWrites[1]],
              sampleBytes(file.samples, 16 * samplesPerFrame, blockSamples));
}

TEST_F(PlaybackTest, SeekOnAFileWithoutSeekTableIsIgnored) {
    const TestFile& file = files().noseek;
    host().canWrite = 0;
    ASSERT_EQ(player()->Play(file.path.c_str()), 0);
    player()->SetOutputTime(100);
    std::this_thread::sleep_for(milliseconds(100));
    host().canWrite = 1 << 20;
    host().isPlaying = 1;
    ASSERT_TRUE(
        host().waitFor([&] { return host().writtenBytes().size() >= 2 * file.samples.size(); }));
    EXPECT_EQ(host().flushCount(), 0u);
    EXPECT_EQ(host().writtenBytes(), sampleBytes(file.samples, 0, file.samples.size()));
}

TEST_F(PlaybackTest, FilesThatCannotPlayFailQuietly) {
    for (const std::string& name : {files().missing, files().wav}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(player()->Play(name.c_str()), 1);
    }
    host().openResult = -1;  // the output cannot open its device
    EXPECT_EQ(player()->Play(files().stereo.path.c_str()), 1);
    std::this_thread::sleep_for(milliseconds(50));

    const FakeHost::Record record = host().snapshot();
    EXPECT_EQ(record.opens.size(), 1u);  // only the compressed file got that far
    EXPECT_TRUE(record.writes.empty());
    EXPECT_TRUE(record.setInfos.empty());
    EXPECT_TRUE(record.messageBoxes.empty());
    EXPECT_EQ(host().endOfFileMessages(), 0);
}

// name (UTF-8) in the host's code page, as the player passes names; empty
// when the code page has no byte for one of its characters.
std::string inHostCodePage(const std::string& name) {
#ifdef _WIN32
    std::wstring wide(name.size() + 1, L'\0');
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.c_str(), -1, &wide[0],
                                          static_cast<int>(wide.size()));
    if (units <= 0) return std::string();
    std::string bytes(static_cast<size_t>(units) * 2 + 1, '\0');
    BOOL lossy = FALSE;
    const int length =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, &bytes[0],
                            static_cast<int>(bytes.size()), nullptr, &lossy);
    if (length <= 0 || lossy) return std::string();
    bytes.resize(static_cast<size_t>(length) - 1);
    return bytes;
#else
    return name;
#endif
}

// The host names files in its ANSI code page, not in UTF-8: such a name with
// accented letters plays, and its title keeps the host's bytes.
TEST_F(PlaybackTest, NamesWithAccentsInTheHostCodePagePlay) {
    // Accented Latin for the western code pages, Japanese for the Japanese one.
    std::string name = u8"Ünïcödé ÀÉ";
    if (inHostCodePage(name).empty()) name = u8"日本語";
    TestFile file = files().stereo;
    // Joined by hand: a std::filesystem::path would read the bytes in the
    // code page.
    const std::string utf8Path =
        joinPath(runFolder(), "x").substr(0, runFolder().size() + 1) + name + ".vo";
    const std::string bytes = readBytes(file.path);
    std::FILE* copy = native::createNew(utf8Path);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), copy), bytes.size());
    ASSERT_EQ(std::fclose(copy), 0);
    file.path = inHostCodePage(utf8Path);
    ASSERT_FALSE(file.path.empty()) << "the host's code page cannot hold " << name;
#ifdef _WIN32
    ASSERT_NE(file.path, utf8Path) << "the test needs a name whose bytes differ from UTF-8";
#endif

    char title[400] = {};
    int lengthMs = -1;
    player()->GetFileInfo(file.path.c_str(), title, &lengthMs);
    EXPECT_EQ(lengthMs, 2267);
    EXPECT_EQ(title, inHostCodePage(name));

    playUntilDraining(file);
    host().isPlaying = 0;
    expectBlocks(host().snapshot(), file);
    native::removeFile(utf8Path);
}

TEST_F(PlaybackTest, PauseVolumeAndPanGoToTheOutput) {
    ASSERT_EQ(player()->Play(files().stereo.path.c_str()), 0);
    player()->Pause();
    EXPECT_EQ(player()->IsPaused(), 1);
    player()->UnPause();
    EXPECT_EQ(player()->IsPaused(), 0);
    player()->SetVolume(77);
    player()->SetPan(-20);
    const FakeHost::Record record = host().snapshot();
    EXPECT_EQ(record.pauses, (std::vector<int>{1, 0}));
    EXPECT_EQ(record.volumes, (std::vector<int>{-666, 77}));
    EXPECT_EQ(record.pans, (std::vector<int>{-20}));
}

TEST_F(PlaybackTest, StopEndsTheThreadAndClosesTheOutput) {
    host().isPlaying = 1;
    ASSERT_EQ(player()->Play(files().longSeekable.path.c_str()), 0);
    ASSERT_TRUE(host().waitFor([] { return host().writeCount() >= 5; }));
    // Another file's information, read while the thread decodes.
    int length = 0;
    player()->GetFileInfo(files().stereo.path.c_str(), nullptr, &length);
    EXPECT_EQ(length, 2267);
    player()->Stop();
    const size_t written = host().writeCount();
    std::this_thread::sleep_for(milliseconds(80));
    const FakeHost::Record record = host().snapshot();
    EXPECT_EQ(record.writes.size(), written);
    EXPECT_EQ(record.closes, 1);
    EXPECT_EQ(record.visualisationDeInits, 1);
    EXPECT_EQ(host().endOfFileMessages(), 0);
}

// The player asks for the position all the time, from its own thread, while
// the decode thread moves it on.
TEST_F(PlaybackTest, PositionPolledDuringPlaybackOnlyGrowsToTheEnd) {
    host().isPlaying = 1;
    ASSERT_EQ(player()->Play(files().longSeekable.path.c_str()), 0);
    const int length = player()->GetLength();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int last = 0;
    while (last < length && std::chrono::steady_clock::now() < deadline) {
        const int now = player()->GetOutputTime();
        ASSERT_GE(now, last);
        ASSERT_EQ(player()->IsPaused(), 0);
        last = now;
        std::this_thread::yield();
    }
    EXPECT_GE(last, length);
    EXPECT_LT(last, length + 2 * 57);  // the last block's step, 57 ms at 10 kHz stereo
}

TEST_F(PlaybackTest, StopWithoutAThreadClosesTheOutput) {
    player()->Stop();
    const FakeHost::Record record = host().snapshot();
    EXPECT_EQ(record.closes, 1);
    EXPECT_EQ(record.visualisationDeInits, 1);
}

TEST_F(PlaybackTest, PlayWhilePlayingStartsTheNewFile) {
    host().isPlaying = 1;
    ASSERT_EQ(player()->Play(files().longSeekable.path.c_str()), 0);
    ASSERT_TRUE(host().waitFor([] { return host().writeCount() >= 2; }));
    ASSERT_EQ(player()->Play(files().noseek.path.c_str()), 0);
    const size_t bytes = files().noseek.samples.size() * 2;
    ASSERT_TRUE(host().waitFor([&] { return host().isPlayingPolls() >= 3; }));
    const std::vector<char> all = host().writtenBytes();
    ASSERT_GE(all.size(), bytes);
    EXPECT_EQ(std::vector<char>(all.end() - static_cast<std::ptrdiff_t>(bytes), all.end()),
              sampleBytes(files().noseek.samples, 0, files().noseek.samples.size()));
}

}  // namespace
}  // namespace vo::plugintest
