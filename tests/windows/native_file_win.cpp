// The wide file layer and the argument expansion on a real Windows file
// system: long paths in their \\?\ form, names in any script, creation that
// never opens an existing file, renames that never replace one, and patterns
// that match long names only.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include "common/utf16.h"
#include "frontend/arguments.h"
#include "io/native_file.h"

namespace vo {
namespace {

// Runs the native file functions and the wildcard expansion against real files in a folder of
// their own. The fixture creates that folder before each test and deletes it afterwards; tests
// build UTF-8 names below it, create files through writeFile and check what the native calls
// return, what they leave in errno and what the files then hold. The helpers wide and utf8 convert
// between the UTF-8 names of the native functions and the UTF-16 of Win32. Within a test the order
// of steps matters, since later checks rely on files that earlier ones left or moved.
std::wstring wide(const std::string& utf8) {
    std::u16string units;
    EXPECT_TRUE(utf8ToUtf16(utf8, units));
    // wchar_t has 16 bits on Windows, so units copy one to one and surrogate pairs stay intact.
    return std::wstring(units.begin(), units.end());
}

std::string utf8(const std::wstring& text) {
    return utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

// The name must be new, as createNew refuses an existing file. A failed ASSERT leaves only this
// function; the calling test goes on.
void writeFile(const std::string& name, const std::string& bytes) {
    std::FILE* f = native::createNew(name);
    ASSERT_NE(f, nullptr) << name;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(std::fclose(f), 0);
}

// A failed open yields a marker text instead of an assertion, because ASSERT macros need a
// function returning void; the caller's comparison then fails and shows the marker.
std::string readFile(const std::string& name) {
    std::FILE* f = native::openForReading(name);
    if (!f) return "(cannot open)";
    std::string bytes;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
    std::fclose(f);
    return bytes;
}

// A fresh folder under the system's temporary folder, as an absolute UTF-8
// path ending in a backslash; removed with everything in it at the end.
class NativeFileTest : public testing::Test {
  protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH + 1];
        ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
        // GetTempPathW ends its result in a backslash, so the name can follow directly. The
        // process id separates concurrent runs and the counter separates tests within one process.
        folder_ = utf8(temp) + "vo-native-" + std::to_string(GetCurrentProcessId()) + "-" +
                  std::to_string(counter_++) + "\\";
        ASSERT_TRUE(CreateDirectoryW(wide(folder_).c_str(), nullptr));
    }
    void TearDown() override {
        removeTree(native::systemPath(folder_.substr(0, folder_.size() - 1)));
    }

    // Works depth first, because RemoveDirectoryW only removes empty folders. Failed deletions are
    // ignored and do not fail the test.
    static void removeTree(const std::wstring& path) {
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                // Following ".." would climb out of the test folder and delete its neighbours. The
                // continue still runs the loop condition, so the search advances.
                if (name == L"." || name == L"..") continue;
                const std::wstring child = path + L"\\" + name;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    removeTree(child);
                else
                    DeleteFileW(child.c_str());
            } while (FindNextFileW(search, &found));
            // The search handle holds the folder open, so it is closed before the folder is
            // removed.
            FindClose(search);
        }
        RemoveDirectoryW(path.c_str());
    }

    // Makes the folders of a relative path below the test folder.
    std::string makeFolders(const std::string& relative) {
        // Only parts followed by a backslash become folders, parents first: "a\b\c.vo" creates "a"
        // and "a\b", and the returned path ends in the file name, which is not created.
        std::string path = folder_;
        size_t start = 0;
        for (size_t cut; (cut = relative.find('\\', start)) != std::string::npos; start = cut + 1) {
            path += relative.substr(start, cut - start) + "\\";
            EXPECT_TRUE(CreateDirectoryW(native::systemPath(path).c_str(), nullptr)) << path;
        }
        return folder_ + relative;
    }

    std::string folder_;
    // Static because googletest builds a new fixture object for each test.
    static inline int counter_ = 0;
};

