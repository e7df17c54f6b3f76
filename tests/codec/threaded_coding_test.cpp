// Coding on several threads: for every thread count the compressed bytes and
// the restored WAV files are those of one thread, for files that end just
// before, on and after the segment boundaries, seekable (segments on workers)
// and -noseek (one segment streamed through the workers), mono and stereo,
// decoded from a named file and from standard input. A failure in the middle
// of a file leaves no output and no thread behind.
#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "codec/codec_test_support.h"
#include "codec/compressed_file.h"
#include "codec/encoder.h"
#include "codec/vo_format.h"
#include "common/error.h"
#include "io/memory_stream.h"
#include "io/wav_file.h"
#include "support/run_vo.h"
#include "support/version2_writer.h"

namespace vo::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Threads of this process; the coding must give back every one it started.
// A joined thread can stay listed for a moment after it ends, so a count that
// is to come back down is polled for a while. A first thread is started and
// joined beforehand, so that a runtime which adds a helper thread of its own
// on first use (ThreadSanitizer does) has done so before any count.
size_t countThreads() {
    size_t count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') ++count;
        closedir(dir);
    }
    return count;
}

// The threads before any coding: the main thread and any helper of the
// runtime's.
size_t baselineThreads() {
    static const size_t baseline = [] {
        std::thread([] {}).join();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return countThreads();
    }();
    return baseline;
}

// The count once it has come down to expected, or after two seconds.
size_t threadCount(size_t expected) {
    size_t count = countThreads();
    for (int i = 0; i < 400 && count > expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        count = countThreads();
    }
    return count;
}

std::vector<std::string> temporaries(const TempDir& dir) {
    std::vector<std::string> found;
    for (const std::string& name : listDir(dir.path()))
        if (name.find("tmp") != std::string::npos) found.push_back(name);
    return found;
}

struct ThreadCase {
    int frames;
    bool seekable;
    int channels;
};

std::string caseName(const ::testing::TestParamInfo<ThreadCase>& info) {
    const ThreadCase& c = info.param;
    return std::to_string(c.frames) + "Frames" + (c.seekable ? "Seekable" : "NoSeek") +
           (c.channels == 1 ? "Mono" : "Stereo");
}

class ThreadedCoding : public CodecTest, public ::testing::WithParamInterface<ThreadCase> {};

TEST_P(ThreadedCoding, EveryThreadCountGivesTheSameBytes) {
    const ThreadCase& c = GetParam();
    WavShape shape;
    shape.channels = c.channels;
    // An odd sample count in stereo: the last frame carries a pad sample.
    const size_t extra = c.channels == 2 ? 1001 : 500;
    const std::string wav = makeWav(shape, tones(samplesForFrames(c.frames, extra), c.channels,
                                                 static_cast<uint32_t>(c.frames)));
    const size_t before = baselineThreads();

    // The progress line, running ratio and summary, but for the file's
    // name and the time taken.
    const auto consoleText = [this] {
        std::string text = out.str();
        out.str("");
        for (size_t at = 0; (at = text.find(".wav", at)) != std::string::npos;) {
            if (at >= 2 && text[at - 2] == 't') text.erase(--at, 1);  // "t8.wav" -> "t.wav"
            at += 4;
        }
        const std::string taken = "time taken: ";
        for (size_t at = 0; (at = text.find(taken, at)) != std::string::npos;) {
            at += taken.size();
            const size_t end = text.find('s', at);
            text.erase(at, end - at);
        }
        return text;
    };
    options.threads = 1;
    const std::string reference = encode(wav, "t1", c.seekable);
    ASSERT_EQ(CompressedFile(path("t1.vo")).frameCount, c.frames);
    const std::string encodeText = consoleText();
    for (int threads : {2, 3, 8}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        options.threads = threads;
        const std::string name = "t" + std::to_string(threads);
        EXPECT_TRUE(encode(wav, name, c.seekable) == reference) << "compressed bytes differ";
        EXPECT_EQ(consoleText(), encodeText);
    }
    options.threads = 1;
    decode("t1");
    std::remove(path("t1.out.wav").c_str());
    const std::string decodeText = consoleText();
    for (int threads : {2, 3, 8}) {
        SCOPED_TRACE(std::to_string(threads) + " threads decoding");
        options.threads = threads;
        EXPECT_TRUE(decode("t1") == wav) << "restored WAV differs";
        EXPECT_EQ(consoleText(), decodeText);
        std::remove(path("t1.out.wav").c_str());
    }
    EXPECT_THAT(err.str(), Not(HasSubstr("Error")));
    EXPECT_THAT(err.str(), Not(HasSubstr("CRC")));
    EXPECT_EQ(threadCount(before), before);

    for (int threads : {2, 8}) {
        SCOPED_TRACE(std::to_string(threads) + " threads from standard input");
        const ShellResult r =
            shell(dir, "cat t1.vo | vo -console -threads=" + std::to_string(threads));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out == wav) << r.out.size() << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Threaded, ThreadedCoding,
                         ::testing::Values(ThreadCase{1, true, 2}, ThreadCase{1, false, 1},
                                           ThreadCase{15, true, 1}, ThreadCase{15, false, 2},
                                           ThreadCase{16, true, 2}, ThreadCase{16, false, 1},
                                           ThreadCase{17, true, 1}, ThreadCase{17, false, 2},
                                           ThreadCase{33, true, 2}, ThreadCase{33, false, 1},
                                           ThreadCase{40, true, 1}, ThreadCase{40, false, 2}),
                         caseName);

