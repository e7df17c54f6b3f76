// FileStream: the end-of-file tolerance, little-endian integers, the output
// rules (existing files, temporary names, failures) and the console history.
#include "io/file_stream.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <set>

#include "common/error.h"
#include "io/temporary_files.h"
#include "support/test_files.h"

namespace vo {
namespace {

using test::errorOf;
using test::fileExists;
using test::listDir;
using test::readFile;
using test::TempDir;
using test::writeFile;

// googletest constructs a new fixture object for each test, so tests do not share dir and may
// reuse the same file names.
class FileStreamTest : public ::testing::Test {
  protected:
    TempDir dir;
};

// The read that first comes up short already counts as one of the four, so the loop below makes
// only three more before the throw.
TEST_F(FileStreamTest, FourReadsAtTheEndAreToleratedTheFifthThrows) {
    writeFile(dir.file("four"), "abcd");
    FileStream in(dir.file("four"), true);
    char buffer[10];
    // The filler shows which bytes a short read touches: four arrive, and the six behind them must
    // keep their old value.
    std::fill(std::begin(buffer), std::end(buffer), 'x');
    in.read(buffer, 10);  // first read that finds the end
    EXPECT_EQ(std::string(buffer, 10), "abcdxxxxxx");
    EXPECT_TRUE(in.atEnd());
    for (int i = 2; i <= 4; ++i) EXPECT_NO_THROW(in.read(buffer, 1)) << "read " << i;
    EXPECT_EQ(errorOf([&] { in.read(buffer, 1); }), "Error - unexpected end of file.");
}

TEST_F(FileStreamTest, ReadsBeforeTheEndDoNotCount) {
    writeFile(dir.file("f"), std::string(100, 'z'));
    FileStream in(dir.file("f"), true);
    char b[10];
    // Ten reads of ten bytes use up the file exactly. None of them comes up short, so the end has
    // not been noticed yet and the full tolerance of four is still there for the next loop.
    for (int i = 0; i < 10; ++i) in.read(b, 10);
    EXPECT_FALSE(in.atEnd());
    for (int i = 0; i < 4; ++i) in.read(b, 10);
    EXPECT_THROW(in.read(b, 10), Error);
}

TEST_F(FileStreamTest, IntegersAreLittleEndianAndMissingBytesReadAsZero) {
    {
        // The stream lives in its own block and is committed there, because the bytes reach the
        // name ints only through commit.
        FileStream out(dir.file("ints"), false);
        out.writeInt32(1);
        out.writeInt32(-2);
        out.writeByte(0xAB);
        out.writeInt32(0x01020304);
        out.commit();
    }
    // The length 13 (4 + 4 + 1 + 4) is passed because the literal holds zero bytes, at which a
    // plain C string would end. -2 is 0xFFFFFFFE and so is stored as FE FF FF FF.
    EXPECT_EQ(readFile(dir.file("ints")),
              std::string("\x01\x00\x00\x00\xFE\xFF\xFF\xFF\xAB\x04\x03\x02\x01", 13));
    writeFile(dir.file("short"), std::string("\x01\x02", 2));
    FileStream in(dir.file("ints"), true);
    EXPECT_EQ(in.readInt32(), 1);
    EXPECT_EQ(in.readInt32(), -2);
    EXPECT_EQ(in.readByte(), 0xAB);
    EXPECT_EQ(in.readInt32(), 0x01020304);
    FileStream cut(dir.file("short"), true);
    // Only 01 02 are there; the two missing high bytes count as zero, which gives 0x00000201.
    EXPECT_EQ(cut.readInt32(), 0x0201);
    // Nothing is left for this read, yet it is still within the end-of-file tolerance and gives
    // zero instead of throwing.
    EXPECT_EQ(cut.readByte(), 0);
}

TEST_F(FileStreamTest, TellSeekAndSeekFromEnd) {
    writeFile(dir.file("digits"), "0123456789");
    FileStream in(dir.file("digits"), true);
    char b[3];
    // Three back from the end of ten bytes is position 7, so the read takes 7, 8 and 9 and stops
    // exactly at position 10.
    in.seekFromEnd(3);
    in.read(b, 3);
    EXPECT_EQ(std::string(b, 3), "789");
    EXPECT_EQ(in.tell(), 10);
    // Standing at the last position is not enough for atEnd: it turns true once a read has asked
    // for a byte that is not there, as the last getByte below does.
    EXPECT_FALSE(in.atEnd());
    in.seek(2);
    in.read(b, 3);
    EXPECT_EQ(std::string(b, 3), "234");
    EXPECT_EQ(in.tell(), 5);
    uint8_t c = 0;
    in.seek(9);
    EXPECT_TRUE(in.getByte(c));
    EXPECT_EQ(c, '9');
    // getByte reports the end through its result, so a caller can loop on it without handling an
    // exception.
    EXPECT_FALSE(in.getByte(c));
    EXPECT_TRUE(in.atEnd());
}

// Both slash and backslash end the directory part, whatever the platform, and a name without
// either is shown whole. The refusal to overwrite shortens the name in the same way and must leave
// the old contents alone.
TEST_F(FileStreamTest, NamesInMessagesLeaveOutTheDirectory) {
    struct Case {
        std::string name;
        std::string message;
    };
    const Case cases[] = {
        {dir.file("sub/song.wav"), "File song.wav not found."},
        {"C:\\music\\song.wav", "File song.wav not found."},
        {"no_dir_here.vo", "File no_dir_here.vo not found."},
    };
    for (const Case& c : cases) EXPECT_EQ(errorOf([&] { FileStream s(c.name, true); }), c.message);

    writeFile(dir.file("old.vo"), "old");
    EXPECT_EQ(errorOf([&] { FileStream s(dir.file("old.vo"), false); }),
              "File old.vo already exists, skipping (-overwrite forces overwrite).");
    EXPECT_EQ(readFile(dir.file("old.vo")), "old");
}

// Output goes to a temporary file in the same directory, and commit puts it in place of the
// target. Until then a reader of out.vo sees the old contents, even after a flush.
TEST_F(FileStreamTest, OutputAppearsUnderItsNameOnlyOnCommit) {
    writeFile(dir.file("out.vo"), "old contents");
    {
        FileStream out(dir.file("out.vo"), false, true);
        out.write("new", 3);
        out.flush();
        EXPECT_EQ(readFile(dir.file("out.vo")), "old contents");
        EXPECT_EQ(listDir(dir.path()).size(), 2u);  // the old file and the temporary one
        out.commit();
    }
    EXPECT_EQ(readFile(dir.file("out.vo")), "new");
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"out.vo"});
}