TEST_F(NativeFileTest, LongPathsTakeTheirPrefixedAbsoluteForm) {
    EXPECT_EQ(native::systemPath("a.wav"), L"a.wav");
    EXPECT_EQ(native::systemPath(u8"日本語.wav"), L"\u65e5\u672c\u8a9e.wav");
    // Not UTF-8: no name at all, rather than some other name.
    EXPECT_EQ(native::systemPath("caf\xe9.wav"), L"");
    EXPECT_EQ(native::systemPath(""), L"");

    // Each part is a valid name by itself, but the relative path has 3 * 120 + 2 + 4 = 366
    // characters, past the classic limit of 260.
    const std::string part(120, 'x');
    const std::string relative = part + "\\" + part + "\\" + part + ".wav";
    wchar_t current[MAX_PATH + 1];
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH + 1, current), 0u);
    std::wstring expected = std::wstring(L"\\\\?\\") + current;
    // The current folder ends in a backslash only at a drive root, and a doubled one would not be
    // collapsed after the prefix.
    if (expected.back() != L'\\') expected += L'\\';
    expected += wide(relative);
    EXPECT_EQ(native::systemPath(relative), expected);
    // Forward slashes and dot parts are resolved before the prefix turns
    // them into plain characters.
    std::string slashed = part + "/./" + part + "/" + part + ".wav";
    EXPECT_EQ(native::systemPath(slashed), expected);
    EXPECT_EQ(native::systemPath("\\\\server\\share\\" + relative),
              L"\\\\?\\UNC\\server\\share\\" + wide(relative));
    const std::wstring prefixed = L"\\\\?\\C:\\" + wide(relative);
    EXPECT_EQ(native::systemPath(utf8(prefixed)), prefixed);
}

