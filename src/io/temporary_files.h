// The temporary files of the run that exist on disk, so that an interrupt can
// remove them before the process ends. The table is the one piece of
// process-wide state of the file layer: a signal handler cannot be handed
// anything.
#pragma once

#include <functional>
#include <string>

namespace vo {

// Makes a temporary file and enters it in the table as one step that an
// interrupt cannot come between: create() makes the file, sets path (the
// caller's string) to the name it was made under, as it was opened, and
// returns true, or returns false with errno set. Returns what create()
// returned, errno as it left it. On success slot is the entry to pass to
// forgetTemporaryFile, or -1 when path does not fit the table (the file is
// then not removed on an interrupt). Once an interrupt is under way no file
// is made: the calling thread waits for the process to end. Thread-safe.
bool createTemporaryFile(const std::function<bool()>& create, const std::string& path, int& slot);

// The file was renamed into place or removed. Thread-safe; -1 is ignored.
void forgetTemporaryFile(int slot);

// Removes every file of the table, after waiting for those being made at
// this moment, and makes sure that no further one is made: for a handler
// that ends the process next. Safe to call from a signal handler (and on
// Windows from a console control handler while other threads run).
void removeTemporaryFiles() noexcept;

}  // namespace vo
