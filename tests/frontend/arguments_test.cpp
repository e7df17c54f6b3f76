// Windows command-line splitting and wildcard expansion (portable logic), and
// the POSIX argument list, which leaves patterns to the shell.
#include "frontend/arguments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace vo {
namespace {

using Names = std::vector<std::string>;

TEST(SplitCommandLine, FollowsTheRuntimeQuotingRules) {
    struct Case {
        const char* line;
        std::vector<std::pair<std::string, bool>> args;  // text, quoted
    };
    const Case cases[] = {
        {"vo", {}},
        {"vo   a.wav\t-noseek ", {{"a.wav", false}, {"-noseek", false}}},
        {"\"C:\\Program Files\\vo.exe\" *.wav", {{"*.wav", false}}},
        {"vo \"my song.wav\" x", {{"my song.wav", true}, {"x", false}}},
        {"vo \"*.wav\"", {{"*.wav", true}}},
        {"vo a\"b c\"d", {{"ab cd", true}}},
        {"vo C:\\music\\a.wav", {{"C:\\music\\a.wav", false}}},
        {"vo a\\\\\"b c\"", {{"a\\b c", true}}},  // 2 backslashes + quote: one backslash, quoting
        {"vo a\\\"b", {{"a\"b", false}}},         // 1 backslash + quote: a literal quote
        {"vo \"a\"\"b\"", {{"a\"b", true}}},      // "" inside quotes
        {"vo \"\"", {{"", true}}},
    };
    for (const Case& c : cases) {
        const std::vector<CommandArgument> got = splitCommandLine(c.line);
        ASSERT_EQ(got.size(), c.args.size()) << c.line;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].text, c.args[i].first) << c.line;
            EXPECT_EQ(got[i].quoted, c.args[i].second) << c.line;
        }
    }
}

