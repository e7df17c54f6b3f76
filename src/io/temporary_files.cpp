// The table of open temporary files. Each slot holds a fixed buffer, so the
// signal handler touches no allocated memory; a slot's state says whether its
// path is complete.
#include "io/temporary_files.h"

#include <atomic>
#include <cstring>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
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

struct Slot {
    std::atomic<int> state{kFree};
    char path[kPathBytes];
};

Slot slots[kSlots];

}  // namespace

int rememberTemporaryFile(const std::string& path) {
    if (path.size() >= kPathBytes) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
        std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
        slots[i].state.store(kReady);
        return i;
    }
    return -1;
}

void forgetTemporaryFile(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    slots[slot].state.store(kFree);
}

void removeTemporaryFiles() noexcept {
    for (Slot& slot : slots) {
        if (slot.state.load() != kReady) continue;
#ifdef _WIN32
        // Temporary files are opened with delete sharing, so this works
        // while they are open: they go when the process closes them.
        DeleteFileA(slot.path);
#else
        unlink(slot.path);
#endif
    }
}

}  // namespace vo