TEST_F(FileStreamTest, TemporaryNamesAreShortHiddenAndClearedByAnInterrupt) {
    // The longest name a file system takes (255 bytes) still works: the
    // temporary name does not grow with it.
    const std::string longName = dir.file(std::string(252, 'x') + ".vo");
    FileStream a(longName, false);
    FileStream b(dir.file("b.vo"), false);
    a.write("a", 1);
    b.write("b", 1);
    std::vector<std::string> names = listDir(dir.path());
    ASSERT_EQ(names.size(), 2u);
    for (const std::string& name : names) {
        EXPECT_EQ(name.size(), 10u) << name;
        EXPECT_EQ(name.rfind(".vo-", 0), 0u) << name;
    }
    EXPECT_NE(names[0], names[1]);
    EXPECT_EQ((std::set<std::string>{a.pendingName(), b.pendingName()}),
              (std::set<std::string>{dir.file(names[0]), dir.file(names[1])}));
    a.commit();
    EXPECT_EQ(readFile(longName), "a");
    // What the interrupt handler does, in a child process that shares the
    // table (the handler ends the process, and no file is made after it):
    // the open one goes, the committed one stays.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        removeTemporaryFiles();
        _exit(0);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{std::string(252, 'x') + ".vo"});
}

// Covers the two ways of giving up: fresh is simply destroyed, replacing is closed first. Neither
// counts as a commit, so both temporary files must go and the existing target must survive.
TEST_F(FileStreamTest, UncommittedOutputLeavesNothingBehind) {
    writeFile(dir.file("keep.vo"), "precious");
    {
        FileStream fresh(dir.file("fresh.vo"), false, true);
        fresh.write("partial", 7);
        FileStream replacing(dir.file("keep.vo"), false, true);
        replacing.write("partial", 7);
        replacing.close();  // closed but never committed
    }
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"keep.vo"});
    EXPECT_EQ(readFile(dir.file("keep.vo")), "precious");
}

