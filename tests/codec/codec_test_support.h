// Shared set-up of the driver tests: a temporary directory, captured console
// text, the run's options, and round-trip helpers.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "drivers/drivers.h"
#include "support/test_files.h"

namespace vo::test {

class CodecTest : public ::testing::Test {
  protected:
    std::string path(const std::string& name) const { return dir.file(name); }

    // Writes wav as name.wav, compresses it to name.vo and returns the
    // compressed bytes.
    std::string encode(const std::string& wav, const std::string& name = "a",
                       bool seekable = true) {
        writeFile(path(name + ".wav"), wav);
        RunOptions run = options;
        run.seekable = seekable;
        encodeFile(path(name + ".wav"), path(name + ".vo"), run, sinks());
        return readFile(path(name + ".vo"));
    }

    // Restores name.vo to name.out.wav; expects a matching CRC.
    std::string decode(const std::string& name = "a") {
        EXPECT_TRUE(decodeFile(path(name + ".vo"), path(name + ".out.wav"), options, sinks()));
        return readFile(path(name + ".out.wav"));
    }

    std::string roundTrip(const std::string& wav, bool seekable = true,
                          const std::string& name = "a") {
        encode(wav, name, seekable);
        return decode(name);
    }

    // The console text goes to out and err.
    RunSinks sinks() { return RunSinks{out, err}; }

    TempDir dir;
    std::ostringstream out;
    std::ostringstream err;
    RunOptions options;  // as the command line would set them
};

// Samples that end with a given count of frames: (frames - 1) whole frames
// and a few samples more.
inline size_t samplesForFrames(int frames, size_t extra = 6) {
    return frames == 0 ? 0 : static_cast<size_t>(frames - 1) * 73728 + extra;
}

}  // namespace vo::test
