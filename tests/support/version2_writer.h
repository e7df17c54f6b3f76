// A writer of files in the older format version 2, which vo itself only
// reads: the version-2 stage list forward, the version-2 residual coder, and
// the version-2 header (formatChunks fixed at 24 bytes, no length field, no
// trailer offset, no trailer). The tests use it for their fixtures and
// tools/write_version2 for the fuzzing seeds.
#pragma once

#include <string>

#include "common/frame.h"

namespace vo::test {

// Writes samples as the version-2 file name. wav holds the WAV file's header
// bytes with a plain "fmt " chunk (its riffHeader and the 24 bytes after it).
void writeVersion2(const std::string& name, const std::string& wav, const Frame& samples,
                   bool seekable);

}  // namespace vo::test
