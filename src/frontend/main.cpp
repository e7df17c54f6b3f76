// Entry point of vo: everything happens in runCommandLine.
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
    vo::installInterruptCleanup();
    return vo::runCommandLine(vo::programArguments(argc, argv), std::cout, std::cerr,
                              vo::defaultDrivers(), VO_STDOUT_IS_TERMINAL);
}
