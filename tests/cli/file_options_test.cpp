// The real vo program with the options of everyday use: help and version,
// -outdir, -preserve, -delete, very long output names, interrupts in the
// middle of a batch, and the thread count under a narrowed affinity mask.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/run_vo.h"
#include "support/test_files.h"

namespace vo {
namespace {

using test::ShellResult;
using test::TempDir;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The arguments reach a shell as they stand, so a test can pass several options in one string but
// must itself quote a name that needs it.
ShellResult runVo(const TempDir& dir, const std::string& args) {
    return test::shell(dir, "vo " + args);
}

// The sample count covers both channels together: the default is 148456 values, and an odd count
// such as 1001 leaves one value without a partner. Tests call this again with the same arguments
// to get the expected bytes, so the result must depend on nothing but the arguments.
std::string sampleWav(size_t samples = 2 * 73728 + 1000, uint32_t seed = 5) {
    return test::makeWav(test::WavShape(), test::tones(samples, 2, seed));
}

// Names in dir that a run left behind while writing.
std::vector<std::string> temporaries(const TempDir& dir) {
    std::vector<std::string> found;
    // rfind with position 0 is a starts-with test, so a finished output such as "a.vo" does not
    // count as a temporary.
    for (const std::string& name : test::listDir(dir.path()))
        if (name.rfind(".vo-", 0) == 0) found.push_back(name);
    return found;
}

// The word struct is needed in the return type because the function stat hides the type of the
// same name. A failed call is reported but does not stop the test; the caller then gets the zeroed
// structure.
struct stat statOf(const std::string& path) {
    struct stat st = {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
}

TEST(InfoOptions, HelpAndVersionPrintAndExitZeroTouchingNothing) {
    TempDir dir;
    test::writeFile(dir.file("a.wav"), sampleWav(1000));
    // The bare usage text, then every option.
    const std::string usage = runVo(dir, "").out;
    const std::string help = runVo(dir, "--help").out;
    ASSERT_EQ(help.rfind(usage, 0), 0u);
    ASSERT_GT(help.size(), usage.size());
    const std::string version =
        "Vorund Compresser\nVersion 0.3c - lossless 16-bit WAV compression\n";
    struct Case {
        const char* args;
        std::string out;
    };
    for (const Case& c : {Case{"-h", help}, Case{"-help", help}, Case{"--help", help},
                          Case{"a.wav --help", help}, Case{"-version", version},
                          Case{"--version", version}, Case{"-overwrite a.wav -version", version}}) {
        const ShellResult r = runVo(dir, c.args);
        EXPECT_EQ(r.status, 0) << c.args;
        EXPECT_EQ(r.out, c.out) << c.args;
        EXPECT_EQ(r.err, "") << c.args;
    }
    EXPECT_EQ(test::listDir(dir.path()), std::vector<std::string>{"a.wav"});
    // Near misses stay command-line errors.
    for (const char* args : {"-H", "--h", "-v", "--versions", "help"}) {
        const ShellResult r = runVo(dir, args);
        EXPECT_EQ(r.status, 255) << args;
        EXPECT_THAT(r.err, StartsWith("Error - invalid command-line arguments")) << args;
    }
}

TEST(InfoOptions, HelpListsEveryOptionOfTheManualUnderItsGroup) {
    TempDir dir;
    const std::string help = runVo(dir, "--help").out;
    const std::string manual = test::readFile(std::string(VO_TEST_VECTORS) + "/../../doc/vo.1");
    const size_t options = manual.find(".SH OPTIONS\n");
    ASSERT_NE(options, std::string::npos);
    const size_t end = manual.find("\n.SH ", options + 1);
    std::istringstream lines(manual.substr(options, end - options));
    std::string line, group;
    size_t groupAt = 0;
    int seen = 0;
    while (std::getline(lines, line)) {
        if (line.rfind(".SS ", 0) == 0) {
            // The groups in the manual's order.
            group = line.substr(4);
            const size_t at = help.find("\n" + group + "\n");
            EXPECT_NE(at, std::string::npos) << group;
            EXPECT_GT(at, groupAt) << group;
            groupAt = at;
            continue;
        }
        // ".B \-noseek", ".BI \-threads= N", ".BR \-h ", " \-help ..."
        for (size_t at = line.find("\\-"); at != std::string::npos; at = line.find("\\-", at + 1)) {
            if (line[0] != '.' || line.rfind(".TP", 0) == 0) break;
            std::string option = "-";
            size_t k = at + 2;
            if (line.compare(k, 2, "\\-") == 0) {
                option += "-";
                k += 2;
            }
            while (k < line.size() && (std::isalnum(static_cast<unsigned char>(line[k])) ||
                                       line[k] == '=' || line[k] == '-'))
                option += line[k++];
            // Each option on a line of its group.
            size_t in = help.find(" " + option, groupAt);
            while (in != std::string::npos && option.back() != '=' &&
                   std::isalnum(static_cast<unsigned char>(help[in + 1 + option.size()])))
                in = help.find(" " + option, in + 1);
            EXPECT_NE(in, std::string::npos) << option << " (" << group << ")";
            const size_t nextGroup = help.find("\n\n", groupAt + group.size() + 2);
            EXPECT_LT(in, nextGroup) << option << " (" << group << ")";
            ++seen;
        }
    }
    EXPECT_GT(seen, 0);
}

// Runs the same work into a file, a pipe and a terminal, and looks for three marks in the output:
// the progress bar, the percentage and the note about an extra chunk. The chunk before the samples
// is there to provoke that note.
TEST(ConsoleText, ProgressOnlyOnATerminalAndChunkNotesOnlyThereOrUnderDebug) {
    TempDir dir;
    test::WavShape shape;
    shape.chunksBefore.push_back(test::chunk("LIST", "INFOabcd"));
    test::writeFile(dir.file("a.wav"), test::makeWav(shape, test::tones(3 * 73728, 2, 4)));
    const std::string note = "Encountered non-data block: LIST";
    struct Case {
        const char* line;  // run in dir; "vo" is the program
        bool progress, notes;
    };
    // The order of the rows matters: those that read a.vo restore the file written by the rows
    // before them. Both names exist after the first row, hence -overwrite throughout.
    for (const Case& c : {
             Case{"vo -overwrite a.wav", false, false},              // into a file
             Case{"vo -overwrite a.wav | cat", false, false},        // into a pipe
             Case{"vo -overwrite -debug a.wav | cat", false, true},  // notes asked for
             Case{"vo -overwrite a.vo | cat", false, false},         // restoring
             // On a terminal: script gives the program one.
             Case{"script -qec \"$VO -overwrite a.wav\" /dev/null", true, true},
             Case{"script -qec \"$VO -overwrite a.vo\" /dev/null", true, false},
         }) {
        // script hands its command to a shell of its own, where VO is not set because it is not
        // exported. The double quotes in the rows let the outer shell put the path in first. With
        // -e, script returns the program's exit status, which the status check relies on.
        const ShellResult r = test::shell(dir, std::string("VO='") + VO_BINARY + "'; " + c.line);
        EXPECT_EQ(r.status, 0) << c.line << r.err;
        EXPECT_EQ(r.out.find(" [****") != std::string::npos, c.progress) << c.line << r.out;
        // The percentage is expected just for compressing on a terminal. The last row has progress
        // set but names a.vo, so there the bar must appear without it.
        EXPECT_EQ(r.out.find("%) ") != std::string::npos,
                  c.progress && std::string(c.line).find(".wav") != std::string::npos)
            << c.line;
        EXPECT_EQ(r.out.find(note) != std::string::npos, c.notes) << c.line << r.out;
        // The text stops after the dot so that it fits rows working on a.wav as well as a.vo.
        EXPECT_NE(r.out.find("Finished a."), std::string::npos) << c.line;
    }
}

TEST(Messages, AFixedTextThatNamesNoFileEndsWithTheInputsName) {
    TempDir dir;
    test::writeFile(dir.file("a.wav"), sampleWav(3 * 73728));
    ASSERT_EQ(runVo(dir, "a.wav").status, 0);
    std::string damaged = test::readFile(dir.file("a.vo"));
    for (size_t i = 300; i + 100 < damaged.size(); i += 50) damaged[i] ^= 0x5a;
    test::writeFile(dir.file("d.vo"), damaged);
    test::writeFile(dir.file("t.vo"), damaged.substr(0, 100));
    const std::string internal = "Internal error - probably due to corrupt input file.";
    struct Case {
        const char* args;
        std::string err;
    };
    // Damaged coded data: the fixed text, then where the damage is and what
    // to do about it.
    const std::string where =
        "damaged in segment 0 (0.000 s to 2.508 s); use -salvage to save the rest\n";
    for (const Case& c : {
             Case{"-quiet d.vo", "\n" + internal + " (d.vo)\nError - d.vo: " + where},
             Case{"-quiet -console < d.vo",
                  "\n" + internal + " (standard input)\nError - standard input: " + where},
             // Cut short: as a file says it at open, after the fixed text.
             Case{"-quiet -console < t.vo",
                  "\nError - unexpected end of file. (standard input)\nError - file standard "
                  "input is damaged: it is cut short (at least " +
                      std::to_string(damaged.size() - 100) + " bytes missing).\n"},
             Case{"-quiet t.vo", "\nError - file t.vo is damaged: it is cut short (at least " +
                                     std::to_string(damaged.size() - 100) + " bytes missing).\n"},
             // A message that names the file already stays as it is.
             Case{"-quiet missing.vo", "\nFile missing.vo not found.\n"},
         }) {
        const ShellResult r = test::shell(dir, std::string("vo ") + c.args + " > /dev/null");
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
    }
}

// Inputs come from two different folders, and their own paths must not be repeated below the
// output folder. The second name also shows that an upper-case extension is accepted.
TEST(OutdirOption, OutputsGoToTheFolderInBothDirections) {
    TempDir dir;
    ASSERT_EQ(
        std::system(("mkdir -p '" + dir.file("in/sub") + "' '" + dir.file("out") + "'").c_str()),
        0);
    test::writeFile(dir.file("in/a.wav"), sampleWav(3000, 1));
    test::writeFile(dir.file("in/sub/b.WAV"), sampleWav(3000, 2));
    ShellResult r = runVo(dir, "-outdir=out in/a.wav in/sub/b.WAV");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::listDir(dir.file("out")), (std::vector<std::string>{"a.vo", "b.vo"}));
    // The trailing slash must make no difference to the folder. Both restored files get a
    // lower-case .wav, even the one whose source was b.WAV.
    r = runVo(dir, "-outdir=out/ out/a.vo out/b.vo");
    ASSERT_EQ(r.status, 0) << r.err;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two long binary strings, which
    // EXPECT_EQ would do.
    EXPECT_TRUE(test::readFile(dir.file("out/a.wav")) == sampleWav(3000, 1));
    EXPECT_TRUE(test::readFile(dir.file("out/b.wav")) == sampleWav(3000, 2));
}

TEST(OutdirOption, MissingFolderAndNameClashAreErrorsBeforeAnyFile) {
    TempDir dir;
    ASSERT_EQ(std::system(("mkdir -p '" + dir.file("x") + "' '" + dir.file("y") + "' '" +
                           dir.file("out") + "'")
                              .c_str()),
              0);
    test::writeFile(dir.file("x/song.wav"), sampleWav(1000, 1));
    test::writeFile(dir.file("y/song.wav"), sampleWav(1000, 2));
    test::writeFile(dir.file("file"), "not a folder");
    struct Case {
        const char* args;
        const char* message;
    };
    for (const Case& c : {
             Case{"-outdir=missing x/song.wav",
                  "Error - missing: cannot be used as the output folder: No such file or "
                  "directory\n"},
             Case{"-outdir=file x/song.wav",
                  "Error - file: cannot be used as the output folder: Not a directory\n"},
             Case{"-outdir=out x/song.wav y/song.wav",
                  "Error - x/song.wav and y/song.wav would both be written to out/song.vo; "
                  "nothing was done.\n"},
         }) {
        const ShellResult r = runVo(dir, c.args);
        EXPECT_EQ(r.status, 255) << c.args;
        EXPECT_EQ(r.err, c.message) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
    }
    EXPECT_TRUE(test::listDir(dir.file("out")).empty());
}

TEST(PreserveOption, OutputsTakeTheInputsTimesAndModeOnlyWhenAsked) {
    TempDir dir;
    test::writeFile(dir.file("a.wav"), sampleWav(4000));
    ASSERT_EQ(chmod(dir.file("a.wav").c_str(), 0640), 0);
    ASSERT_EQ(std::system(
                  ("touch -d '2001-02-03 04:05:06.123456789' '" + dir.file("a.wav") + "'").c_str()),
              0);
    ASSERT_EQ(runVo(dir, "-preserve a.wav").status, 0);
    const struct stat in = statOf(dir.file("a.wav"));
    const struct stat vo = statOf(dir.file("a.vo"));
    // The mask drops the file type bits from st_mode and keeps the permissions with the set-id and
    // sticky bits.
    EXPECT_EQ(vo.st_mode & 07777, 0640u);
    EXPECT_EQ(vo.st_mtim.tv_sec, in.st_mtim.tv_sec);
    EXPECT_EQ(vo.st_mtim.tv_nsec, in.st_mtim.tv_nsec);

    // And back: the restored file has the compressed file's, here the same.
    ASSERT_EQ(chmod(dir.file("a.vo").c_str(), 0604), 0);
    ASSERT_EQ(runVo(dir, "-preserve a.vo back.wav").status, 0);
    const struct stat back = statOf(dir.file("back.wav"));
    // a.vo was changed to 0604 while a.wav still has 0640, so this value can only have come from
    // the compressed file that was the input of this run.
    EXPECT_EQ(back.st_mode & 07777, 0604u);
    EXPECT_EQ(back.st_mtim.tv_sec, in.st_mtim.tv_sec);

    // Off by default: a new file has the time of its making.
    ASSERT_EQ(runVo(dir, "a.vo plain.wav").status, 0);
    // a.vo carries the time from 2001 as well, so a time copied without -preserve would fail here.
    // The margin of 1000000 seconds is about eleven and a half days.
    EXPECT_GT(statOf(dir.file("plain.wav")).st_mtim.tv_sec, in.st_mtim.tv_sec + 1000000);
}

// Gives each test a.wav together with the a.vo made from it, and keeps the bytes of that a.vo in
// good as the reference for what must be reproduced or left untouched.
class DeleteOption : public ::testing::Test {
  protected:
    void SetUp() override {
        test::writeFile(dir.file("a.wav"), sampleWav());
        ASSERT_EQ(runVo(dir, "a.wav").status, 0);
        good = test::readFile(dir.file("a.vo"));
    }
    TempDir dir;
    std::string good;
};

TEST_F(DeleteOption, RemovesTheInputOnceTheOutputIsProven) {
    // The fixture's output has to go first, because the run below does not pass -overwrite and an
    // existing output would be kept.
    std::remove(dir.file("a.vo").c_str());
    ShellResult r = runVo(dir, "-delete a.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(test::fileExists(dir.file("a.wav")));
    EXPECT_TRUE(test::readFile(dir.file("a.vo")) == good);
    r = runVo(dir, "-delete a.vo");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(test::fileExists(dir.file("a.vo")));
    // The first run removed a.wav, so the file read here is the one restored from a.vo, and the
    // round trip has to give back the original bytes.
    EXPECT_TRUE(test::readFile(dir.file("a.wav")) == sampleWav());
}

TEST_F(DeleteOption, KeepsTheInputAfterAnyErrorOrWarning) {
    // A CRC that does not match: the output is complete, the input stays.
    std::string badCrc = good;
    badCrc[45] = static_cast<char>(badCrc[45] ^ 1);
    test::writeFile(dir.file("crc.vo"), badCrc);
    ShellResult r = runVo(dir, "-delete crc.vo");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("Warning: CRC check failed! (crc.vo)"));
    EXPECT_THAT(r.err, HasSubstr("Warning: kept crc.vo: the CRC check failed.\n"));
    EXPECT_TRUE(test::readFile(dir.file("crc.vo")) == badCrc);

    // A warning of the encoder (odd stereo sample count): the output is
    // written, the input kept, and the run counts as failed.
    test::writeFile(dir.file("odd.wav"), sampleWav(1001));
    r = runVo(dir, "-delete odd.wav");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("Warning: kept odd.wav: wav file is stereo but has odd number "
                                 "of samples.\n"));
    EXPECT_TRUE(test::fileExists(dir.file("odd.wav")));
    EXPECT_TRUE(test::fileExists(dir.file("odd.vo")));