TEST_F(NativeFileTest, EveryOperationWorksPastTheOldPathLimit) {
    const std::string name =
        makeFolders(std::string(100, 'd') + "\\" + u8"ü" + std::string(100, 'e') + "\\" +
                    u8"日本語 🎵 " + std::string(60, 'f') + ".vo");
    // This counts UTF-8 bytes, while the system limit counts UTF-16 units; the part below the test
    // folder alone has 273 units.
    ASSERT_GT(name.size(), 300u);
    writeFile(name, "first");
    EXPECT_TRUE(native::exists(name));
    EXPECT_EQ(readFile(name), "first");
    std::ifstream in;
    native::openInput(in, name);
    std::string word;
    EXPECT_TRUE(in >> word);
    EXPECT_EQ(word, "first");
    // Windows would refuse to replace the file while this stream holds it open.
    in.close();

    const std::string other = name + ".tmp";
    writeFile(other, "second");
    // The refused rename must leave both files in place: the next line checks the target, and the
    // replacement after it needs the source.
    EXPECT_EQ(native::renameWithoutReplacing(other, name), native::Placed::exists);
    EXPECT_EQ(readFile(name), "first");
    EXPECT_TRUE(native::replaceFile(other, name));
    EXPECT_EQ(readFile(name), "second");
    EXPECT_FALSE(native::exists(other));
    EXPECT_EQ(native::renameWithoutReplacing(name, other), native::Placed::done);
    EXPECT_TRUE(native::removeFile(other));
    EXPECT_FALSE(native::exists(other));
    EXPECT_FALSE(native::removeFile(other));
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(NativeFileTest, FoldersAndTimesThroughLongUnicodePaths) {
    const std::string name = makeFolders(std::string(150, 'd') + "\\" + u8"Привет " +
                                         std::string(120, 'e') + "\\" + u8"Ünï.vo");
    ASSERT_GT(name.size(), 280u);
    writeFile(name, "x");
    // The folder's own path is past the limit too, with 278 units below the test folder.
    const std::string folder = name.substr(0, name.rfind('\\'));
    EXPECT_TRUE(native::isFolder(folder));
    EXPECT_FALSE(native::isFolder(name));
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_FALSE(native::isFolder(folder + "\\none"));
    EXPECT_EQ(errno, ENOENT);

    native::FileTimes set;
    set.accessSeconds = 1000000000;
    set.accessNanos = 250000000;
    set.modifySeconds = 1234567890;
    // 123456700 ns is exactly 1234567 steps; 123456789 could not come back unchanged. Access and
    // modification times differ, so swapped fields would show.
    set.modifyNanos = 123456700;  // the system keeps 100 ns steps
    ASSERT_TRUE(native::writeTimes(name, set));
    native::FileTimes got;
    ASSERT_TRUE(native::readTimes(name, got));
    EXPECT_EQ(got.modifySeconds, set.modifySeconds);
    EXPECT_EQ(got.modifyNanos, set.modifyNanos);
    EXPECT_EQ(got.accessSeconds, set.accessSeconds);
    EXPECT_EQ(got.accessNanos, set.accessNanos);
    EXPECT_FALSE(native::readTimes(folder + "\\none", got));
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(NativeFileTest, CreationNeverOpensAnExistingFile) {
    const std::string name = folder_ + u8"Ünï.vo";
    writeFile(name, "kept");
    // Successful calls need not reset errno, so it is cleared to keep an older value from passing
    // the check.
    errno = 0;
    EXPECT_EQ(native::createNew(name), nullptr);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(readFile(name), "kept");
    errno = 0;
    EXPECT_EQ(native::openForReading(folder_ + "missing.vo"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(native::createNew(folder_ + "no folder\\x.vo"), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

// The names come back as they are on disk, and patterns compare long names
// only: "*.wav" does not reach "take.wave" through its short alias TAKE~1.WAV,
// and case is folded beyond ASCII.
TEST_F(NativeFileTest, PatternsMatchLongNamesInAnyScript) {
    const char* const names[] = {u8"日本語.wav", u8"Ünï.wav", "take.wave",
                                 "[ab] x.wav",   "a x.wav",   u8"🎵.wav"};
    for (const char* name : names) writeFile(folder_ + name, name);
    std::vector<std::string> listed = native::listFolder(folder_);
    // The order of a listing depends on the file system, so both sides are sorted.
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> expected(std::begin(names), std::end(names));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);

    FileLookup files;
    files.exists = native::exists;
    files.list = native::listFolder;
    files.fold = native::lowerCase;
    EXPECT_EQ(native::lowerCase(u8"ÜNÏ ПРИВЕТ"), u8"ünï привет");
    const auto expand = [&](const std::string& pattern) {
        const ExpandedArguments got = expandWildcards({{folder_ + pattern, false}}, files);
        std::vector<std::string> out;
        for (const std::string& name : got.names) out.push_back(name.substr(folder_.size()));
        // A pattern without a match joins the same list, so one comparison covers both outcomes.
        if (!got.unmatched.empty())
            out.push_back("unmatched: " + got.unmatched.substr(folder_.size()));
        return out;
    };
    using Names = std::vector<std::string>;
    // Results are not sorted here, so their order is checked too. It follows the UTF-8 bytes: "["
    // is 5B, "a" 61, and the other three names start with C3, E6 and F0.
    EXPECT_EQ(expand("*.wav"),
              (Names{"[ab] x.wav", "a x.wav", u8"Ünï.wav", u8"日本語.wav", u8"🎵.wav"}));
    // The pattern's small letter finds the capital one, and the result keeps the spelling on disk.
    EXPECT_EQ(expand(u8"ü*"), Names{u8"Ünï.wav"});
    // The question mark stands for one whole character, though this one takes two UTF-16 units and
    // four UTF-8 bytes.
    EXPECT_EQ(expand("?.wav"), Names{u8"🎵.wav"});
    // Brackets are literal; read as a character set, they would match "a x.wav" instead.
    EXPECT_EQ(expand("[ab]*"), Names{"[ab] x.wav"});
    EXPECT_EQ(expand("*.mp3"), Names{"unmatched: *.mp3"});
}

}  // namespace
}  // namespace vo
