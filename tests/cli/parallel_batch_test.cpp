// Batches with several files in flight: the same files, the same console
// text in the same order and the same exit status as one file after another,
// in all three directions, with failures and warnings among the files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "support/run_vo.h"
#include "support/test_files.h"

namespace vo {
namespace {

using test::ShellResult;
using test::TempDir;

// The console text without what changes from run to run: the times taken.
std::string steady(std::string text) {
    const std::string mark = "time taken: ";
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
        const size_t from = at + mark.size();
        size_t to = from;
        while (to < text.size() &&
               (std::isdigit(static_cast<unsigned char>(text[to])) || text[to] == '.'))
            ++to;
        text.replace(from, to - from, "*");
    }
    return text;
}

// Files of one frame up to three segments, a stereo file with an odd sample
// count (a warning), a file that is not a WAV file (an error), and a missing
// one.
class ParallelBatch : public ::testing::Test {
  protected:
    void SetUp() override {
        const size_t lengths[] = {33 * 73728 + 5, 1000, 17 * 73728, 2 * 73728 + 2};
        for (size_t i = 0; i < 4; ++i)
            names.push_back(write("f" + std::to_string(i),
                                  test::makeWav({}, test::tones(lengths[i], 2, 10 + i))));
        names.insert(names.begin() + 2, write("odd", test::makeWav({}, test::tones(2001, 2, 3))));
        names.insert(names.begin() + 4, write("bad", "RIFF nothing more"));
        names.push_back("missing");
    }
    std::string write(const std::string& stem, const std::string& bytes) {
        for (const TempDir* dir : {&one, &many}) test::writeFile(dir->file(stem + ".wav"), bytes);
        return stem;
    }
    std::string list(const char* extension) const {
        std::string line;
        for (const std::string& name : names) line += " " + name + extension;
        return line;
    }
    // Runs the same command line on one thread in `one` and on `threads`
    // in `many`, and compares everything that shows.
    void compare(const std::string& args, const std::string& threads) {
        const ShellResult a = test::shell(one, "vo -threads=1 " + args);
        const ShellResult b = test::shell(many, "vo -threads=" + threads + " " + args);
        EXPECT_EQ(a.status, b.status) << args;
        EXPECT_EQ(steady(a.out), steady(b.out)) << args;
        EXPECT_EQ(steady(a.err), steady(b.err)) << args;
        EXPECT_EQ(test::listDir(one.path()), test::listDir(many.path())) << args;
        for (const std::string& name : test::listDir(one.path()))
            EXPECT_TRUE(test::readFile(one.file(name)) == test::readFile(many.file(name)))
                << name << " after " << args;
    }
    TempDir one, many;
    std::vector<std::string> names;
};

TEST_F(ParallelBatch, CompressRestoreAndTestAsOnOneThread) {
    compare("-overwrite -noseek" + list(".wav"), "4");
    compare("-overwrite -verify" + list(".wav"), "4");
    compare("-test" + list(".vo"), "4");
    compare("-overwrite" + list(".vo"), "4");
    // The batch gave its messages in order: the warning before the error.
    const ShellResult r = test::shell(many, "vo -threads=8 -quiet -overwrite" + list(".wav"));
    EXPECT_EQ(r.status, 1);
    const size_t warning = r.err.find("odd number of samples");
    const size_t bad = r.err.find("bad.wav");
    const size_t missing = r.err.find("missing.wav");
    EXPECT_LT(warning, bad);
    EXPECT_LT(bad, missing);
    EXPECT_NE(missing, std::string::npos);
}

}  // namespace
}  // namespace vo
