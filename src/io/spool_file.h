// A temporary file for a stream whose length is not known ahead (a WAV file
// on standard input) or an output that cannot seek (standard output): the
// compressed file's header needs the sample count and the seek table before
// the coded data, so such streams pass through a file on disk, never through
// memory. The file lives in TMPDIR (/tmp when unset) and no directory lists
// it once it is open: on POSIX it is unlinked at once, so it goes on every
// exit path, a killed process included; on Windows it is removed when the
// object goes. While it has a name, an interrupt removes it too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace vo {

class SpoolFile {
  public:
    // Throws Error naming the directory when the file cannot be made.
    SpoolFile();
    ~SpoolFile();
    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;

    // The file, open for reading and writing.
    std::FILE* handle() { return handle_; }
    // A second handle that reads the same file from its start (for the WAV
    // reader); may be taken once. The bytes written through handle() are
    // seen once they are flushed.
    std::ifstream takeReader();
    // A further reader of the same kind, for a second pass over the bytes.
    std::ifstream& secondReader() { return second_; }

    // Copies everything from in (read to its end) after the bytes of
    // prefix, then flushes. Throws Error naming inName or the spool.
    int64_t fill(std::FILE* in, const std::string& prefix, const std::string& inName);
    // Copies the whole file to out and flushes it. Throws Error naming
    // outName when a write fails.
    void copyTo(std::FILE* out, const std::string& outName);

  private:
    std::FILE* handle_ = nullptr;
    std::ifstream reader_;
    std::ifstream second_;
    std::string path_;  // Windows: removed by the destructor
    int slot_ = -1;     // its entry in the table an interrupt clears, while it has a name
};

// The directory temporary files go to: TMPDIR, or the system's default.
std::string temporaryDirectory();

}  // namespace vo
