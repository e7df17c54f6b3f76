// The Win32 form of the plug-in's platform layer.
#include <windows.h>

#include "plugin/platform.h"

namespace vo::plugin {

namespace {

struct ThreadStart {
    ThreadFunction function;
    void* argument;
};

DWORD WINAPI threadEntry(LPVOID parameter) {
    ThreadStart start = *static_cast<ThreadStart*>(parameter);
    delete static_cast<ThreadStart*>(parameter);
    start.function(start.argument);
    return 0;
}

}  // namespace

ThreadHandle startThread(ThreadFunction function, void* argument) {
    auto* start = new ThreadStart{function, argument};
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, threadEntry, start, 0, &id);
    if (thread == nullptr) {
        delete start;
        return nullptr;
    }
    return thread;
}

void joinThread(ThreadHandle thread) {
    if (thread == nullptr) return;
    WaitForSingleObject(static_cast<HANDLE>(thread), INFINITE);
    CloseHandle(static_cast<HANDLE>(thread));
}

void sleepMs(int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

void showMessage(HostWindow parent, const char* text, const char* caption) {
    MessageBoxA(static_cast<HWND>(parent), text, caption, MB_OK);
}

void postEndOfFile(HostWindow mainWindow) {
    PostMessageA(static_cast<HWND>(mainWindow), endOfFileMessage, 0, 0);
}

std::string ownModulePath(HostInstance instance) {
    char path[1024] = {};
    const DWORD length = GetModuleFileNameA(static_cast<HMODULE>(instance), path, sizeof path);
    if (length == 0 || length >= sizeof path) return std::string();
    return std::string(path, length);
}

char pathSeparator() { return '\\'; }

}  // namespace vo::plugin
