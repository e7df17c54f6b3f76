// Entry point of vo: everything happens in runCommandLine.
#include <iostream>

#include "arguments.h"
#include "command_line.h"
#include "interrupts.h"

int main(int argc, char** argv) {
    vo::installInterruptCleanup();
    return vo::runCommandLine(vo::programArguments(argc, argv), std::cout, std::cerr);
}
