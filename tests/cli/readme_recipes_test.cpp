// The README's "Pipes and other programs" recipes, run as written: each
// line of its first sh block, in a directory holding only its input, must
// succeed and leave an output that holds the song's samples.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_vo.h"
#include "support/test_files.h"

namespace vo {
namespace {

std::vector<std::string> recipes() {
    std::ifstream in(std::string(VO_TEST_VECTORS) + "/../../README.md");
    std::string line;
    bool inSection = false, inBlock = false;
    std::vector<std::string> lines;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) inSection = line == "## Pipes and other programs";
        if (!inSection) continue;
        if (line.rfind("```", 0) == 0) {
            if (inBlock) break;  // the first block only
            inBlock = true;
            continue;
        }
        if (inBlock && !line.empty()) lines.push_back(line);
    }
    return lines;
}

bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(ReadmeRecipes, EachRecipeRunsAndKeepsTheSamples) {
    const std::vector<std::string> lines = recipes();
    ASSERT_EQ(lines.size(), 6u);
    for (const char* tool : {"ffmpeg", "sox", "flac"})
        if (!have(tool)) GTEST_SKIP() << tool << " missing";
    test::TempDir source;
    const Frame samples = test::tones(2 * 44100 * 2, 2, 11);
    test::writeFile(source.file("song.wav"), test::makeWav(test::WavShape(), samples));
    ASSERT_EQ(test::shell(source, "vo -quiet song.wav && flac -s song.wav -o song.flac").status, 0);
    std::string raw;
    for (int16_t s : samples) raw += test::le16(static_cast<uint16_t>(s));
    for (const std::string& recipe : lines) {
        SCOPED_TRACE(recipe);
        // A recipe that starts with vo restores song.vo into song.flac; the
        // others make song.vo from song.flac.
        const bool restores = recipe.rfind("vo ", 0) == 0;
        test::TempDir dir;
        const std::string input = restores ? "song.vo" : "song.flac";
        test::writeFile(dir.file(input), test::readFile(source.file(input)));
        const test::ShellResult r = test::shell(dir, recipe);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string decode =
            restores ? "flac -s -d -c --force-raw-format --endian=little --sign=signed song.flac"
                     : "vo -console -nohead song.vo";
        ASSERT_EQ(test::shell(dir, decode + " > got.raw").status, 0);
        EXPECT_EQ(test::readFile(dir.file("got.raw")), raw);
    }
}

}  // namespace
}  // namespace vo
