// Scratch files of the fuzz targets that run the whole-file drivers: names in
// memory-backed /dev/shm where it can be written (else TMPDIR or /tmp), one
// set per process, removed after every input; whole-file writes and reads;
// and the round trip through compression and back that every accepted WAV
// must survive.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "drivers/drivers.h"

// VO_FUZZ_SCRATCH names another folder (for a check that none are left).
inline std::string scratchName(const std::string& prefix, const char* suffix) {
    const char* dir = getenv("VO_FUZZ_SCRATCH");
    if (dir == nullptr)
        dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                                            : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
    return std::string(dir) + "/" + prefix + std::to_string(getpid()) + suffix;
}

// Removes the scratch files when an input is done. In fork mode every child
// process has names of its own, and a child that ends after its last input
// would otherwise leave its set behind.
class RemovedAfterInput {
  public:
    explicit RemovedAfterInput(std::vector<std::string> names) : names_(std::move(names)) {}
    ~RemovedAfterInput() {
        for (const std::string& name : names_) std::remove(name.c_str());
    }
    RemovedAfterInput(const RemovedAfterInput&) = delete;
    RemovedAfterInput& operator=(const RemovedAfterInput&) = delete;

  private:
    std::vector<std::string> names_;
};

inline std::string readAll(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// False when the file cannot be written (the input is then skipped).
inline bool writeAll(const std::string& name, const void* data, size_t size) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) return false;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    return true;
}

// Compresses wav and restores it; false when vo refused to compress it.
// Aborts when a file vo wrote does not decode, or fails its own CRC.
inline bool compressAndRestore(const std::string& wav, const std::string& compressed,
                               const std::string& restored, const vo::RunOptions& options,
                               const vo::RunSinks& sinks) {
    bool encoded = false;
    try {
        vo::encodeFile(wav, compressed, options, sinks);
        encoded = true;
        if (!vo::decodeFile(compressed, restored, options, sinks)) std::abort();
    } catch (const vo::Error&) {
        if (encoded) std::abort();
    }
    return encoded;
}
