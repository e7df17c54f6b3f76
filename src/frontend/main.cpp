// Entry point of vo: everything happens in runCommandLine.
#include <iostream>
#include <string>
#include <vector>

#include "command_line.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return vo::runCommandLine(args, std::cout, std::cerr);
}
