// Memory stays within the frame bound plus fixed buffers whatever a file
// claims or carries: trailing bytes far larger than the audio, header chunks
// over the limit, and header fields that claim more than is there. The peak
// resident size of each vo run is taken from the kernel's account of it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/test_files.h"

namespace vo {
namespace {

using test::le32;

struct Measured {
    int status = -1;
    long peakKiB = 0;
};

// Runs line with sh in dir, vo standing for the program under test; the
// peak is that of the last command, which the shell becomes by exec.
Measured measured(const test::TempDir& dir, const std::string& line) {
    const std::string script = "cd '" + dir.path() + "' && exec " + line;
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    Measured run;
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) == pid) {
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.peakKiB = usage.ru_maxrss;
    }
    return run;
}

constexpr long boundKiB = 64 * 1024;
constexpr int64_t bigTrailer = int64_t{128} << 20;

std::string vo() { return std::string("'") + VO_BINARY + "'"; }

TEST(Memory, TrailerOfAnySizeGoesThroughAFixedBuffer) {
    test::TempDir dir;
    // 1000 bytes of samples, then 128 MiB of other bytes (sparse on disk).
    const std::string head = test::makeWav(test::WavShape(), test::tones(500, 2, 1));
    test::writeFile(dir.file("big.wav"), head);
    ASSERT_EQ(truncate(dir.file("big.wav").c_str(), static_cast<off_t>(head.size() + bigTrailer)),
              0);
    Measured r = measured(dir, vo() + " -quiet -threads=1 big.wav");
    EXPECT_EQ(r.status, 0);
    EXPECT_LT(r.peakKiB, boundKiB) << "compressing";
    r = measured(dir, vo() + " -quiet -threads=1 big.vo back.wav");
    EXPECT_EQ(r.status, 0);
    EXPECT_LT(r.peakKiB, boundKiB) << "restoring";
    EXPECT_EQ(std::system(
                  ("cmp -s '" + dir.file("big.wav") + "' '" + dir.file("back.wav") + "'").c_str()),
              0);
    // Through pipes both ways: spooled to disk, never held.
    r = measured(dir, "sh -c \"cat big.wav | " + vo() + " -quiet - piped.vo\"");
    EXPECT_EQ(r.status, 0);
    r = measured(dir, vo() + " -quiet -overwrite - piped.vo < big.wav");
    EXPECT_EQ(r.status, 0);
    EXPECT_LT(r.peakKiB, boundKiB) << "from standard input";
    r = measured(dir, vo() + " -console big.vo > /dev/null");
    EXPECT_EQ(r.status, 0);
    EXPECT_LT(r.peakKiB, boundKiB) << "to standard output";
}

TEST(Memory, HeaderChunksOverTheLimitAreRefusedUnread) {
    test::TempDir dir;
    // A 65 MiB "junk" chunk before the samples, over the 64 MiB limit.
    const uint32_t junk = 65u << 20;
    const std::string fmt = test::makeWav(test::WavShape(), {}).substr(12, 24);
    const std::string head = "RIFF" + le32(junk + 100) + "WAVE" + fmt + "junk" + le32(junk);
    test::writeFile(dir.file("junk.wav"), head);
    ASSERT_EQ(truncate(dir.file("junk.wav").c_str(), static_cast<off_t>(head.size() + junk)), 0);
    {
        std::FILE* f = std::fopen(dir.file("junk.wav").c_str(), "ab");
        const std::string data = "data" + le32(4) + std::string(4, '\0');
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
    const Measured r = measured(dir, vo() + " -quiet junk.wav 2> err.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_LT(r.peakKiB, boundKiB);
    EXPECT_NE(test::readFile(dir.file("err.txt"))
                  .find("has more than 67108864 bytes of chunks before its samples"),
              std::string::npos);
    EXPECT_FALSE(test::fileExists(dir.file("junk.vo")));
}

TEST(Memory, ClaimsBeyondTheBytesAllocateNothing) {
    test::TempDir dir;
    // A compressed header claiming a 2 GiB WAV header, then 1 MiB of zeros,
    // on standard input.
    test::writeFile(dir.file("long.vo"),
                    "VO03" + le32(0) + "WAVE" + le32(0x7FFFFFFF) + std::string(1 << 20, '\0'));
    Measured r = measured(dir, vo() + " -test -console < long.vo 2> err.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_LT(r.peakKiB, boundKiB);
    EXPECT_NE(test::readFile(dir.file("err.txt"))
                  .find("is damaged: the WAV header is longer than any vo writes."),
              std::string::npos)
        << test::readFile(dir.file("err.txt"));
    // A header claiming 2^31 - 1 samples over a few coded bytes.
    test::writeFile(dir.file("in.wav"), test::makeWav(test::WavShape(), test::tones(2000, 2, 1)));
    ASSERT_EQ(measured(dir, vo() + " -quiet in.wav").status, 0);
    std::string bytes = test::readFile(dir.file("in.vo"));
    bytes.replace(40, 4, le32(0x7FFFFFFF));
    test::writeFile(dir.file("count.vo"), bytes);
    r = measured(dir, vo() + " -test count.vo 2> err.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_LT(r.peakKiB, boundKiB);
    r = measured(dir, vo() + " -test -console < count.vo 2> err.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_LT(r.peakKiB, boundKiB);
}

}  // namespace
}  // namespace vo