    // An ID3v2 tag in front of a compressed file is not restored: the WAV
    // file is written and the tagged file stays.
    test::Id3v2Shape tag;
    tag.frames = {{"TIT2", "Take one"}};
    test::writeFile(dir.file("tagged.vo"), test::id3v2Tag(tag) + good);
    r = runVo(dir, "-delete tagged.vo");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("Warning: kept tagged.vo: its ID3v2 tag is not restored.\n"));
    EXPECT_TRUE(test::readFile(dir.file("tagged.wav")) == sampleWav());
    EXPECT_TRUE(test::fileExists(dir.file("tagged.vo")));

    // A write error: the file may grow to 8 KiB only.
    r = test::shell(dir, "trap '' XFSZ; ulimit -f 16; vo -delete -overwrite a.wav");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("File too large"));
    EXPECT_TRUE(test::readFile(dir.file("a.wav")) == sampleWav());
    EXPECT_TRUE(test::readFile(dir.file("a.vo")) == good);

    // A failed verify: a byte of the input's first frame changes once the
    // encoder is past it (its output has grown), before the new file is
    // read back and compared with the input.
    std::remove(dir.file("a.vo").c_str());
    const std::string long60 = sampleWav(60 * 73728);
    test::writeFile(dir.file("f.wav"), long60);
    char changed[8];  // the byte at 1001, every bit flipped, as printf's octal escape
    std::snprintf(changed, sizeof changed, "\\%03o",
                  static_cast<unsigned>(static_cast<unsigned char>(long60[1001]) ^ 0xFF));
    r = test::shell(dir, std::string("'") + VO_BINARY +
                             "' -threads=1 -delete f.wav & pid=$!; n=0; while :; do "
                             "s=$(stat -c %s .vo-* 2>/dev/null | sort -n | tail -1); "
                             "[ \"${s:-0}\" -ge 400000 ] && break; [ $n -ge 6000 ] && break; "
                             "sleep 0.01; n=$((n+1)); done; "
                             "printf '" +
                             changed +
                             "' | dd of=f.wav bs=1 seek=1001 conv=notrunc 2>/dev/null; "
                             "wait $pid");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("Error - verification failed: f.vo does not decode to f.wav"));
    EXPECT_TRUE(test::fileExists(dir.file("f.wav")));
    EXPECT_FALSE(test::fileExists(dir.file("f.vo")));
    EXPECT_TRUE(temporaries(dir).empty());
}

