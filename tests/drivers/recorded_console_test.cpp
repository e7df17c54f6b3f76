// Console text recorded per file and replayed in the order it was written,
// with real drivers writing into it.
#include "drivers/recorded_console.h"

#include <gtest/gtest.h>

#include <sstream>

#include "codec/codec_test_support.h"

namespace vo::test {
namespace {

// Writes into out and err alternately, and reports the order it saw.
class Interleaved {
  public:
    explicit Interleaved(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
    std::string run() {
        out_ << "\rEncoding a.wav [" << std::string(3, '*') << ']';
        out_.flush();
        err_ << "Warning: wav file is stereo but has odd number of samples!\n";
        out_ << "\rFinished a.wav" << '\n';
        err_.put('!');
        return "\rEncoding a.wav [***]|Warning: wav file is stereo but has odd number of "
               "samples!\n|\rFinished a.wav\n|!";
    }

  private:
    std::ostream& out_;
    std::ostream& err_;
};

TEST(RecordedConsole, ReplaysBothStreamsInTheOrderTheyWereWritten) {
    RecordedConsole console;
    const RunSinks sinks = console.sinks();
    const std::string expected = Interleaved(sinks.out, sinks.err).run();

    // One stream for both shows the order; separate streams get their own parts.
    std::ostringstream both;
    RecordedConsole again;
    Interleaved(again.sinks().out, again.sinks().err).run();
    again.replay(both, both);
    std::string joined = expected;
    for (size_t at; (at = joined.find('|')) != std::string::npos;) joined.erase(at, 1);
    EXPECT_EQ(both.str(), joined);

    std::ostringstream out, err;
    console.replay(out, err);
    EXPECT_EQ(out.str(), "\rEncoding a.wav [***]\rFinished a.wav\n");
    EXPECT_EQ(err.str(), "Warning: wav file is stereo but has odd number of samples!\n!");

    // A replay forgets what it wrote.
    std::ostringstream later;
    console.replay(later, later);
    EXPECT_EQ(later.str(), "");
}

class RecordedDrivers : public CodecTest {};

// Two files coded one after the other into recorders of their own give, on
// replay, the text that coding them straight to the streams gives.
TEST_F(RecordedDrivers, AFilesTextReplaysAsItWasPrinted) {
    WavShape shape;
    writeFile(path("a.wav"), makeWav(shape, tones(3 * 73728 + 5, 2, 3)));
    writeFile(path("b.wav"), makeWav(shape, tones(2 * 73728 + 1, 2, 4)));  // odd: a warning
    RecordedConsole first, second;
    encodeFile(path("a.wav"), path("a.vo"), options, first.sinks());
    encodeFile(path("b.wav"), path("b.vo"), options, second.sinks());
    std::ostringstream replayed;
    first.replay(replayed, replayed);
    second.replay(replayed, replayed);

    options.overwrite = true;
    std::ostringstream direct;
    encodeFile(path("a.wav"), path("a.vo"), options, RunSinks{direct, direct});
    encodeFile(path("b.wav"), path("b.vo"), options, RunSinks{direct, direct});
    // The summaries hold the time taken, which may differ between the runs.
    const auto untimed = [](std::string text) {
        for (size_t at = 0; (at = text.find("time taken: ", at)) != std::string::npos;) {
            at += 12;
            text.erase(at, text.find('s', at) - at);
        }
        return text;
    };
    EXPECT_NE(direct.str().find("Warning: wav file is stereo"), std::string::npos);
    EXPECT_EQ(untimed(replayed.str()), untimed(direct.str()));
}

}  // namespace
}  // namespace vo::test
