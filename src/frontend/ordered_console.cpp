// Console text of a batch in command-line order. Held text is kept as the
// chunks it was written in, tagged with their stream, so standard output and
// standard error interleave on replay exactly as they were written.
#include "frontend/ordered_console.h"

#include <ostream>

namespace vo {

// Routes the console text of several jobs through one lock, so that only the front job, head_,
// reaches the real streams. Each job has two streams over a JobBuffer, which sets up no buffer
// area and so passes every write straight to OrderedConsole::write. That sends the front job's
// text on and stores the others' in held_. finish moves head_ forward and replays what was stored.
class OrderedConsole::JobBuffer final : public std::streambuf {
  public:
    JobBuffer(OrderedConsole& console, size_t job, bool toErr)
        : console_(console), job_(job), toErr_(toErr) {}

  protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        console_.write(job_, toErr_, &ch, 1);
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        console_.write(job_, toErr_, s, static_cast<size_t>(n));
        return n;
    }
    int sync() override {
        console_.sync(job_, toErr_);
        return 0;
    }

  private:
    OrderedConsole& console_;
    size_t job_;
    bool toErr_;
};

OrderedConsole::OrderedConsole(std::ostream& out, std::ostream& err, size_t jobs)
    : out_(out), err_(err), held_(jobs), finished_(jobs, 0) {
    for (size_t job = 0; job < jobs; ++job) {
        for (bool toErr : {false, true}) {
            buffers_.push_back(std::make_unique<JobBuffer>(*this, job, toErr));
            streams_.push_back(std::make_unique<std::ostream>(buffers_.back().get()));
        }
    }
}

OrderedConsole::~OrderedConsole() = default;

std::ostream& OrderedConsole::out(size_t job) { return *streams_[2 * job]; }
std::ostream& OrderedConsole::err(size_t job) { return *streams_[2 * job + 1]; }

void OrderedConsole::write(size_t job, bool toErr, const char* data, size_t n) {
    // head_ is tested and the text written under one lock, so a job's new text cannot overtake its
    // own held text while finish replays it.
    std::lock_guard<std::mutex> lock(mutex_);
    if (job == head_) {
        (toErr ? err_ : out_).write(data, static_cast<std::streamsize>(n));
        return;
    }
    std::vector<Chunk>& held = held_[job];
    if (!held.empty() && held.back().toErr == toErr)
        held.back().text.append(data, n);
    else
        held.push_back({toErr, std::string(data, n)});
}

void OrderedConsole::sync(size_t job, bool toErr) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (job == head_) (toErr ? err_ : out_).flush();
}

void OrderedConsole::finish(size_t job) {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_[job] = 1;
    // With jobs 0 to 2, finish(1) only marks job 1. finish(0) then replays job 1, passes it, and
    // replays what job 2 has so far; job 2 writes directly from there on.
    while (head_ < finished_.size() && finished_[head_]) {
        ++head_;
        if (head_ == finished_.size()) break;
        for (const Chunk& chunk : held_[head_]) (chunk.toErr ? err_ : out_) << chunk.text;
        // Swapping with an empty vector gives the memory back, which clear() need not do.
        std::vector<Chunk>().swap(held_[head_]);
        out_.flush();
        err_.flush();
    }
    out_.flush();
    err_.flush();
}

}  // namespace vo
