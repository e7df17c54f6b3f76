// Runs the files of a batch on a budget of coding threads. With one thread,
// or one file, the files are handled one after another on the calling thread
// with the real streams. Otherwise several files are in flight at once: each
// file gets a share of the threads still free when it starts (one each while
// more files wait than threads are free, more for the last ones, so that a
// short batch still uses every thread), and a new file starts as soon as a
// file ends. The threads of the files in flight never add up to more than
// the budget. Two files with the same input or output name never run at once
// (the later one waits), so they meet each other as they would in order.
//
// Each file writes to streams of its own, replayed in command-line order
// (OrderedConsole): the console reads as if the files had been handled one
// after another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace vo {

struct BatchJob {
    std::string input;
    std::string output;
};

// What one file's run is given: its index, its threads and its streams.
// Returns false when the file failed; must not throw.
struct JobContext {
    size_t job;
    int32_t threads;
    std::ostream& out;
    std::ostream& err;
};
using JobRunner = std::function<bool(const JobContext&)>;

// Returns true when every run returned true.
bool runBatch(const std::vector<BatchJob>& jobs, int32_t threads, std::ostream& out,
              std::ostream& err, const JobRunner& run);

}  // namespace vo