// A writer that ended without cleaning up (here a child that exits at once)
// leaves its temporary file unlocked. An output opened later removes it
// when it was changed before the time the caller gives (the start of the
// caller's run), and keeps it otherwise: each stream goes by its own caller's
// time, not one taken once for the whole process.
TEST_F(FileStreamTest, AnAbandonedTemporaryGoesWhenOlderThanTheCallersStart) {
    const std::string out = dir.file("out.vo");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FileStream abandoned(out, false);
        _exit(0);  // no destructor: the temporary stays
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::vector<std::string> left = listDir(dir.path());
    ASSERT_EQ(left.size(), 1u);
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    {
        // A run that started after the temporary was left (its own start
        // is later than the leftover's change) removes it, ...
        FileStream later(out, false, true, nullptr, now + 60);
        EXPECT_FALSE(fileExists(dir.file(left[0])));
    }
    {
        const pid_t again = fork();
        ASSERT_GE(again, 0);
        if (again == 0) {
            FileStream abandoned(out, false);
            _exit(0);
        }
        ASSERT_EQ(waitpid(again, &status, 0), again);
    }
    const std::vector<std::string> second = listDir(dir.path());
    ASSERT_EQ(second.size(), 1u);
    // ... one that started before keeps it: it may be a writer of its own run.
    FileStream earlier(out, false, true, nullptr, now - 60);
    EXPECT_TRUE(fileExists(dir.file(second[0])));
    EXPECT_EQ(listDir(dir.path()).size(), 2u);
}

// The check has to look for the directory entry itself. A test that tries to open the target would
// take the dangling link for a free name.
TEST_F(FileStreamTest, AnExistingEntryIsNeverReplacedWithoutOverwrite) {
    // A directory, and a dangling link, cannot be opened for reading but exist.
    ASSERT_EQ(std::system(("mkdir '" + dir.file("d.vo") + "'").c_str()), 0);
    ASSERT_EQ(std::system(("ln -s nowhere '" + dir.file("link.vo") + "'").c_str()), 0);
    for (const char* name : {"d.vo", "link.vo"})
        EXPECT_EQ(errorOf([&] { FileStream s(dir.file(name), false); }),
                  std::string("File ") + name +
                      " already exists, skipping (-overwrite forces overwrite).");
}

// The check at open passes here because the name is still free, so commit has to refuse by itself.
// A file, a dangling link and a directory are each put in the way, since a rename treats them
// differently.
TEST_F(FileStreamTest, ANameTakenAfterOpenIsKeptAndCommitFails) {
    // Someone else creates the output between the check at open and commit.
    struct Case {
        const char* name;
        const char* make;
    };
    const Case cases[] = {
        {"file.vo", "echo theirs > '%s'"},
        {"link.vo", "ln -s nowhere '%s'"},
        {"dir.vo", "mkdir '%s'"},
    };
    for (const Case& c : cases) {
        const std::string target = dir.file(c.name);
        FileStream out(target, false);
        out.write("ours", 4);
        char command[512];
        // The format string comes from the table above and holds a single %s, which takes the full
        // target path.
        std::snprintf(command, sizeof command, c.make, target.c_str());
        ASSERT_EQ(std::system(command), 0) << command;
        EXPECT_EQ(errorOf([&] { out.commit(); }),
                  std::string("File ") + c.name +
                      " already exists, skipping (-overwrite forces overwrite).");
        // A failed commit also gives up the temporary file, so the stream no longer has a name
        // pending.
        EXPECT_TRUE(out.pendingName().empty());
    }
    EXPECT_EQ(readFile(dir.file("file.vo")), "theirs\n");
    // Only the three newcomers may be left; a temporary file that outlived its failed commit would
    // show up as an additional entry.
    EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"dir.vo", "file.vo", "link.vo"}));

    // With overwriting the newcomer is replaced, as an existing file is.
    FileStream out(dir.file("late.vo"), false, true);
    out.write("ours", 4);
    writeFile(dir.file("late.vo"), "theirs");
    out.commit();
    EXPECT_EQ(readFile(dir.file("late.vo")), "ours");
}

// Here the message gives the whole path of the requested output, not the temporary name, although
// the temporary file is what the missing directory prevents.
TEST_F(FileStreamTest, OutputThatCannotBeCreatedNamesFileAndReason) {
    const std::string name = dir.file("missing/out.vo");
    EXPECT_EQ(errorOf([&] { FileStream s(name, false); }),
              "Error - cannot create file " + name + ": No such file or directory");
}

