// The real vo program: exit statuses as the shell sees them and the streams
// the texts go to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/run_vo.h"
#include "support/test_files.h"

namespace vo {
namespace {

using Result = test::ShellResult;

// Runs vo in dir with the arguments (already quoted for the shell).
Result runVo(const test::TempDir& dir, const std::string& args) {
    return test::shell(dir, "vo " + args);
}

const std::string kBanner = "\nVorund Compresser\nVersion 0.3c";

TEST(VoBinary, NoArgumentsPrintsUsageAndExitsZero) {
    test::TempDir dir;
    const Result r = runVo(dir, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind(kBanner, 0), 0u);
    EXPECT_NE(r.out.find("Usage instructions ...\n\n"), std::string::npos);
    EXPECT_NE(r.out.find("  cat  foo.vo | vo -console > foo.wav"), std::string::npos);
    EXPECT_EQ(r.err, "");
}

TEST(VoBinary, CommandLineErrorExitsWith255) {
    test::TempDir dir;
    for (const char* args : {"x.mp3", "a.wav b.wav c.vo"}) {
        const Result r = runVo(dir, args);
        EXPECT_EQ(r.status, 255) << args;
        // Errors go to standard error, the usage text after them too.
        EXPECT_EQ(r.err.rfind("Error - invalid command-line arguments\n\n\nVorund Compresser\n", 0),
                  0u)
            << args;
        EXPECT_EQ(r.out, "") << args;
    }
}

TEST(VoBinary, OptionAloneExitsZeroWithBanner) {
    test::TempDir dir;
    const Result r = runVo(dir, "-noseek");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind(kBanner, 0), 0u);
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "\n\n");
    EXPECT_EQ(r.err, "");
}

TEST(VoBinary, MissingInputIsReportedOnStderrAndExitsOne) {
    test::TempDir dir;
    const Result r = runVo(dir, "missing.wav");
    EXPECT_EQ(r.status, 1);
    ASSERT_GE(r.err.size(), 2u);
    EXPECT_EQ(r.err.front(), '\n');
    EXPECT_EQ(r.err.back(), '\n');
    EXPECT_FALSE(test::fileExists(dir.file("missing.vo")));
}

}  // namespace
}  // namespace vo
