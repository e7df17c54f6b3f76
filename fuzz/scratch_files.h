// Scratch files of the fuzz targets that run the whole-file drivers: names in
// memory-backed /dev/shm where it can be written (else TMPDIR or /tmp), one
// set per process, and a whole-file read.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

inline std::string scratchName(const std::string& prefix, const char* suffix) {
    const char* dir =
        access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
    return std::string(dir) + "/" + prefix + std::to_string(getpid()) + suffix;
}

inline std::string readAll(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}
