/*
 * Builds one shell command around the given line, runs it with std::system and returns its status
 * with the two caught outputs.
 */
#include "support/run_vo.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "support/kernel_choice.h"

namespace vo::test {

ShellResult shell(const TempDir& dir, const std::string& line) {
    const std::string outFile = dir.file(".stdout");
    const std::string errFile = dir.file(".stderr");
    // On a chosen kernel form, the program runs on that form too.
    const std::string& form = chosenKernelForm();
    const std::string program =
        form.empty() ? "'" + std::string(VO_BINARY) + "'" : "'" VO_KERNELS_BINARY "' " + form;
    // The function vo passes its arguments on to the program. The single quotes mean that no path
    // may contain one.
    const std::string command = "cd '" + dir.path() + "' && exec </dev/null && vo() { " + program +
                                " \"$@\"; } && { " + line + "; } >'" + outFile + "' 2>'" + errFile +
                                "'";
    const int raw = std::system(command.c_str());
    // The files must be read before they are removed below.
    ShellResult r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(outFile), readFile(errFile)};
    std::remove(outFile.c_str());
    std::remove(errFile.c_str());
    return r;
}

}  // namespace vo::test
