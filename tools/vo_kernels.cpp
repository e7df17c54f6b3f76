// vo on a chosen kernel form, for the tests that run the program once per
// form: vo_kernels scalar|sse2|sse41|avx2 [vo's arguments]. Fails with status 2
// when the processor lacks the form.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frontend/command_line.h"
#include "frontend/console_text.h"
#include "frontend/interrupts.h"
#include "transforms/kernels.h"

int main(int argc, char** argv) {
    vo::KernelForm form;
    if (argc < 2 || !vo::parseKernelForm(argv[1], form) || !vo::setKernelForm(form)) {
        std::fprintf(
            stderr,
            "usage: vo_kernels scalar|sse2|sse41|avx2 [arguments]: a form this processor has\n");
        return 2;
    }
    vo::installInterruptCleanup();
    vo::ConsoleText text;
    const std::vector<std::string> names(argv + 2, argv + argc);
    return vo::runCommandLine(names, text.out(), text.err(), vo::defaultDrivers(),
                              isatty(STDOUT_FILENO) != 0);
}