class ThreadedVersion2 : public CodecTest {};

TEST_F(ThreadedVersion2, FilesDecodeAsOnOneThread) {
    // One segment streams through the workers with the older stage list; several
    // segments (no trailer offset to bound the last) decode on one thread.
    for (const auto& [frames, seekable] : {std::pair<int, bool>{3, false}, {17, true}}) {
        SCOPED_TRACE(std::to_string(frames) + " frames");
        const Frame samples = tones(samplesForFrames(frames, 9), 2, 31);
        const std::string wav = makeWav(WavShape(), samples);
        std::remove(path("old.vo").c_str());
        writeVersion2(path("old.vo"), wav, samples, seekable);
        for (int threads : {1, 2, 8}) {
            options.threads = threads;
            EXPECT_TRUE(decode("old") == wav) << threads << " threads";
            std::remove(path("old.out.wav").c_str());
        }
    }
}

class ThreadedErrors : public CodecTest {
  protected:
    // A compressed file whose bytes from the middle of segment `segment`
    // (the only one of a -noseek file) on for a stretch are all ones, which
    // no residual decoder gets through.
    std::string damagedFile(int frames, bool seekable, int segment) {
        const std::string wav = makeWav(WavShape(), tones(samplesForFrames(frames), 2, 77));
        options.threads = 1;
        options.overwrite = true;
        std::string vo = encode(wav, "good", seekable);
        options.overwrite = false;
        CompressedFile file(path("good.vo"));
        const size_t j = static_cast<size_t>(segment);
        const size_t start = static_cast<size_t>(file.seekTable[j]);
        const size_t end = j + 1 < file.seekTable.size()
                               ? static_cast<size_t>(file.seekTable[j + 1])
                               : static_cast<size_t>(file.trailerOffset);
        const size_t from = start + (end - start) / 2;
        std::fill(vo.begin() + static_cast<std::ptrdiff_t>(from),
                  vo.begin() + static_cast<std::ptrdiff_t>(std::min(end, from + 4096)), '\xFF');
        return vo;
    }
};

TEST_F(ThreadedErrors, ADamagedMiddleSegmentLeavesNoOutputAndNoThread) {
    struct Damage {
        const char* title;
        int frames;
        bool seekable;
        int segment;
    };
    for (const Damage& d : {Damage{"segment 1 of 3", 40, true, 1},
                            Damage{"the one segment of -noseek", 20, false, 0}}) {
        SCOPED_TRACE(d.title);
        writeFile(path("bad.vo"), damagedFile(d.frames, d.seekable, d.segment));
        std::string expected;
        for (int threads : {1, 2, 3, 8}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            options.threads = threads;
            const size_t before = baselineThreads();
            out.str("");
            std::string message;
            try {
                decodeFile(path("bad.vo"), path("bad.wav"), options, sinks());
            } catch (const Error& e) {
                message = e.what();
            }
            EXPECT_THAT(message, HasSubstr("corrupt input file"));
            EXPECT_FALSE(fileExists(path("bad.wav")));
            EXPECT_TRUE(temporaries(dir).empty());
            EXPECT_EQ(threadCount(before), before);
            // The progress line stops at the same frame whatever the threads.
            if (threads == 1) expected = out.str();
            EXPECT_EQ(out.str(), expected);
        }
        const ShellResult r = shell(dir, "cat bad.vo | vo -console -threads=8");
        EXPECT_THAT(r.err, HasSubstr("corrupt input file"));
    }
}