TEST_F(DeleteOption, RefusesConsoleTestAndNohead) {
    struct Case {
        const char* args;
        const char* message;
    };
    for (const Case& c : {
             Case{"-delete -console a.vo", "Error - -delete: cannot be used with -console"},
             Case{"-delete -console", "Error - -delete: cannot be used with -console"},
             Case{"-delete -test a.vo", "Error - -delete: cannot be used with -test"},
             Case{"-delete -nohead a.vo x.wav", "Error - -delete: cannot be used with -nohead"},
         }) {
        const ShellResult r = runVo(dir, c.args);
        EXPECT_EQ(r.status, 255) << c.args;
        EXPECT_THAT(r.err, StartsWith(c.message)) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
    }
    EXPECT_TRUE(test::readFile(dir.file("a.vo")) == good);
    EXPECT_FALSE(test::fileExists(dir.file("x.wav")));
}

TEST(LongNames, AnOutputNameOf250BytesWorksBothWays) {
    TempDir dir;
    // 247 bytes plus ".vo" make 250. Common Linux file systems allow 255 bytes in a name, so a
    // temporary name that added more than five bytes to the output's name could not be created.
    const std::string stem(247, 'n');
    test::writeFile(dir.file(stem + ".wav"), sampleWav(3000));
    ASSERT_EQ(runVo(dir, "-verify '" + stem + ".wav'").status, 0);
    ASSERT_TRUE(test::fileExists(dir.file(stem + ".vo")));  // 250 bytes
    std::remove(dir.file(stem + ".wav").c_str());
    const std::string restored(246, 'r');  // "<246>.wav", from a 250-byte .vo name
    ASSERT_EQ(std::rename(dir.file(stem + ".vo").c_str(), dir.file(restored + "xyzw.vo").c_str()),
              0);
    // The input name has 246 + 7 = 253 bytes and the restored one 246 + 8 = 254, one below the
    // usual limit.
    const ShellResult r = runVo(dir, "'" + restored + "xyzw.vo'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(test::readFile(dir.file(restored + "xyzw.wav")) == sampleWav(3000));
    EXPECT_TRUE(temporaries(dir).empty());
}

// A child process of vo with its own streams, killed or waited for.
class Child {
  public:
    // cpus: the processors it may run on (none: as inherited). stdinFd is
    // duplicated onto its standard input when >= 0.
    Child(const TempDir& dir, const std::vector<std::string>& args, const std::vector<int>& cpus,
          int stdinFd = -1) {
        // The parent returns at once with the child's pid; the rest of the constructor runs in the
        // child and ends in execv or _exit. _exit leaves out the exit handlers and buffered output
        // inherited from the test process. The statuses 120, 121 and 122 tell which step failed.
        pid_ = fork();
        if (pid_ != 0) return;
        if (!cpus.empty()) {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int cpu : cpus) CPU_SET(cpu, &set);
            // Set before execv because the mask is kept across it, so the program already finds
            // the narrowed set when it starts.
            if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(120);
        }
        if (chdir(dir.path().c_str()) != 0) _exit(121);
        // The duplicate does not inherit close-on-exec, so a pipe end opened with O_CLOEXEC still
        // reaches the program as its standard input.
        if (stdinFd >= 0) dup2(stdinFd, 0);
        const int devNull = ::open("/dev/null", O_WRONLY);
        dup2(devNull, 1);
        dup2(devNull, 2);
        std::vector<char*> argv;
        std::string program = VO_BINARY;
        argv.push_back(program.data());
        // argv holds bare pointers into program and copies, so both must stay alive and unchanged
        // until execv has taken them over.
        std::vector<std::string> copies = args;
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        // A signal the test process ignores would stay ignored.
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
        execv(program.c_str(), argv.data());
        _exit(122);
    }
    pid_t pid() const { return pid_; }
    // The exit status (128 + n after a signal n that the program handled),
    // or -n when the signal killed it outright.
    int wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        // Once waited for, the pid may be given to another process. Clearing it keeps the
        // destructor from killing that one.
        pid_ = -1;
        // A program that handles SIGTERM and exits itself gives 143, while one killed outright by
        // SIGTERM gives -15, so the two cannot be confused.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    // Covers a test that leaves early through a failed ASSERT. A Child declared after its TempDir
    // is destroyed first, so the process is gone before the folder is.
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

  private:
    pid_t pid_ = -1;
};

