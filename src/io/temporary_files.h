// The temporary output files of the run that are still open, so that an
// interrupt can remove them before the process ends. The table is the one
// piece of process-wide state of the file layer: a signal handler cannot be
// handed anything.
#pragma once

#include <string>

namespace vo {

// Adds path (as it was opened, relative names included). Returns a slot to
// pass to forgetTemporaryFile, or -1 when path does not fit the table (it is
// then not removed on an interrupt). Thread-safe.
int rememberTemporaryFile(const std::string& path);

// The file was renamed into place or removed. Thread-safe; -1 is ignored.
void forgetTemporaryFile(int slot);

// Removes every remembered file. Safe to call from a signal handler (and on
// Windows from a console control handler while other threads run).
void removeTemporaryFiles() noexcept;

}  // namespace vo
