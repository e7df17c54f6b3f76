// The table of temporary files. Each slot holds a fixed buffer, so the signal
// handler touches no allocated memory; a slot's state says whether its path
// is complete.
//
// A file must never exist on disk outside the table while the handler may
// run. So a slot is taken before the file is made and filled once it is
// there, with the interrupt signals held off in the making thread (the
// handler then runs on another thread, or after the slot is filled); the
// handler waits for the slots being filled. It first raises a flag that keeps
// any thread from taking a slot after it has looked at that slot.
#include "io/temporary_files.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include "common/windows_api.h"
#include "io/native_file.h"
#else
#include <signal.h>
#include <time.h>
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
std::atomic<bool> closing{false};

// Sleeps a millisecond; safe in a signal handler.
void pause1ms() noexcept {
#ifdef _WIN32
    Sleep(1);
#else
    const timespec step = {0, 1000000};
    nanosleep(&step, nullptr);
#endif
}

// Holds off, in the calling thread, the signals whose handler removes the
// files of the table (see frontend/interrupts.cpp). On Windows the console
// control handler runs on a thread of its own, so nothing need be held off.
class InterruptsHeld {
  public:
    InterruptsHeld() {
#ifndef _WIN32
        sigset_t held;
        sigemptyset(&held);
        for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, number);
        pthread_sigmask(SIG_BLOCK, &held, &previous_);
#endif
    }
    ~InterruptsHeld() {
#ifndef _WIN32
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
#endif
    }
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

  private:
#ifndef _WIN32
    sigset_t previous_;
#endif
};

// Takes a free slot for filling; -1 when none is free.
int takeSlot() {
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (states[i].compare_exchange_strong(expected, kFilling)) return i;
    }
    return -1;
}

// Copies path into slot; false when it does not fit.
bool fillSlot(int slot, const std::string& path) {
#ifdef _WIN32
    const std::wstring name = native::systemPath(path);
    if (name.empty() || name.size() >= kPathBytes) return false;
    std::memcpy(paths[slot], name.c_str(), (name.size() + 1) * sizeof(wchar_t));
#else
    if (path.size() >= kPathBytes) return false;
    std::memcpy(paths[slot], path.c_str(), path.size() + 1);
#endif
    return true;
}

}  // namespace

bool createTemporaryFile(const std::function<bool()>& create, const std::string& path, int& slot) {
    slot = -1;
    const InterruptsHeld held;
    const int taken = takeSlot();
    // The handler raises the flag before it looks at the slots: when it is
    // not up yet, the handler sees this slot being filled and waits for it.
    if (closing.load()) {
        if (taken >= 0) states[taken].store(kFree);
        for (;;) pause1ms();  // the handler ends the process
    }
    if (!create()) {
        const int code = errno;
        if (taken >= 0) states[taken].store(kFree);
        errno = code;
        return false;
    }
    if (taken >= 0 && fillSlot(taken, path)) {
        states[taken].store(kReady);
        slot = taken;
    } else if (taken >= 0) {
        states[taken].store(kFree);
    }
    return true;
}

void forgetTemporaryFile(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    states[slot].store(kFree);
}

void removeTemporaryFiles() noexcept {
    closing.store(true);
    // A file is made in well under a second; a thread stuck longer (a file
    // system that no longer answers) is not waited for.
    int waited = 0;
    for (int i = 0; i < kSlots; ++i) {
        for (; states[i].load() == kFilling && waited < 2000; ++waited) pause1ms();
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
