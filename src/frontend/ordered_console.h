// The console of a batch that works on several files at once. Each file
// writes to streams of its own; what the first unfinished file writes goes
// straight to the real streams, and what a later file writes is held until
// every file before it is done, then replayed in the order it was written
// (its standard output and standard error lines interleaved as they came).
// The console therefore reads as if the files had been handled one after
// another, in command-line order.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <streambuf>
#include <string>
#include <vector>

namespace vo {

class OrderedConsole {
  public:
    // jobs: the number of files; out and err must outlive this object.
    OrderedConsole(std::ostream& out, std::ostream& err, size_t jobs);
    ~OrderedConsole();
    OrderedConsole(const OrderedConsole&) = delete;
    OrderedConsole& operator=(const OrderedConsole&) = delete;

    // The streams of file job. Any thread may write to them, one thread per
    // file at a time.
    std::ostream& out(size_t job);
    std::ostream& err(size_t job);

    // File job writes nothing more. Replays the held text of the files that
    // thereby come to the front.
    void finish(size_t job);

  private:
    class JobBuffer;
    struct Chunk {
        bool toErr;
        std::string text;
    };
    void write(size_t job, bool toErr, const char* data, size_t n);
    void sync(size_t job, bool toErr);

    std::ostream& out_;
    std::ostream& err_;
    mutable std::mutex mutex_;
    size_t head_ = 0;  // the first unfinished file: its text goes straight out
    std::vector<std::vector<Chunk>> held_;
    std::vector<char> finished_;
    std::vector<std::unique_ptr<JobBuffer>> buffers_;  // two per file: out, err
    std::vector<std::unique_ptr<std::ostream>> streams_;
};

}  // namespace vo
