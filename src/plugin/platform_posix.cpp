// The POSIX form of the plug-in's platform layer. As Windows leaves the two
// window calls to its user-interface library, this form leaves them to the
// program that loads the plug-in: it must define and export PostMessageA and
// MessageBoxA (weak here, so a host without them can still load the plug-in;
// the calls are then skipped).
#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "plugin/platform.h"

extern "C" {
__attribute__((weak)) int PostMessageA(void* hwnd, unsigned msg, uintptr_t wparam, intptr_t lparam);
__attribute__((weak)) int MessageBoxA(void* hwnd, const char* text, const char* caption,
                                      unsigned type);
}

namespace vo::plugin {

namespace {

struct ThreadStart {
    ThreadFunction function;
    void* argument;
};

void* threadEntry(void* parameter) {
    ThreadStart start = *static_cast<ThreadStart*>(parameter);
    delete static_cast<ThreadStart*>(parameter);
    start.function(start.argument);
    return nullptr;
}

constexpr unsigned messageBoxOk = 0;

}  // namespace

ThreadHandle startThread(ThreadFunction function, void* argument) {
    auto* start = new ThreadStart{function, argument};
    auto* thread = new pthread_t;
    if (pthread_create(thread, nullptr, threadEntry, start) != 0) {
        delete start;
        delete thread;
        return nullptr;
    }
    return thread;
}

void joinThread(ThreadHandle thread) {
    if (thread == nullptr) return;
    auto* posixThread = static_cast<pthread_t*>(thread);
    pthread_join(*posixThread, nullptr);
    delete posixThread;
}

void sleepMs(int milliseconds) {
    timespec wait{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

void showMessage(HostWindow parent, const char* text, const char* caption) {
    if (MessageBoxA) MessageBoxA(parent, text, caption, messageBoxOk);
}

void postEndOfFile(HostWindow mainWindow) {
    if (PostMessageA) PostMessageA(mainWindow, endOfFileMessage, 0, 0);
}

std::string hostNameToUtf8(const char* name) { return name ? name : ""; }

std::string ownModulePath(HostInstance) {
    // Any symbol of this file names the shared object it was loaded from.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&pathSeparator), &info) == 0 || info.dli_fname == nullptr)
        return std::string();
    return info.dli_fname;
}

char pathSeparator() { return '/'; }

}  // namespace vo::plugin