TEST_F(ThreadedErrors, AnInputCutShortOnStandardInputReportsTheEarlierDamageFirst) {
    // Segment 1 is damaged and the input ends inside segment 2: the damage
    // comes first in frame order, so it is what gets reported.
    std::string vo = damagedFile(40, true, 1);
    CompressedFile file(path("good.vo"));
    vo.resize(static_cast<size_t>(file.seekTable[2]) + 100);
    writeFile(path("cut.vo"), vo);
    const ShellResult r = shell(dir, "cat cut.vo | vo -console -threads=8");
    EXPECT_THAT(r.err, HasSubstr("corrupt input file"));
    EXPECT_THAT(r.err, Not(HasSubstr("end of file")));
}

// Wherever the coded data is damaged, and in however many segments, a run on
// eight threads writes the same samples to standard output, reports the same
// error and exits with the same status as a run on one: workers that fail
// out of order must not change which failure is reported or how far the
// output gets.
TEST_F(ThreadedErrors, DamageAnywhereEndsWhereOneThreadEnds) {
    options.threads = 1;
    const std::string good =
        encode(makeWav(WavShape(), tones(samplesForFrames(40), 2, 31)), "good", true);
    CompressedFile file(path("good.vo"));
    const double begin = file.seekTable[0];
    const double span = file.trailerOffset - begin;
    struct Damage {
        std::vector<double> at;  // where in the coded data, as fractions
        size_t length;
        char fill;
    };
    const std::vector<Damage> damages = {
        {{0.02}, 64, '\xFF'},      {{0.3}, 1, '\x5A'},           {{0.45}, 4096, '\0'},
        {{0.6}, 300, '\xFF'},      {{0.97}, 16, '\x33'},         {{0.3, 0.6}, 256, '\xFF'},
        {{0.55, 0.2}, 2048, '\0'}, {{0.1, 0.5, 0.9}, 8, '\xC3'},
    };
    for (const Damage& d : damages) {
        std::string bad = good;
        std::string where;
        for (double at : d.at) {
            const size_t from = static_cast<size_t>(begin + at * span);
            const size_t to = std::min(from + d.length, static_cast<size_t>(file.trailerOffset));
            std::fill(bad.begin() + static_cast<std::ptrdiff_t>(from),
                      bad.begin() + static_cast<std::ptrdiff_t>(to), d.fill);
            where += " " + std::to_string(from);
        }
        SCOPED_TRACE("damaged at" + where);
        writeFile(path("bad.vo"), bad);
        const ShellResult one = shell(dir, "vo -console -threads=1 < bad.vo");
        const ShellResult eight = shell(dir, "vo -console -threads=8 < bad.vo");
        EXPECT_NE(one.status, 0);
        EXPECT_EQ(eight.status, one.status);
        EXPECT_EQ(eight.err, one.err);
        EXPECT_TRUE(eight.out == one.out)
            << eight.out.size() << " bytes against " << one.out.size();
    }
}