TEST(Interrupts, MidwayThroughABatchNoTemporaryStaysAndNoOutputIsHarmed) {
    TempDir dir;
    constexpr int files = 6;
    std::vector<std::string> names;
    for (int i = 0; i < files; ++i) {
        const std::string name = std::string(1, static_cast<char>('a' + i));
        // 40 * 73728 values per file make the batch last long enough to be caught in the middle,
        // and the seed differs so that the files do too.
        test::writeFile(dir.file(name + ".wav"), sampleWav(40 * 73728, static_cast<uint32_t>(i)));
        names.push_back(name + ".wav");
    }
    // One file after another, and four at once on one thread each.
    struct Case {
        int number;
        const char* threads;
    };
    for (const Case& c :
         {Case{SIGINT, "-threads=1"}, Case{SIGTERM, "-threads=1"}, Case{SIGHUP, "-threads=1"},
          Case{SIGINT, "-threads=4"}, Case{SIGTERM, "-threads=4"}}) {
        const int number = c.number;
        SCOPED_TRACE(std::to_string(number) + " " + c.threads);
        std::vector<std::string> args = {"-overwrite", c.threads};
        args.insert(args.end(), names.begin(), names.end());
        // Puts the marker back for each signal. Later, a file that still reads "old" was not
        // replaced, and one that reads otherwise must be a complete new output.
        for (int i = 0; i < files; ++i)
            test::writeFile(dir.file(std::string(1, static_cast<char>('a' + i)) + ".vo"), "old");
        Child vo(dir, args, {});
        // Midway: the first file is in place and another one is being written.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // Waits until a.vo no longer holds the marker and a temporary exists, both at once. The
        // deadline ends the loop if that never happens.
        while (std::chrono::steady_clock::now() < deadline &&
               (test::readFile(dir.file("a.vo")) == "old" || temporaries(dir).empty()))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_FALSE(temporaries(dir).empty()) << "the batch ended before the signal";
        kill(vo.pid(), number);
        // The program must catch the signal, clean up and exit by itself: 130 for SIGINT, 143 for
        // SIGTERM and 129 for SIGHUP. An outright kill would give a negative number.
        EXPECT_EQ(vo.wait(), 128 + number);
        EXPECT_TRUE(temporaries(dir).empty());
        int replaced = 0, kept = 0;
        for (int i = 0; i < files; ++i) {
            const std::string name = std::string(1, static_cast<char>('a' + i)) + ".vo";
            if (test::readFile(dir.file(name)) == "old") {
                ++kept;
                continue;
            }
            ++replaced;
            EXPECT_EQ(runVo(dir, "-test " + name).status, 0) << name;
        }
        // a.vo was seen replaced before the signal, and a file still being written must not reach
        // its final name, so there has to be at least one of each kind.
        EXPECT_GE(replaced, 1);
        EXPECT_GE(kept, 1);
    }
}

