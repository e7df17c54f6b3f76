// Entry point of vo: everything happens in runCommandLine.
#include <csignal>
#include <iostream>

#include "arguments.h"
#include "command_line.h"
#include "interrupts.h"

#ifdef _WIN32
#include <io.h>
#define VO_STDOUT_IS_TERMINAL (_isatty(_fileno(stdout)) != 0)
#else
#include <unistd.h>
#define VO_STDOUT_IS_TERMINAL (isatty(STDOUT_FILENO) != 0)
#endif

int main(int argc, char** argv) {
#ifdef SIGPIPE
    // A reader that goes away early (vo -console x.wav | head) makes the
    // write fail with an error, reported and ending the run with status 1,
    // instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    vo::installInterruptCleanup();
    return vo::runCommandLine(vo::programArguments(argc, argv), std::cout, std::cerr,
                              vo::defaultDrivers(), VO_STDOUT_IS_TERMINAL);
}
