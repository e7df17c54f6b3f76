// The table of open temporary files. Each slot holds a fixed buffer, so the
// signal handler touches no allocated memory; a slot's state says whether its
// path is complete.
#include "io/temporary_files.h"

#include <atomic>
#include <cstring>

#ifdef _WIN32
#include "common/windows_api.h"
#include "io/native_file.h"
#else
#include <unistd.h>
#endif

namespace vo {

namespace {

// A batch has at most one temporary file per file in flight, and at most 256
// files are in flight (the thread limit); the rest is headroom.
constexpr int kSlots = 512;
constexpr size_t kPathBytes = 4096;

enum : int { kFree = 0, kFilling = 1, kReady = 2 };

// The states are kept apart from the paths (2 MB), so that a path's pages
// become resident only once a file takes its slot.
std::atomic<int> states[kSlots];  // zero, that is kFree, before any code runs
#ifdef _WIN32
wchar_t paths[kSlots][kPathBytes];  // the wide form the system takes
#else
char paths[kSlots][kPathBytes];
#endif

}  // namespace

int rememberTemporaryFile(const std::string& path) {
#ifdef _WIN32
    const std::wstring name = native::systemPath(path);
    if (name.empty() || name.size() >= kPathBytes) return -1;
    const size_t bytes = (name.size() + 1) * sizeof(wchar_t);
#else
    const std::string& name = path;
    if (name.size() >= kPathBytes) return -1;
    const size_t bytes = name.size() + 1;
#endif
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!states[i].compare_exchange_strong(expected, kFilling)) continue;
        std::memcpy(paths[i], name.c_str(), bytes);
        states[i].store(kReady);
        return i;
    }
    return -1;
}

void forgetTemporaryFile(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    states[slot].store(kFree);
}

void removeTemporaryFiles() noexcept {
    for (int i = 0; i < kSlots; ++i) {
        if (states[i].load() != kReady) continue;
#ifdef _WIN32
        // Temporary files are opened with delete sharing, so this works
        // while they are open: they go when the process closes them.
        DeleteFileW(paths[i]);
#else
        unlink(paths[i]);
#endif
    }
}

}  // namespace vo
