// Interrupt handling of the program. The handler only removes the files of
// the table that the file layer keeps and ends the process: nothing else is
// safe to do in it.
#include "frontend/interrupts.h"

#include "frontend/console_text.h"
#include "io/temporary_files.h"

#ifdef _WIN32
#include <io.h>

#include "common/windows_api.h"
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace vo {

namespace {

#ifdef _WIN32
BOOL WINAPI onConsoleEvent(DWORD event) {
    removeTemporaryFiles();
    // The shell's prompt goes below the progress bar, not onto it.
    if (outputLineOpen()) _write(1, "\n", 1);
    // 128 + the number of the matching signal: SIGINT for Ctrl-C, SIGBREAK
    // for Ctrl-Break, SIGTERM for a closing console.
    const UINT status = event == CTRL_C_EVENT ? 130 : event == CTRL_BREAK_EVENT ? 149 : 143;
    ExitProcess(status);
}
#else
void onSignal(int number) {
    removeTemporaryFiles();
    // The shell's prompt goes below the progress bar, not onto it.
    if (outputLineOpen()) {
        const ssize_t written = write(STDOUT_FILENO, "\n", 1);
        (void)written;
    }
    _exit(128 + number);
}
#endif

}  // namespace

void installInterruptCleanup() {
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
    const int numbers[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // One handler at a time: a second signal waits until the first has
    // ended the process.
    for (int number : numbers) sigaddset(&action.sa_mask, number);
    for (int number : numbers) {
        struct sigaction previous = {};
        // A signal ignored when the program started (nohup, a shell's
        // background job) stays ignored.
        if (sigaction(number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(number, &action, nullptr);
    }
#endif
}

}  // namespace vo