// Salvaging in this process (for the thread checker): damage in two
// segments of a seekable file and in a -noseek file gives the same output
// and the same warnings on one, two and eight threads, and no thread stays.
TEST_F(ThreadedErrors, SalvageOnEveryThreadCountGivesTheSameOutput) {
    struct Damage {
        const char* title;
        int frames;
        bool seekable;
        int segment;
    };
    for (const Damage& d : {Damage{"segment 1 of 3", 40, true, 1},
                            Damage{"the one segment of -noseek", 20, false, 0}}) {
        SCOPED_TRACE(d.title);
        std::string bad = damagedFile(d.frames, d.seekable, d.segment);
        if (d.seekable) {
            // A second damaged segment, the first.
            CompressedFile file(path("good.vo"));
            bad[static_cast<size_t>(file.seekTable[0] + file.seekTable[1]) / 2] ^= 0x40;
        }
        writeFile(path("bad.vo"), bad);
        std::string expectedWav;
        std::string expectedErr;
        options.overwrite = true;
        for (int threads : {1, 2, 8}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            options.threads = threads;
            const size_t before = baselineThreads();
            err.str("");
            RunOptions run = options;
            run.salvage = true;
            EXPECT_FALSE(decodeFile(path("bad.vo"), path("bad.wav"), run, sinks()));
            EXPECT_EQ(threadCount(before), before);
            const std::string wav = readFile(path("bad.wav"));
            if (threads == 1) {
                expectedWav = wav;
                expectedErr = err.str();
            }
            EXPECT_TRUE(wav == expectedWav);
            EXPECT_EQ(err.str(), expectedErr);
        }
        EXPECT_THAT(expectedErr, HasSubstr(d.seekable ? "segment 0 (" : "frame "));
        if (d.seekable) {
            EXPECT_THAT(expectedErr, HasSubstr("segment 1 ("));
        }
    }
}

// An output that fails once a given number of bytes is written.
class FailingSink final : public OutputSink {
  public:
    explicit FailingSink(size_t limit) : limit_(limit) {}
    void write(const void* buffer, size_t n) override {
        if (position_ + n > limit_) throw Error(ErrorKind::io, "Error - the disk is full.");
        inner_.write(buffer, n);
        position_ += n;
    }
    int64_t tell() override { return inner_.tell(); }
    void seek(int64_t offset) override {
        inner_.seek(offset);
        position_ = static_cast<size_t>(offset);
    }

  private:
    MemoryOutput inner_;
    size_t limit_;
    size_t position_ = 0;
};

TEST_F(ThreadedErrors, AnOutputFailingInTheMiddleStopsEveryThread) {
    const Frame samples = tones(samplesForFrames(40), 2, 5);
    const std::string wav = makeWav(WavShape(), samples);
    writeFile(path("in.wav"), wav);
    WavReader reader(path("in.wav"), nullptr);
    for (bool seekable : {true, false}) {
        for (int threads : {2, 8}) {
            SCOPED_TRACE(std::to_string(threads) + (seekable ? " threads" : " threads -noseek"));
            const size_t before = baselineThreads();
            FailingSink sink(400000);  // about a third of the coded bytes
            EncoderOptions coding;
            coding.seekable = seekable;
            coding.threads = threads;
            std::string message;
            try {
                Encoder encoder(sink, reader.riffHeader(), reader.formatChunks(),
                                static_cast<int32_t>(samples.size()), coding);
                encoder.write(samples.data(), samples.size());
                encoder.finish("");
            } catch (const Error& e) {
                message = e.what();
            }
            EXPECT_EQ(message, "Error - the disk is full.");
            EXPECT_EQ(threadCount(before), before);
        }
    }
}

TEST_F(ThreadedErrors, AWavCutShortInTheMiddleGivesTheSameFileOnEveryThreadCount) {
    // A pipe is spooled, so its end is known before the first frame: what
    // came is compressed, with the warning, and restores to the cut bytes.
    const std::string wav = makeWav(WavShape(), tones(samplesForFrames(40), 2, 9));
    writeFile(path("whole.wav"), wav);
    std::string first;
    for (const char* threads : {"1", "8"}) {
        SCOPED_TRACE(std::string(threads) + " threads");
        const ShellResult r =
            shell(dir, std::string("rm -f pipe.wav cut.vo && mkfifo pipe.wav && "
                                   "{ head -c 2000001 whole.wav > pipe.wav & } && vo -quiet "
                                   "-threads=") +
                           threads + " pipe.wav cut.vo; wait; vo -quiet -threads=" + threads +
                           " -overwrite cut.vo back.wav");
        EXPECT_THAT(
            r.err,
            HasSubstr("pipe.wav is cut short: " + std::to_string(wav.size() - 2000001) + " bytes"));
        EXPECT_EQ(readFile(path("back.wav")), wav.substr(0, 2000001));
        if (first.empty()) first = readFile(path("cut.vo"));
        EXPECT_EQ(readFile(path("cut.vo")), first);
    }
}

}  // namespace
}  // namespace vo::test