// With overwriting allowed, opening succeeds and the directory gets in the way only when commit
// tries to replace it. The system's reason is left out of the comparison, which covers just the
// start of the message.
TEST_F(FileStreamTest, CommitOverADirectoryFailsAndRemovesTheTemporary) {
    ASSERT_EQ(std::system(("mkdir '" + dir.file("d.vo") + "'").c_str()), 0);
    FileStream out(dir.file("d.vo"), false, true);
    out.write("x", 1);
    const std::string message = errorOf([&] { out.commit(); });
    EXPECT_EQ(message.rfind("Error - cannot create file " + dir.file("d.vo") + ": ", 0), 0u)
        << message;
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"d.vo"});
}

TEST_F(FileStreamTest, OpeningADirectoryIsAnErrorNamingIt) {
    ASSERT_EQ(std::system(("mkdir '" + dir.file("d.vo") + "'").c_str()), 0);
    // Built empty and opened afterwards, so that the object still exists after the throw and
    // isOpen can be asked. A throwing constructor would leave nothing to ask.
    FileStream in;
    EXPECT_EQ(errorOf([&] { in.open(dir.file("d.vo"), true); }),
              "Error - " + dir.file("d.vo") + " is a directory, not a compressed file.");
    EXPECT_FALSE(in.isOpen());
}

// On Linux /dev/full can be opened, but writing to it fails with ENOSPC. Three bytes stay in the
// stdio buffer, so the error appears at flush; a mebibyte does not fit there, so write itself has
// to report it.
TEST_F(FileStreamTest, WriteFailuresThrowNamingTheStream) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (!full) GTEST_SKIP() << "no /dev/full";
    {
        FileStream out;
        out.openConsole(full, false);
        out.write("abc", 3);  // buffered
        EXPECT_EQ(errorOf([&] { out.flush(); }),
                  "Error - cannot write standard output: No space left on device");
    }
    {
        FileStream out;
        out.openConsole(full, false);
        const std::string big(1 << 20, 'x');
        EXPECT_EQ(errorOf([&] { out.write(big.data(), big.size()); }),
                  "Error - cannot write standard output: No space left on device");
    }
    // Both streams only borrowed the handle and left it open, so the test closes it.
    std::clearerr(full);
    std::fclose(full);
}

// A file-size limit makes writes to a named file fail the way a full disk does.
class FileSizeLimit {
  public:
    // Lowers just the soft limit and keeps the hard one, because an unprivileged process may raise
    // the soft limit again up to the hard limit but not the hard limit itself.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
        // ignored, the write fails with EFBIG instead, so this has to come before the limit is
        // set.
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // The limit goes back first, so the signal is still ignored for as long as the small limit
        // holds.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

  private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

TEST_F(FileStreamTest, NamedWriteAndCloseFailuresThrowAndLeaveNothing) {
    const std::string name = dir.file("big.vo");
    {
        FileSizeLimit limit(1000);
        // Declared after limit and so destroyed before it: the temporary file is cleaned up while
        // the limit still holds.
        FileStream out(name, false);
        const std::string bytes(1 << 20, 'x');  // more than the stdio buffer
        EXPECT_EQ(errorOf([&] { out.write(bytes.data(), bytes.size()); }),
                  "Error - cannot write " + name + ": File too large");
    }
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{});
    {
        FileSizeLimit limit(1000);
        FileStream out(name, false);
        // 1100 bytes exceed the limit by 100, but write only buffers them. The failure therefore
        // comes up when commit empties the buffer, and must still stop the file from appearing.
        const std::string bytes(1100, 'x');  // fits the stdio buffer, fails when written out
        out.write(bytes.data(), bytes.size());
        EXPECT_EQ(errorOf([&] { out.commit(); }),
                  "Error - cannot write " + name + ": File too large");
    }
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{});
}

