// Running the vo program under test from a shell, as a user would.
#pragma once

#include <string>

#include "support/test_files.h"

namespace vo::test {

struct ShellResult {
    int status;  // exit status, -1 when killed by a signal
    std::string out;
    std::string err;
};

// Runs a shell command line in dir, in which "vo" stands for the program
// under test. Standard input is /dev/null unless the line redirects it;
// standard output and error are caught in two files in dir, removed again.
ShellResult shell(const TempDir& dir, const std::string& line);

}  // namespace vo::test
