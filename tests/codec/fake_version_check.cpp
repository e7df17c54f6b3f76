// Built with a version table of one more row: version 3 under the number 90
// and the magic "VO90" (see tests/CMakeLists.txt). Nothing else knows that
// version, so writing, reading, checking and reporting it working shows that
// the row is all a new version needs.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "codec/compressed_file.h"
#include "codec/format_version.h"
#include "drivers/drivers.h"
#include "support/test_files.h"

namespace vo {
namespace {

using test::makeWav;
using test::readFile;

TEST(FakeFormatVersion, IsWrittenReadCheckedAndReportedFromItsRowAlone) {
    ASSERT_NE(findFormatVersion(90), nullptr);
    test::TempDir dir;
    // Two segments, so the threaded paths split the file.
    const std::string wav = makeWav(test::WavShape{}, test::tones(17 * 73728 + 10, 2, 5));
    test::writeFile(dir.file("in.wav"), wav);
    for (const bool seekable : {true, false}) {
        for (const int32_t threads : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "seekable " << seekable << ", threads " << threads);
            std::ostringstream out, err;
            const RunSinks sinks{out, err};
            RunOptions options;
            options.seekable = seekable;
            options.threads = threads;
            options.overwrite = true;
            options.progress = false;
            encodeFile(dir.file("in.wav"), dir.file("v3.vo"), options, sinks);
            options.version = 90;
            encodeFile(dir.file("in.wav"), dir.file("v90.vo"), options, sinks);

            std::string v3 = readFile(dir.file("v3.vo"));
            const std::string v90 = readFile(dir.file("v90.vo"));
            ASSERT_EQ(v90.substr(0, 4), "VO90");
            v3.replace(0, 4, "VO90");
            EXPECT_TRUE(v90 == v3) << "the frames differ from version 3's";

            EXPECT_EQ(CompressedFile(dir.file("v90.vo")).version, 90);
            ASSERT_TRUE(decodeFile(dir.file("v90.vo"), dir.file("out.wav"), options, sinks));
            EXPECT_TRUE(readFile(dir.file("out.wav")) == wav);
            EXPECT_TRUE(checkFile(dir.file("v90.vo"), options, sinks)) << err.str();

            std::ostringstream info;
            printFileInfo(dir.file("v90.vo"), true, info);
            EXPECT_NE(info.str().find("\"version\": 90"), std::string::npos) << info.str();
        }
    }
}

}  // namespace
}  // namespace vo
