// Shared set-up of the driver tests: a temporary directory, captured console
// text, default settings restored after each test, and round-trip helpers.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/test_files.h"
#include "vo/drivers.h"
#include "vo/settings.h"

namespace vo::test {

class CodecTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = settings();
        settings() = Settings();
        setConsoleStreams(&out, &err);
    }
    void TearDown() override {
        setConsoleStreams(nullptr, nullptr);
        settings() = saved_;
    }

    std::string path(const std::string& name) const { return dir.file(name); }

    // Writes wav as name.wav, compresses it to name.vo and returns the
    // compressed bytes.
    std::string encode(const std::string& wav, const std::string& name = "a", bool seekable = true) {
        writeFile(path(name + ".wav"), wav);
        encodeFile(path(name + ".wav"), path(name + ".vo"), seekable);
        return readFile(path(name + ".vo"));
    }

    // Restores name.vo to name.out.wav; expects a matching CRC.
    std::string decode(const std::string& name = "a") {
        EXPECT_TRUE(decodeFile(path(name + ".vo"), path(name + ".out.wav")));
        return readFile(path(name + ".out.wav"));
    }

    std::string roundTrip(const std::string& wav, bool seekable = true, const std::string& name = "a") {
        encode(wav, name, seekable);
        return decode(name);
    }

    TempDir dir;
    std::ostringstream out;
    std::ostringstream err;

private:
    Settings saved_;
};

// Samples that end with a given count of frames: (frames - 1) whole frames
// and a few samples more.
inline size_t samplesForFrames(int frames, size_t extra = 6) {
    return frames == 0 ? 0 : static_cast<size_t>(frames - 1) * 73728 + extra;
}

}  // namespace vo::test
