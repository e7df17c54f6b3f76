// The Win32 form of the plug-in's platform layer.
#include <windows.h>

#include <string>

#include "common/utf16.h"
#include "plugin/platform.h"

namespace vo::plugin {

namespace {

// CreateThread passes a single pointer to the new thread, so the function and its argument travel
// together in one heap block.
struct ThreadStart {
    ThreadFunction function;
    void* argument;
};

// Owns the block behind parameter. It is copied to the stack and freed before the call, so nothing
// is leaked even if the function ends the thread itself.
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
        // No thread took the block over, so it is still owned here.
        delete start;
        return nullptr;
    }
    return thread;
}

// Waits without a time limit and then closes the handle, so a handle may be joined once only.
// Null, as a failed startThread returns, is ignored.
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

std::string hostNameToUtf8(const char* name) {
    if (name == nullptr || name[0] == '\0') return std::string();
    // With -1 as input length the count includes the NUL: "abc" gives 4. Bytes invalid in the code
    // page make it 0, hence an empty result.
    const int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
    if (length <= 0) return std::string();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, &wide[0], length) != length)
        return std::string();
    wide.resize(static_cast<size_t>(length) - 1);  // the closing NUL
    // wchar_t has 16 bits on Windows, so surrogate pairs carry over unit by unit.
    return utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}

std::string ownModulePath(HostInstance instance) {
    // Module paths have no fixed limit: grow the buffer until the name fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(static_cast<HMODULE>(instance), &path[0],
                                                static_cast<DWORD>(path.size()));
        if (length == 0) return std::string();
        // A name that fits returns its length without the NUL, a truncated one the full buffer
        // size. With 260 units, 259 characters fit; a result of 260 means another round with 520.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        // Doubling from 260 makes 33280 the last size tried.
        if (path.size() >= 32768) return std::string();
        path.resize(path.size() * 2);
    }
    return utf16ToUtf8(std::u16string(path.begin(), path.end()));
}

char pathSeparator() { return '\\'; }

}  // namespace vo::plugin
