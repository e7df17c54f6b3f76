// The console's two streams: a message never lands on the line the
// progress bar is drawn on, and an interrupt leaves the prompt below it.
#include "frontend/console_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/run_vo.h"
#include "support/test_files.h"

namespace vo {
namespace {

TEST(LineKeeper, AMessageAfterTheBarStartsOnANewLine) {
    // Both streams into one, as on a terminal.
    std::stringbuf screen;
    LineKeeper outBuffer(&screen, nullptr);
    LineKeeper errBuffer(&screen, &outBuffer);
    std::ostream out(&outBuffer), err(&errBuffer);
    struct Step {
        bool toErr;
        const char* text;
        const char* screen;  // all of it so far
    };
    const Step steps[] = {
        {false, "\rEncoding a.wav [**......]", "\rEncoding a.wav [**......]"},
        {true, "Warning: w\n", "\rEncoding a.wav [**......]\nWarning: w\n"},
        // The bar goes on below; an error with its own newline adds none.
        {false, "\rEncoding a.wav [****....]",
         "\rEncoding a.wav [**......]\nWarning: w\n\rEncoding a.wav [****....]"},
        {true, "\nError - x\n",
         "\rEncoding a.wav [**......]\nWarning: w\n\rEncoding a.wav [****....]\nError - x\n"},
    };
    for (const Step& step : steps) {
        (step.toErr ? err : out) << step.text;
        EXPECT_EQ(screen.str(), step.screen) << step.text;
    }
    EXPECT_TRUE(outputLineOpen());
    out << "\rFinished a.wav\n";
    EXPECT_FALSE(outputLineOpen());
    err << "Warning: after the line closed\n";
    const std::string end = "\rFinished a.wav\nWarning: after the line closed\n";
    EXPECT_EQ(screen.str().substr(screen.str().size() - end.size()), end);
}

TEST(LineKeeper, AnInterruptDuringTheBarEndsItsLine) {
    test::TempDir dir;
    test::writeFile(dir.file("long.wav"),
                    test::makeWav(test::WavShape(), test::tones(200 * 73728, 2, 3)));
    // On a terminal (script gives it one), stopped while the bar is drawn.
    const test::ShellResult r = test::shell(
        dir, std::string("script -qec \"'") + VO_BINARY +
                 "' -threads=1 long.wav & while [ ! -e .vo-* ] 2>/dev/null; do sleep 0.01; "
                 "done 2>/dev/null; sleep 0.3; kill -TERM \\$!; wait\" /dev/null");
    const size_t bar = r.out.rfind(']');
    ASSERT_NE(bar, std::string::npos) << r.out;
    // The terminal writes a newline as "\r\n".
    EXPECT_EQ(r.out.substr(bar), "]\r\n");
    EXPECT_FALSE(test::fileExists(dir.file("long.vo")));
}

}  // namespace
}  // namespace vo