TEST(WildcardMatch, StarAndQuestionMarkWithoutCase) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"*.wav", "a.wav", true},
        {"*.wav", "A.WAV", true},
        {"*.wav", "a.wav.vo", false},
        {"*.wav", ".wav", true},
        {"a?.vo", "ab.vo", true},
        {"a?.vo", "a.vo", false},
        {"*", "anything", true},
        {"*a*b*", "xxaYYbzz", true},
        {"*a*b", "ab-a", false},
        {"t*e*.wav", "take1.wav", true},
        {"??", "abc", false},
        {"x", "X", true},
        // '?' takes one whole character, however many bytes it has.
        {"?.wav", "\xc3\xa9.wav", true},                                // é
        {"???.wav", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.wav", true},  // 日本語
        {"??.wav", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.wav", false},
        {"?.wav", "\xf0\x9f\x8e\xb5.wav", true},           // an emoji
        {"\xc3\x9c*.wav", "\xc3\x9cn\xc3\xaf.wav", true},  // Ü*
        {"\xc3\x9c*.wav", "Un\xc3\xaf.wav", false},
        {"[ab].wav", "a.wav", false},  // '[' is a plain character
        {"[ab]*.wav", "[ab] take.wav", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wildcardMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

struct FakeFolders {
    std::map<std::string, Names> dirs;
    FileLookup lookup() const {
        FileLookup files;
        files.list = [this](const std::string& dir) {
            const auto it = dirs.find(dir);
            return it == dirs.end() ? Names{} : it->second;
        };
        files.exists = [this](const std::string& name) {
            const size_t cut = name.find_last_of("\\/:");
            const std::string dir = cut == std::string::npos ? "" : name.substr(0, cut + 1);
            const std::string file = cut == std::string::npos ? name : name.substr(cut + 1);
            const auto it = dirs.find(dir);
            return it != dirs.end() &&
                   std::find(it->second.begin(), it->second.end(), file) != it->second.end();
        };
        return files;
    }
};

TEST(ExpandWildcards, SortsMatchesKeepsDirectoryAndPassesTheRestOn) {
    const FakeFolders folders{{
        {"", {".", "..", "b.wav", "A.wav", "c.WAV", "notes.txt", "a.vo"}},
        {"sub\\", {".", "..", "Zed.wav", "alpha.wav"}},
    }};
    const std::vector<CommandArgument> args = {
        {"-overwrite", false}, {"*.wav", false}, {"sub\\*.WAV", false},
        {"*.mp3", true},       {"*.vo", true},   {"*", false},
    };
    const ExpandedArguments got = expandWildcards(args, folders.lookup());
    EXPECT_EQ(got.unmatched, "");
    EXPECT_EQ(got.names,
              (Names{"-overwrite", "A.wav", "b.wav", "c.WAV", "sub\\alpha.wav", "sub\\Zed.wav",
                     "*.mp3", "*.vo", "a.vo", "A.wav", "b.wav", "c.WAV", "notes.txt"}));
}

// A name that exists is taken as it stands, wildcards and all: expanding it
// would also pick other files.
TEST(ExpandWildcards, ExistingNamesAreNeverPatterns) {
    const FakeFolders folders{{
        {"", {"take?.wav", "take1.wav", "take2.wav", "a*b.vo", "ab.vo", "[1] x.wav"}},
    }};
    const std::vector<CommandArgument> args = {
        {"take?.wav", false}, {"a*b.vo", false}, {"[1] x.wav", false}, {"take[12].wav", false}};
    const ExpandedArguments got = expandWildcards(args, folders.lookup());
    EXPECT_EQ(got.unmatched, "");
    EXPECT_EQ(got.names, (Names{"take?.wav", "a*b.vo", "[1] x.wav", "take[12].wav"}));
}

// A pattern that matches nothing must not be passed on: taken as an output
// name it would make a file the user never named, or leave the batch to pick
// a different output.
TEST(ExpandWildcards, PatternMatchingNothingStopsTheExpansion) {
    const FakeFolders folders{{{"", {"a.wav", "b.wav"}}, {"sub\\", {"c.wav"}}}};
    const FileLookup files = folders.lookup();
    struct Case {
        std::vector<CommandArgument> args;
        const char* unmatched;
    };
    const Case cases[] = {
        {{{"a.wav", false}, {"out*.vo", false}}, "out*.vo"},
        {{{"*.mp3", false}, {"*.wav", false}}, "*.mp3"},
        {{{"s*b\\*.wav", false}}, "s*b\\*.wav"},  // a wildcard in the directory part
        {{{"nodir\\*.wav", false}}, "nodir\\*.wav"},
    };
    for (const Case& c : cases) EXPECT_EQ(expandWildcards(c.args, files).unmatched, c.unmatched);
    EXPECT_EQ(unmatchedPatternMessage("music\\out*.vo"),
              "Error - music\\out*.vo: no file matches this pattern (nothing was done)");
}

// The fold stands for the system's case rules beyond ASCII: it decides both
// what matches and the order.
TEST(ExpandWildcards, FoldAppliesToPatternAndNamesAndTheirOrder) {
    FakeFolders folders{{{"", {u8"Été.wav", "other.wav", u8"éa.wav", "f.wav"}}}};
    FileLookup files = folders.lookup();
    files.fold = [](const std::string& t) {
        std::string out = t;
        for (size_t at; (at = out.find(u8"É")) != std::string::npos;) out.replace(at, 2, u8"é");
        return out;
    };
    EXPECT_EQ(expandWildcards({{u8"é*.wav", false}}, files).names,
              (Names{u8"éa.wav", u8"Été.wav"}));
    EXPECT_EQ(expandWildcards({{"*.wav", false}}, files).names,
              (Names{"f.wav", "other.wav", u8"éa.wav", u8"Été.wav"}));
}

#ifndef _WIN32
TEST(ProgramArguments, PosixTakesArgumentsAsGiven) {
    char name[] = "vo";
    char pattern[] = "*.wav";
    char quoted[] = "\"x\"";
    char* argv[] = {name, pattern, quoted, nullptr};
    EXPECT_EQ(programArguments(3, argv).names, (Names{"*.wav", "\"x\""}));
    EXPECT_EQ(programArguments(3, argv).unmatched, "");
    EXPECT_EQ(programArguments(1, argv).names, Names{});
}
#endif

}  // namespace
}  // namespace vo