// A private input never has a copy that others may read: not the temporary
// file while the run is stopped midway, not what SIGKILL leaves of it, not
// the output. As root the output also gets the input's owner and group.
TEST(PreserveOption, APrivateInputHasNoReadableCopyAtAnyTime) {
    TempDir dir;
    const std::vector<std::string> wavs = {"a.wav", "b.wav", "c.wav"};
    for (size_t i = 0; i < wavs.size(); ++i) {
        test::writeFile(dir.file(wavs[i]), sampleWav(40 * 73728, static_cast<uint32_t>(i)));
        ASSERT_EQ(runVo(dir, wavs[i]).status, 0);
    }
    const bool root = geteuid() == 0;
    struct Case {
        std::vector<std::string> inputs;
        std::vector<std::string> outputs;
    };
    for (const Case& c : {Case{wavs, {"a.vo", "b.vo", "c.vo"}},
                          Case{{"a.vo", "b.vo", "c.vo"}, {"a.wav", "b.wav", "c.wav"}}}) {
        SCOPED_TRACE(c.inputs[0]);
        for (const std::string& input : c.inputs) {
            ASSERT_EQ(chmod(dir.file(input).c_str(), 0600), 0);
            if (root) {
                ASSERT_EQ(chown(dir.file(input).c_str(), 4321, 4322), 0);
            }
        }
        std::vector<std::string> args = {"-preserve", "-overwrite", "-threads=1"};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        const mode_t mask = umask(022);
        Child vo(dir, args, {});
        umask(mask);
        // Stopped while a temporary file is there.
        std::vector<std::string> pending;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (pending.empty() && std::chrono::steady_clock::now() < deadline) {
            if (!temporaries(dir).empty()) {
                kill(vo.pid(), SIGSTOP);
                pending = temporaries(dir);
                if (pending.empty()) kill(vo.pid(), SIGCONT);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(pending.empty()) << "the batch ended before it was stopped";
        for (const std::string& name : pending)
            EXPECT_EQ(statOf(dir.file(name)).st_mode & 077, 0u) << name;
        kill(vo.pid(), SIGKILL);
        EXPECT_EQ(vo.wait(), -SIGKILL);
        for (const std::string& name : pending) {
            EXPECT_EQ(statOf(dir.file(name)).st_mode & 077, 0u) << name;
            std::remove(dir.file(name).c_str());
        }

        ASSERT_EQ(runVo(dir, "-preserve -overwrite " + c.inputs[0]).status, 0);
        const struct stat out = statOf(dir.file(c.outputs[0]));
        EXPECT_EQ(out.st_mode & 07777, 0600u);
        if (root) {
            EXPECT_EQ(out.st_uid, 4321u);
            EXPECT_EQ(out.st_gid, 4322u);
        }
    }
}

// Whether process pid holds a file lock (flock) on path.
bool lockedBy(pid_t pid, const std::string& path) {
    struct stat st = {};
    if (stat(path.c_str(), &st) != 0) return false;
    // "1: FLOCK  ADVISORY  WRITE 4321 08:01:131081 0 EOF"
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string id, kind, mode, access, device;
        long owner = 0;
        if (!(fields >> id >> kind >> mode >> access >> owner >> device) || kind != "FLOCK" ||
            owner != pid)
            continue;
        const size_t cut = device.rfind(':');
        if (cut != std::string::npos && device.substr(cut + 1) == std::to_string(st.st_ino))
            return true;
    }
    return false;
}

// Stops vo (SIGSTOP) while it writes a temporary file; returns the
// temporaries there at that moment other than those in known. A file is
// only taken once vo holds its lock: until then it is being made.
std::vector<std::string> stopWhileWriting(const TempDir& dir, Child& vo,
                                          const std::vector<std::string>& known = {}) {
    const auto fresh = [&] {
        std::vector<std::string> found;
        for (const std::string& name : temporaries(dir))
            if (std::find(known.begin(), known.end(), name) == known.end() &&
                lockedBy(vo.pid(), dir.file(name)))
                found.push_back(name);
        return found;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!fresh().empty()) {
            kill(vo.pid(), SIGSTOP);
            const std::vector<std::string> pending = fresh();
            if (!pending.empty()) return pending;
            kill(vo.pid(), SIGCONT);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return {};
}

// What SIGKILL leaves of a run goes with the next run that writes the same
// output; temporaries of other outputs stay, and so does one that a running
// (here stopped) vo is still writing.
TEST(Interrupts, ALaterRunRemovesOnlyItsOwnOutputsAbandonedTemporaries) {
    TempDir dir;
    for (const char* name : {"a.wav", "b.wav"})
        test::writeFile(dir.file(name), sampleWav(40 * 73728, name[0]));
    std::vector<std::string> left;
    for (const char* name : {"a.wav", "b.wav"}) {
        Child vo(dir, {"-threads=1", name}, {});
        const std::vector<std::string> pending = stopWhileWriting(dir, vo, left);
        ASSERT_EQ(pending.size(), 1u) << name;
        kill(vo.pid(), SIGKILL);
        vo.wait();
        left.push_back(pending[0]);
    }
    ASSERT_NE(left[0], left[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_EQ(runVo(dir, "a.wav").status, 0);
    EXPECT_EQ(temporaries(dir), std::vector<std::string>{left[1]});

    // b's leftover goes with this run; its own temporary then is the only one.
    Child writing(dir, {"-threads=1", "b.wav"}, {});
    const std::vector<std::string> live = stopWhileWriting(dir, writing, left);
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(temporaries(dir), live);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_EQ(runVo(dir, "-overwrite b.wav").status, 0);
    EXPECT_EQ(temporaries(dir), live);
    kill(writing.pid(), SIGCONT);
    // The stopped run finds b.vo taken by the other one and keeps it.
    EXPECT_NE(writing.wait(), 0);
    EXPECT_TRUE(temporaries(dir).empty());
    EXPECT_EQ(runVo(dir, "-test b.vo").status, 0);
}

// The number of threads of a running process.
int threadsOf(pid_t pid) {
    // Linux lists the thread count on a line starting with "Threads:". The 8 skipped characters
    // are that label, and atoi passes over the blank after it. The result is 0 if the process is
    // gone.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
    return 0;
}

TEST(ThreadCount, TheDefaultFollowsTheAffinityMask) {
    cpu_set_t mine;
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    // The child is given processors from the test's own mask, since asking for ones outside it may
    // be refused, for example in a container.
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &mine)) allowed.push_back(cpu);
    TempDir dir;
    test::writeFile(dir.file("long.wav"), sampleWav(64 * 73728));
    ASSERT_EQ(runVo(dir, "long.wav").status, 0);
    const std::string coded = test::readFile(dir.file("long.vo"));

    for (size_t cpus : {size_t{1}, size_t{2}}) {
        if (cpus > allowed.size()) continue;
        SCOPED_TRACE(cpus);
        // Decoding standard input: the program waits for the rest of the
        // file with its threads started.
        int pipeFds[2];
        // Close-on-exec: the child must hold no write end of its own input.
        ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
        Child vo(dir, {"-console"}, std::vector<int>(allowed.begin(), allowed.begin() + cpus),
                 pipeFds[0]);
        close(pipeFds[0]);
        // The last quarter is held back so that the decoder cannot finish. The part is normally
        // far larger than a pipe's buffer, so the write returns once the program has read most of
        // it and is well into decoding.
        const size_t part = coded.size() * 3 / 4;
        ASSERT_EQ(write(pipeFds[1], coded.data(), part), static_cast<ssize_t>(part));
        int most = 0;
        for (int i = 0; i < 100; ++i) {
            // Takes the highest of 100 readings spread over about a second, because the workers
            // may not have started at the first one.
            most = std::max(most, threadsOf(vo.pid()));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Closing the last write end gives the program its end of input; without it the wait below
        // would not return. The stream is incomplete, so the exit status is not looked at.
        close(pipeFds[1]);
        vo.wait();
        // The calling thread, and one worker per processor beside it.
        if (cpus == 1) {
            EXPECT_EQ(most, 1);
        }
        // Also proves that the count was read at all, since threadsOf gives 0 when it finds no
        // line.
        EXPECT_GE(most, 1);
        // For two processors that is at most 3 threads. A default taken from the whole machine
        // instead of the mask would exceed this on a larger one.
        EXPECT_LE(most, static_cast<int>(cpus) + 1);
    }
}

}  // namespace
}  // namespace vo
