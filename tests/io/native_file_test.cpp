// The POSIX side of the file layer: creation that never opens an existing
// file, the no-replace rename, existence that counts every directory entry,
// folders and file times. (The Windows side is tested under Wine: tests/windows.)
#include "io/native_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace
}  // namespace vo
