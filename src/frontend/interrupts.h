// What an interrupt does to a run of vo: every temporary output file goes,
// every finished or existing file stays as it is, and the process ends with
// status 128 + the signal's number (130 for Ctrl-C).
#pragma once

namespace vo {

// Installs the handlers for SIGINT, SIGTERM and SIGHUP (on Windows, Ctrl-C,
// Ctrl-Break and closing the console). Call once, before any file is
// opened. (SIGPIPE is ignored by the program: a write to a closed pipe is an
// error like any other.)
void installInterruptCleanup();

}  // namespace vo
