// Windows command-line splitting and wildcard expansion (portable logic), and
// the POSIX argument list, which leaves patterns to the shell.
#include "frontend/arguments.h"

#include <gtest/gtest.h>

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
        {"*.wav", "a.wav", true},        {"*.wav", "A.WAV", true},    {"*.wav", "a.wav.vo", false},
        {"*.wav", ".wav", true},         {"a?.vo", "ab.vo", true},    {"a?.vo", "a.vo", false},
        {"*", "anything", true},         {"*a*b*", "xxaYYbzz", true}, {"*a*b", "ab-a", false},
        {"t*e*.wav", "take1.wav", true}, {"??", "abc", false},        {"x", "X", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wildcardMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

TEST(ExpandWildcards, SortsMatchesKeepsDirectoryAndPassesTheRestOn) {
    const std::map<std::string, Names> dirs = {
        {"", {".", "..", "b.wav", "A.wav", "c.WAV", "notes.txt", "a.vo"}},
        {"sub\\", {".", "..", "Zed.wav", "alpha.wav"}},
    };
    const DirectoryLister list = [&](const std::string& dir) {
        const auto it = dirs.find(dir);
        return it == dirs.end() ? Names{} : it->second;
    };
    const std::vector<CommandArgument> args = {
        {"-overwrite", false}, {"*.wav", false},      {"sub\\*.WAV", false}, {"*.mp3", false},
        {"*.vo", true},        {"s*b\\*.wav", false}, {"*", false},
    };
    EXPECT_EQ(
        expandWildcards(args, list),
        (Names{"-overwrite", "A.wav", "b.wav", "c.WAV", "sub\\alpha.wav", "sub\\Zed.wav", "*.mp3",
               "*.vo", "s*b\\*.wav", "a.vo", "A.wav", "b.wav", "c.WAV", "notes.txt"}));
}

#ifndef _WIN32
TEST(ProgramArguments, PosixTakesArgumentsAsGiven) {
    char name[] = "vo";
    char pattern[] = "*.wav";
    char quoted[] = "\"x\"";
    char* argv[] = {name, pattern, quoted, nullptr};
    EXPECT_EQ(programArguments(3, argv), (Names{"*.wav", "\"x\""}));
    EXPECT_EQ(programArguments(1, argv), Names{});
}
#endif

}  // namespace
}  // namespace vo
