// The little the plug-in takes from the operating system: one decode thread,
// sleeping, message boxes, posting the end-of-file message to the host's main
// window, and the path of the plug-in's own file. platform_win32.cpp uses the
// Win32 calls; platform_posix.cpp uses POSIX threads and dladdr and leaves the
// two window calls (PostMessageA, MessageBoxA) to the program that loads it.
#pragma once

#include <string>

#include "plugin/host_records.h"

namespace vo::plugin {

// An opaque running thread; null means none.
using ThreadHandle = void*;
using ThreadFunction = void (*)(void* argument);

// Starts function(argument) on a new thread with default attributes and stack
// size. Returns null when the thread cannot be started.
ThreadHandle startThread(ThreadFunction function, void* argument);
// Waits without a time limit for the thread to end and releases its handle.
void joinThread(ThreadHandle thread);

void sleepMs(int milliseconds);

// A message box owned by parent with one OK button.
void showMessage(HostWindow parent, const char* text, const char* caption);

// Posts the end-of-file message (both parameters 0) to the host's window.
void postEndOfFile(HostWindow mainWindow);

// A file name as the host gives it (Windows: the ANSI code page) in the
// codec's UTF-8. Empty when it holds bytes the code page has no character
// for, so that such a name opens nothing rather than some other file.
std::string hostNameToUtf8(const char* name);

// The full path of the plug-in's own file, in UTF-8; instance is the handle
// the host stored in hDllInstance. Empty when it cannot be found.
std::string ownModulePath(HostInstance instance);

// The separator between a folder and a file name in the paths ownModulePath
// returns.
char pathSeparator();

}  // namespace vo::plugin