// Feeds a regular file through openConsole to test stepping back. The fixture owns handle_ and the
// stream only uses it; feed must run before any read.
class ConsoleInputTest : public FileStreamTest {
  protected:
    // A console stream over a file holding the bytes 0, 1, 2, ... (mod 256).
    void feed(size_t size) {
        std::string bytes(size, '\0');
        // Each byte equals its own position modulo 256, so a wrong seek shows up as wrong values
        // and range(from, to) gives the expected bytes for a span of positions.
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i & 0xFF);
        writeFile(dir.file("stdin"), bytes);
        handle_ = std::fopen(dir.file("stdin").c_str(), "rb");
        ASSERT_NE(handle_, nullptr);
        in.openConsole(handle_, true);
    }
    void TearDown() override {
        // The stream lets go of the handle before fclose makes it invalid.
        in.close();
        if (handle_) std::fclose(handle_);
        FileStreamTest::TearDown();
    }
    std::vector<uint8_t> readBytes(size_t n) {
        // 0xEE marks the places a short read leaves unfilled.
        std::vector<uint8_t> b(n, 0xEE);
        in.read(b.data(), n);
        return b;
    }
    static std::vector<uint8_t> range(int from, int to) {
        std::vector<uint8_t> v;
        for (int i = from; i < to; ++i) v.push_back(static_cast<uint8_t>(i));
        return v;
    }
    FileStream in;
    std::FILE* handle_ = nullptr;
};

TEST_F(ConsoleInputTest, StepBackDeliversTheSameBytesAgain) {
    feed(300);
    EXPECT_EQ(readBytes(100), range(0, 100));
    // consoleSeek takes an absolute position, not a distance: from 100 to 70 is a step back of 30
    // bytes.
    in.consoleSeek(70);
    EXPECT_EQ(in.tell(), 70);
    EXPECT_EQ(readBytes(30), range(70, 100));
    // The 30 repeated bytes end the replay, and reading has to go on at 100 without a gap or a
    // repeat.
    EXPECT_EQ(readBytes(10), range(100, 110));
}

TEST_F(ConsoleInputTest, StepBackSpansReadsWithinTheHistory) {
    feed(300);
    readBytes(50);
    readBytes(20);                            // history: 16 bytes of the first read, then these 20
    // The oldest byte still kept is at 34: the second read covers 50 to 69, and the 16 bytes kept
    // before it start at 50 - 16.
    in.consoleSeek(70 - 36);                  // as far back as the history reaches
    EXPECT_EQ(readBytes(10), range(34, 44));  // delivered from the history only
    EXPECT_EQ(readBytes(30), range(44, 74));  // the rest of the history, then new bytes
    uint8_t c = 0;
    // The stream is at 74 after the mixed read, so this steps back two bytes, past the point where
    // history and new bytes met.
    in.consoleSeek(72);
    ASSERT_TRUE(in.getByte(c));
    EXPECT_EQ(c, 72);
}

TEST_F(ConsoleInputTest, StepBackBeyondTheHistoryFailsAndLeavesTheStreamUsable) {
    feed(300);
    readBytes(50);
    readBytes(20);
    // 33 is one byte before the oldest kept position, 34, so it is the nearest target that must
    // fail. The next read then continues at 70 as if no seek had been tried.
    EXPECT_EQ(errorOf([&] { in.consoleSeek(33); }), "Unable to seek - corrupt input file?");
    EXPECT_EQ(readBytes(5), range(70, 75));
}

TEST_F(ConsoleInputTest, ForwardSeekSkips) {
    feed(300);
    readBytes(10);
    in.consoleSeek(200);
    EXPECT_EQ(readBytes(3), range(200, 203));
    EXPECT_EQ(in.tell(), 203);
}

TEST_F(ConsoleInputTest, StepBackAfterAShortReadAtTheEnd) {
    // The bit reader reads past the end of the last segment and then steps
    // back to the bytes that follow it.
    feed(50);
    readBytes(40);
    // The position must advance by the 10 bytes that arrived, not the 20 requested. It then stands
    // at 50, and the seek to 45 goes back five bytes.
    const std::vector<uint8_t> tail = readBytes(20);  // 10 bytes, then 10 not filled
    EXPECT_EQ(std::vector<uint8_t>(tail.begin(), tail.begin() + 10), range(40, 50));
    in.consoleSeek(45);
    EXPECT_EQ(readBytes(5), range(45, 50));
}

TEST_F(ConsoleInputTest, EndOfFileRuleAppliesToTheConsole) {
    feed(4);
    // The first read already runs into the end with four bytes, the loop makes reads two to four,
    // and the fifth throws, as for a named file.
    readBytes(10);
    for (int i = 0; i < 3; ++i) readBytes(1);
    EXPECT_EQ(errorOf([&] { readBytes(1); }), "Error - unexpected end of file.");
}

}  // namespace
}  // namespace vo
