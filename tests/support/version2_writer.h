// A writer for files of the older format version 2, which nothing in vo
// writes: the version-2 stage list forward, the version-2 residual coder and
// the version-2 header (formatChunks fixed at 24 bytes, no length field, no
// trailer offset, no trailer). Used by the version-2 tests and by the fixture
// tool of the GStreamer tests.
#pragma once

#include <string>

#include "common/frame.h"

namespace vo::test {

// Writes samples as a version-2 file named name. wav holds at least the WAV
// header of a plain 16-byte "fmt " chunk (its bytes 4 to 35 are kept).
void writeVersion2(const std::string& name, const std::string& wav, const Frame& samples,
                   bool seekable);

}  // namespace vo::test
