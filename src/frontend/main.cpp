// Entry point of vo: everything happens in runCommandLine.
#include <iostream>

#include "arguments.h"
#include "command_line.h"

int main(int argc, char** argv) {
    return vo::runCommandLine(vo::programArguments(argc, argv), std::cout, std::cerr);
}
