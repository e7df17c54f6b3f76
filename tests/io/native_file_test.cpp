// The POSIX side of the file layer: creation that never opens an existing
// file, the no-replace rename, existence that counts every directory entry,
// folders and file times, and the writer's lock on temporary files. (The
// Windows side is tested under Wine: tests/windows.)
#include "io/native_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <functional>

#include "support/test_files.h"

namespace vo {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// Tries a regular file and a dangling link, for creation must treat both as taken. A free name
// then gives an ordinary stream that the caller writes and closes.
TEST(NativeFile, CreationNeverOpensAnExistingEntry) {
    TempDir dir;
    const std::string kept = dir.file("kept.vo");
    writeFile(kept, "kept");
    // A symbolic link to a file that is not there yet: creating through it
    // would make a file somewhere else.
    const std::string link = dir.file("link.vo");
    ASSERT_EQ(symlink(dir.file("elsewhere.vo").c_str(), link.c_str()), 0);
    for (const std::string& name : {kept, link}) {
        // Cleared first, so that EEXIST must come from the call below and not from the round
        // before.
        errno = 0;
        EXPECT_EQ(native::createNew(name), nullptr) << name;
        EXPECT_EQ(errno, EEXIST) << name;
        EXPECT_TRUE(native::exists(name)) << name;
    }
    EXPECT_EQ(readFile(kept), "kept");
    // Had creation followed the link, this file would now exist.
    EXPECT_FALSE(native::exists(dir.file("elsewhere.vo")));

    std::FILE* made = native::createNew(dir.file("new.vo"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(std::fwrite("new", 1, 3, made), 3u);
    EXPECT_EQ(std::fclose(made), 0);
    EXPECT_EQ(readFile(dir.file("new.vo")), "new");
}

// The steps build on each other: the refused rename must leave a.tmp in place for the second one,
// which makes b.vo, and replaceFile then moves that over the old a.vo.
TEST(NativeFile, RenamesWithoutReplacingLeaveTheTargetAsItWas) {
    TempDir dir;
    writeFile(dir.file("a.tmp"), "new");
    writeFile(dir.file("a.vo"), "old");
    EXPECT_EQ(native::renameWithoutReplacing(dir.file("a.tmp"), dir.file("a.vo")),
              native::Placed::exists);
    EXPECT_EQ(readFile(dir.file("a.vo")), "old");
    EXPECT_EQ(readFile(dir.file("a.tmp")), "new");
    EXPECT_EQ(native::renameWithoutReplacing(dir.file("a.tmp"), dir.file("b.vo")),
              native::Placed::done);
    EXPECT_FALSE(native::exists(dir.file("a.tmp")));
    EXPECT_EQ(readFile(dir.file("b.vo")), "new");
    // A missing source is told apart from a taken target: failed, with the reason left in errno.
    EXPECT_EQ(native::renameWithoutReplacing(dir.file("none"), dir.file("c.vo")),
              native::Placed::failed);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(native::replaceFile(dir.file("b.vo"), dir.file("a.vo")));
    EXPECT_EQ(readFile(dir.file("a.vo")), "new");
    EXPECT_TRUE(native::removeFile(dir.file("a.vo")));
    // The first call has already removed the file, so removing it again must report failure.
    EXPECT_FALSE(native::removeFile(dir.file("a.vo")));
}

TEST(NativeFile, FoldersAndTimes) {
    TempDir dir;
    writeFile(dir.file("f.vo"), "x");
    EXPECT_TRUE(native::isFolder(dir.path()));
    // A plain false would not say why, so errno must tell an entry of another kind (ENOTDIR) from
    // a missing one (ENOENT).
    EXPECT_FALSE(native::isFolder(dir.file("f.vo")));
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_FALSE(native::isFolder(dir.file("none")));
    EXPECT_EQ(errno, ENOENT);

    // All four values differ, so swapped access and modification times would show. The file's
    // contents are not read in between, since that could move the access time.
    native::FileTimes set;
    set.accessSeconds = 1000000000;
    set.accessNanos = 250000000;
    set.modifySeconds = 1234567890;
    set.modifyNanos = 123456700;
    ASSERT_TRUE(native::writeTimes(dir.file("f.vo"), set));
    native::FileTimes got;
    ASSERT_TRUE(native::readTimes(dir.file("f.vo"), got));
    EXPECT_EQ(got.accessSeconds, set.accessSeconds);
    EXPECT_EQ(got.accessNanos, set.accessNanos);
    EXPECT_EQ(got.modifySeconds, set.modifySeconds);
    EXPECT_EQ(got.modifyNanos, set.modifyNanos);
    EXPECT_FALSE(native::readTimes(dir.file("none"), got));
    EXPECT_FALSE(native::writeTimes(dir.file("none"), set));
    EXPECT_EQ(errno, ENOENT);
}

// Between its making and its lock a temporary file is held by no one, and a
// run that takes it for a leftover may remove it then: the writer must learn
// that its file is gone (or going) and make another, or it would write to a
// file that is not there any more.
TEST(NativeFile, TheWritersLockTellsWhetherTheFileWasTakenBeforeItWasLocked) {
    TempDir dir;
    const std::string name = dir.file(".vo-abcdef");
    const int64_t later = static_cast<int64_t>(std::time(nullptr)) + 60;
    struct Case {
        const char* what;
        std::function<int()> before;  // returns a descriptor to close after, or -1
        bool kept;
    };
    const auto remover = [&] {
        const int fd = ::open(name.c_str(), O_RDONLY);
        EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
        return fd;
    };
    const Case cases[] = {
        {"untouched", [] { return -1; }, true},
        {"locked by a remover", remover, false},
        {"removed", [&] { return ::unlink(name.c_str()) == 0 ? -1 : -2; }, false},
        {"removed and made again",
         [&] {
             ::unlink(name.c_str());
             writeFile(name, "theirs");
             return -1;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(name.c_str());
        std::FILE* made = native::createNew(name);
        ASSERT_NE(made, nullptr);
        const int other = c.before();
        ASSERT_NE(other, -2);
        EXPECT_EQ(native::holdWritersLock(made, name), c.kept);
        if (other >= 0) ::close(other);
        // A file that the writer holds is no leftover, however old it looks.
        if (c.kept) {
            EXPECT_FALSE(native::removeAbandoned(name, later));
            EXPECT_TRUE(native::exists(name));
        }
        std::fclose(made);
    }
    EXPECT_EQ(readFile(name), "theirs");
    // Once the writer has let go, the file is a leftover.
    EXPECT_TRUE(native::removeAbandoned(name, later));
    EXPECT_FALSE(native::exists(name));
}

}  // namespace
}  // namespace vo
